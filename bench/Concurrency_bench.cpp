// Cost of the closure hand-offs beside a plain std::thread + queue baseline, in one run:
//   hop:  GUI thread -> dispatcher key 1 -> back to the GUI thread, one round trip per iteration
//   pool: 100k tiny tasks through zyn::ThreadPool(0, 32, 0) until all have run
// The ratios (ours / baseline) are printed after the table.
#include "common/MainThread.h"
#include "common/ThreadDispatcher.h"
#include "common/ThreadPool.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

// A minimal worker: one thread, one mutex + condition queue.
class PlainWorker
{
public:
    // Each thread enters loop() as soon as it is created, while this constructor may still be
    // adding others. That works because m_threads is declared last: the mutex, condition, queue
    // and stop flag already exist.
    explicit PlainWorker(int threads = 1)
    {
        for (int i = 0; i < threads; ++i)
            m_threads.emplace_back([this] { loop(); });
    }
    // Drains rather than cancels: closures still queued run before the join returns. The flag is
    // set under the mutex so that a worker between testing its wait condition and falling asleep
    // cannot miss the wake-up, and notify_all is needed because every worker has to leave.
    ~PlainWorker()
    {
        {
            std::lock_guard<std::mutex> g(m_m);
            m_stop = true;
        }
        m_cv.notify_all();
        for (auto& t : m_threads)
            t.join();
    }
    void post(std::function<void()> f)
    {
        {
            std::lock_guard<std::mutex> g(m_m);
            m_q.push_back(std::move(f));
        }
        // Notified after the lock is released, so the woken worker does not at once block on the
        // mutex.
        m_cv.notify_one();
    }

private:
    void loop()
    {
        for (;;) {
            std::function<void()> f;
            {
                std::unique_lock<std::mutex> l(m_m);
                m_cv.wait(l, [this] { return m_stop || !m_q.empty(); });
                // The wait ends on stop or on work, so an empty queue here means stop. With work
                // left the worker goes on even when stopping.
                if (m_q.empty())
                    return;
                f = std::move(m_q.front());
                m_q.pop_front();
            }
            // Runs outside the lock; otherwise the workers would take turns and a closure that
            // posts would deadlock.
            f();
        }
    }
    std::mutex m_m;
    std::condition_variable m_cv;
    std::deque<std::function<void()>> m_q;
    bool m_stop = false;
    std::vector<std::thread> m_threads;
};

void BM_Hop_Dispatcher(benchmark::State& state)
{
    auto& d = ThreadDispatcher::instance();
    std::atomic<bool> back{false};
    for (auto _ : state) {
        // Cleared before posting, or the previous round's true would end the wait at once.
        back.store(false);
        d.post(1, [&] { d.postToMain([&] { back.store(true, std::memory_order_release); }); });
        // The waiting thread is the one the closure must return to, so it has to keep processing
        // events instead of blocking. The acquire load pairs with the release store above.
        while (!back.load(std::memory_order_acquire))
            QCoreApplication::processEvents(QEventLoop::AllEvents);
    }
}

void BM_Hop_Baseline(benchmark::State& state)
{
    PlainWorker worker;
    std::mutex m;
    std::condition_variable cv;
    bool back = false;
    for (auto _ : state) {
        {
            std::lock_guard<std::mutex> g(m);
            back = false;
        }
        worker.post([&] {
            {
                std::lock_guard<std::mutex> g(m);
                back = true;
            }
            cv.notify_one();
        });
        std::unique_lock<std::mutex> l(m);
        // If the worker finished before this point, the predicate is already true and the wait
        // returns without sleeping.
        cv.wait(l, [&] { return back; });
    }
}

constexpr int kTinyTasks = 100000;

void BM_Pool_ThreadPool(benchmark::State& state)
{
    for (auto _ : state) {
        zyn::ThreadPool pool(0, 32, 0, true);
        std::atomic<int> done{0};
        for (int i = 0; i < kTinyTasks; ++i)
            pool.addTask([&] { done.fetch_add(1, std::memory_order_relaxed); });
        while (done.load() < kTinyTasks)
            std::this_thread::yield();
        // Creating and stopping the pool both fall inside the timed iteration, as do the thread
        // start and join of the baseline.
        pool.stop();
    }
    state.SetItemsProcessed(state.iterations() * kTinyTasks);
}

void BM_Pool_Baseline(benchmark::State& state)
{
    // hardware_concurrency() may return 0 when the count is unknown; the maximum then leaves one
    // worker.
    const int threads = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
    for (auto _ : state) {
        std::atomic<int> done{0};
        {
            // The inner scope joins the workers while the counter they refer to still exists.
            PlainWorker workers(threads);
            for (int i = 0; i < kTinyTasks; ++i)
                workers.post([&] { done.fetch_add(1, std::memory_order_relaxed); });
            while (done.load() < kTinyTasks)
                std::this_thread::yield();
        }
    }
    state.SetItemsProcessed(state.iterations() * kTinyTasks);
}

// Real time is needed because much of the work happens on other threads, which the calling
// thread's CPU time leaves out. It also adds "/real_time" to the reported names, which the
// look-ups in main() rely on.
BENCHMARK(BM_Hop_Dispatcher)->UseRealTime();
BENCHMARK(BM_Hop_Baseline)->UseRealTime();
BENCHMARK(BM_Pool_ThreadPool)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Pool_Baseline)->UseRealTime()->Unit(benchmark::kMillisecond);

// Keeps each benchmark's real time per iteration so that the ratios can be printed at the end.
class RatioReporter : public benchmark::ConsoleReporter
{
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const auto& r : runs)
            times[r.benchmark_name()] = r.GetAdjustedRealTime();
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> times;
};

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    zyn::MainThread::instance();
    auto& d = ThreadDispatcher::instance();
    d.registerThread(0, &zyn::MainThread::postClosure, -1);
    // Key 1 has to exist before BM_Hop_Dispatcher posts to it.
    d.createThread(1);

    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    auto ratio = [&](const char* ours, const char* base) {
        auto a = reporter.times.find(ours);
        auto b = reporter.times.find(base);
        // A benchmark left out by a command-line filter has no entry, so its pair prints nothing.
        // Times of 3000 and 2000 print a ratio of 1.50.
        if (a != reporter.times.end() && b != reporter.times.end() && b->second > 0)
            std::printf("%-22s %10.1f vs %-18s %10.1f  ratio %.2f\n", ours, a->second, base, b->second,
                        a->second / b->second);
    };
    std::printf("\nratios (ours / baseline, real time per iteration):\n");
    ratio("BM_Hop_Dispatcher/real_time", "BM_Hop_Baseline/real_time");
    ratio("BM_Pool_ThreadPool/real_time", "BM_Pool_Baseline/real_time");
    benchmark::Shutdown();
    return 0;
}
