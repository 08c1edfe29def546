/*
 * Ties an InstanceGuard to the Qt application: messages from the guard are passed on as a signal
 * and, once a window is set, also raise it.
 */
#include "app/SingleApplication.h"

#include "app/InstanceGuard.h"
#include "app/ProcessExit.h"

#include "widgets/WidgetHelpers.h"

#include <QWidget>

namespace zyn {

SingleApplication::SingleApplication(const QString& identifier, int& argc, char** argv)
    : QApplication(argc, argv)
    , m_guard(new InstanceGuard(identifier, this))
{
    connect(m_guard, &InstanceGuard::messageReceived, this, &SingleApplication::messageReceived);
    // The release step stays in ProcessExit's list and may run after this object has deleted its
    // child guard; the QPointer is null by then.
    QPointer<InstanceGuard> guard = m_guard;
    ProcessExit::addRelease([guard] {
        if (guard)
            guard->release();
    });
}

SingleApplication::~SingleApplication() = default;

bool SingleApplication::isRunning()
{
    return m_guard->isRunning();
}

bool SingleApplication::sendMessage(const QString& message, int timeoutMs)
{
    return m_guard->sendMessage(message, timeoutMs);
}

void SingleApplication::setActivationWindow(QWidget* window)
{
    m_window = window;
    // Setting another window must not connect the slot twice.
    connect(m_guard, &InstanceGuard::messageReceived, this, &SingleApplication::activateWindow,
            Qt::UniqueConnection);
}

void SingleApplication::activateWindow()
{
    zyn::bringToFront(m_window);
}

} // namespace zyn
