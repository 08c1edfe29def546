#pragma once

#include <memory>
#include <mutex>

namespace zyn {

// A re-entrant lock that can be created switched off: built with create == false it holds no
// lock and every operation does nothing.
class Mutex
{
public:
    explicit Mutex(bool create = true) : m_mutex(create ? std::make_unique<std::recursive_mutex>() : nullptr)
    {}
    Mutex(const Mutex&) = delete;
    Mutex& operator=(const Mutex&) = delete;

    void lock() const
    {
        if (m_mutex)
            m_mutex->lock();
    }
    void unlock() const
    {
        if (m_mutex)
            m_mutex->unlock();
    }
    bool isLocking() const { return m_mutex != nullptr; }

private:
    std::unique_ptr<std::recursive_mutex> m_mutex;
};

// A plain re-entrant lock held by value.
class CriticalSection
{
public:
    CriticalSection() = default;
    CriticalSection(const CriticalSection&) = delete;
    CriticalSection& operator=(const CriticalSection&) = delete;

    void lock() { m_mutex.lock(); }
    void unlock() { m_mutex.unlock(); }
    bool tryLock() { return m_mutex.try_lock(); }

private:
    std::recursive_mutex m_mutex;
};

// Scoped guard over a CriticalSection; a null pointer guards nothing.
class CriticalSectionGuard
{
public:
    explicit CriticalSectionGuard(CriticalSection* cs) : m_cs(cs)
    {
        if (m_cs)
            m_cs->lock();
    }
    ~CriticalSectionGuard()
    {
        if (m_cs)
            m_cs->unlock();
    }
    CriticalSectionGuard(const CriticalSectionGuard&) = delete;
    CriticalSectionGuard& operator=(const CriticalSectionGuard&) = delete;

private:
    CriticalSection* m_cs;
};

} // namespace zyn
