#include "common/MainThread.h"

#include "common/Log.h"

#include <QCoreApplication>
#include <QMetaType>
#include <exception>

namespace zyn {

void registerClosureMetaType()
{
    qRegisterMetaType<Closure>("Closure");
}

MainThread& MainThread::instance()
{
    static MainThread* const object = new MainThread();   // lives until exit, like the application
    return *object;
}

MainThread::MainThread() : QObject(nullptr)
{
    if (QCoreApplication* app = QCoreApplication::instance())
        moveToThread(app->thread());
    registerClosureMetaType();
    connect(this, &MainThread::sig_doClosureTask, this, &MainThread::slot_doClosureTask,
            Qt::AutoConnection);
}

bool MainThread::post(const Closure& closure)
{
    emit sig_doClosureTask(closure);
    return true;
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
