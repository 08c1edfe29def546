#pragma once

#include "common/Closure.h"

#include <QObject>

#include <deque>
#include <mutex>

Q_DECLARE_METATYPE(Closure)

namespace zyn {

// The GUI-thread end of the closure hand-off: post() from any thread runs the closure on the
// thread of the application object; from that thread itself it runs before post() returns.
// Create it on the GUI thread, once the application object exists.
class MainThread : public QObject
{
    Q_OBJECT
public:
    static MainThread& instance();

    bool post(const Closure& closure);

    // The poster to register for the GUI thread's dispatcher key.
    static bool postClosure(const Closure& closure) { return instance().post(closure); }

signals:
    void sig_doClosureTask(const Closure& closure);

public slots:
    void slot_doClosureTask(const Closure& closure);

private slots:
    void drainPending();

private:
    MainThread();

    // Closures from other threads wait here, in order, until the GUI event loop drains them;
    // the toolkit only carries the wake-up.
    std::mutex m_pendingMutex;
    std::deque<Closure> m_pending;
};

// Registers Closure under the meta type name "Closure" (idempotent).
void registerClosureMetaType();

} // namespace zyn
