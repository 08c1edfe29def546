#include "common/MainThread.h"

#include "common/Thread.h"

#include <QCoreApplication>
#include <QMetaType>
#include <QThread>

#include <chrono>

namespace zyn {

void registerClosureMetaType()
{
    qRegisterMetaType<Closure>("Closure");
}

MainThread& MainThread::instance()
{
    static MainThread* const object = new MainThread(); // lives until exit, like the application
    return *object;
}

MainThread::MainThread() : QObject(nullptr)
{
    if (QCoreApplication* app = QCoreApplication::instance())
        moveToThread(app->thread());
    registerClosureMetaType();
    connect(this, &MainThread::sig_doClosureTask, this, &MainThread::slot_doClosureTask, Qt::AutoConnection);
}

bool MainThread::post(const Closure& closure)
{
    if (QThread::currentThread() == thread()) {
        emit sig_doClosureTask(closure); // direct: runs before post() returns
        return true;
    }
    bool mustWake = false;
    {
        std::lock_guard<std::mutex> lock(m_pendingMutex);
        m_pending.push_back(closure);
        mustWake = !m_wakePending;
        m_wakePending = true;
    }
    if (mustWake)
        wake();
    return true;
}

void MainThread::wake()
{
    QMetaObject::invokeMethod(this, "drainPending", Qt::QueuedConnection);
}

bool MainThread::takeNext(Closure& next)
{
    bool mustWake = false;
    {
        std::lock_guard<std::mutex> lock(m_pendingMutex);
        if (m_pending.empty())
            return false;
        next = std::move(m_pending.front());
        m_pending.pop_front();
        // Closures left behind this one must not wait for it: it may open a modal loop, and the
        // wake-up lets that loop drain them.
        mustWake = !m_pending.empty() && !m_wakePending;
        if (mustWake)
            m_wakePending = true;
    }
    if (mustWake)
        wake();
    return true;
}

void MainThread::drainPending()
{
    {
        std::lock_guard<std::mutex> lock(m_pendingMutex);
        m_wakePending = false; // this call is the wake-up that was pending
    }
    const auto sliceEnd = std::chrono::steady_clock::now() + std::chrono::milliseconds(kDrainSliceMs);
    Closure next;
    while (takeNext(next)) {
        slot_doClosureTask(next);
        next = nullptr;
        if (std::chrono::steady_clock::now() >= sliceEnd)
            return; // takeNext left a wake-up pending for the closures behind
    }
}

void MainThread::slot_doClosureTask(const Closure& closure)
{
    // An exception must not cross the event loop (it would end the process).
    runClosureGuarded(closure, "GUI thread");
}

} // namespace zyn
