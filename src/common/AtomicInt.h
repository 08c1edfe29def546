#pragma once

#include <atomic>
#include <cstdint>

namespace zyn {

// A signed 32-bit counter changed only by atomic operations.
class AtomicInt
{
public:
    explicit AtomicInt(int32_t initial = 0) : m_value(initial) {}
    AtomicInt(const AtomicInt&) = delete;
    AtomicInt& operator=(const AtomicInt&) = delete;

    // Adds delta and returns the value before; add(0) is the atomic read.
    int32_t add(int32_t delta) { return m_value.fetch_add(delta); }
    // Returns the new value.
    int32_t increment() { return m_value.fetch_add(1) + 1; }
    int32_t decrement() { return m_value.fetch_sub(1) - 1; }
    // Stores value and returns the value before.
    int32_t exchange(int32_t value) { return m_value.exchange(value); }
    int32_t value() const { return m_value.load(); }

private:
    std::atomic<int32_t> m_value;
};

} // namespace zyn
