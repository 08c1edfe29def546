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
//
// Closures from other threads wait in this object's own locked queue, in posting order; the event
// loop carries only the wake-up. The queue is drained one closure at a time, and a wake-up is
// pending whenever closures are still queued while one runs, so a closure that opens a modal loop
// (a message box, a wait dialog) does not hold back the ones behind it: they run inside that loop.
// One drain runs closures for at most kDrainSliceMs (and at least one); the pending wake-up runs
// the rest after the events waiting meanwhile (timers, painting), so a flood of closures never
// holds the GUI thread for long at a stretch. A closure that throws is logged and goes no further.
class MainThread final : public QObject
{
    Q_OBJECT
public:
    static MainThread& instance();

    static constexpr int kDrainSliceMs = 8;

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

    // Asks the event loop for one drainPending call.
    void wake();
    // Takes the next queued closure; re-arms the wake-up when more are left behind it.
    bool takeNext(Closure& next);

    std::mutex m_pendingMutex;
    std::deque<Closure> m_pending; // guarded by m_pendingMutex
    bool m_wakePending = false; // a drainPending call is queued and has not begun; same guard
};

// Registers Closure under the meta type name "Closure" (idempotent).
void registerClosureMetaType();

} // namespace zyn
