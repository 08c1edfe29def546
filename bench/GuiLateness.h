#pragma once

// Lateness of the GUI thread as the window benchmarks measure it: a precise 10 ms timer on that
// thread, and how far past its period each tick came. Summarised as the 99th percentile and the
// maximum, in milliseconds. GUI thread only; an event loop must run while the ticker does.

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

#include <algorithm>
#include <cstddef>
#include <functional>
#include <utility>
#include <vector>

namespace zyn::bench {

inline constexpr int kLatenessTickMs = 10;

struct Lateness
{
    double p99 = 0;
    double max = 0;
    size_t ticks = 0;
};

class LatenessTicker
{
public:
    // `eachTick` (may be empty) runs after every tick with the nanoseconds since start().
    explicit LatenessTicker(std::function<void(qint64)> eachTick = {}) : m_eachTick(std::move(eachTick))
    {
        m_ticker.setTimerType(Qt::PreciseTimer);
        QObject::connect(&m_ticker, &QTimer::timeout, [this] {
            const qint64 now = m_clock.nsecsElapsed();
            m_late.push_back(std::max(0.0, (now - m_last) / 1e6 - kLatenessTickMs));
            m_last = now;
            if (m_eachTick)
                m_eachTick(now);
        });
    }

    void start()
    {
        m_late.clear();
        m_last = 0;
        m_clock.start();
        m_ticker.start(kLatenessTickMs);
    }

    // Stops ticking and summarises the ticks since start().
    Lateness stop()
    {
        m_ticker.stop();
        Lateness result;
        result.ticks = m_late.size();
        if (m_late.empty())
            return result;
        std::sort(m_late.begin(), m_late.end());
        result.p99 = m_late[std::min(m_late.size() - 1, static_cast<size_t>(m_late.size() * 0.99))];
        result.max = m_late.back();
        return result;
    }

private:
    std::function<void(qint64)> m_eachTick;
    QElapsedTimer m_clock;
    QTimer m_ticker;
    qint64 m_last = 0;
    std::vector<double> m_late;
};

} // namespace zyn::bench
