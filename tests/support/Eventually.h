#pragma once

// Waiting in tests for something another thread does, without fixed sleeps.
//
//   ASSERT_TRUE(zyn::test::eventually([&] { return done.load(); }, 5s));
//
//   zyn::test::Reports<Report> reports;          // filled by a callback on any thread
//   library.setCallback([&](Report r) { reports.add(std::move(r)); });
//   ASSERT_TRUE(reports.waitFor([](const auto& all) { return all.size() >= 2; }, 3s));
//
// A wait for something that must NOT happen cannot end early: keep its window short by making
// the code under test fast through its own settings (the search's pass times, a time-out), and
// wait for one such period rather than for seconds.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace zyn::test {

// Milliseconds from `start` to now, for tests that bound how long something took.
inline int64_t msSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start)
        .count();
}

// Polls `predicate` until it holds or `timeout` has passed; gives its last answer. `between`
// runs between polls (an event loop's processEvents, for instance); by default a 1 ms sleep.
// The time-out only bounds a failing test: make it generous.
template <class Predicate>
bool eventually(Predicate predicate, std::chrono::milliseconds timeout = std::chrono::seconds(10),
                const std::function<void()>& between = {})
{
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < end) {
        if (predicate())
            return true;
        if (between)
            between();
        else
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return predicate();
}

// Reports of a callback, collected under a lock so that any thread may add them while the test
// waits on them. The collector must outlive every thread that may still add to it: make it a
// member of the fixture whose TearDown stops the code that calls back, not a local of the test.
template <class Report>
class Reports final
{
public:
    void add(Report report)
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_reports.push_back(std::move(report));
        }
        m_changed.notify_all();
    }

    // Waits until `predicate` holds over the reports so far; false on time-out.
    template <class Predicate>
    bool waitFor(Predicate predicate, std::chrono::milliseconds timeout)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_changed.wait_for(lock, timeout, [&] { return predicate(std::as_const(m_reports)); });
    }

    // A copy of the reports so far.
    std::vector<Report> all() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_reports;
    }

    std::size_t size() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_reports.size();
    }

    // How many reports satisfy `predicate`.
    template <class Predicate>
    std::size_t count(Predicate predicate) const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        std::size_t n = 0;
        for (const Report& r : m_reports)
            n += predicate(r) ? 1 : 0;
        return n;
    }

    void clear()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_reports.clear();
    }

private:
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<Report> m_reports;
};

} // namespace zyn::test
