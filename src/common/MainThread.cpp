#include "common/MainThread.h"

#include "common/Log.h"

#include <QCoreApplication>
#include <QMetaType>
#include <QThread>
#include <exception>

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
    bool wake = false;
    {
        std::lock_guard<std::mutex> lock(m_pendingMutex);
        wake = m_pending.empty();
        m_pending.push_back(closure);
    }
    if (wake)
        QMetaObject::invokeMethod(this, "drainPending", Qt::QueuedConnection);
    return true;
}

void MainThread::drainPending()
{
    for (;;) {
        Closure next;
        {
            std::lock_guard<std::mutex> lock(m_pendingMutex);
            if (m_pending.empty())
                return;
            next = std::move(m_pending.front());
            m_pending.pop_front();
        }
        slot_doClosureTask(next);
    }
}

void MainThread::slot_doClosureTask(const Closure& closure)
{
    if (!closure)
        return;
    // An exception must not cross the event loop (it would end the process).
    try {
        closure();
    } catch (const std::exception& e) {
        ZYN_LOGE("closure on the GUI thread threw: %s", e.what());
    } catch (...) {
        ZYN_LOGE("closure on the GUI thread threw");
    }
}

} // namespace zyn
