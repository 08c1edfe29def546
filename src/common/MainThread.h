#pragma once

#include "common/Closure.h"

#include <QObject>

Q_DECLARE_METATYPE(Closure)

namespace zyn {

// The GUI-thread end of the closure hand-off: post() from any thread runs the closure on the
// thread of the application object; from that thread itself it runs before post() returns.
class MainThread : public QObject {
    Q_OBJECT
public:
    // Create it once the application object exists.
    static MainThread& instance();

    bool post(const Closure& closure);

    // The poster to register for the GUI thread's dispatcher key.
    static bool postClosure(const Closure& closure) { return instance().post(closure); }

signals:
    void sig_doClosureTask(const Closure& closure);

public slots:
    void slot_doClosureTask(const Closure& closure);

private:
    MainThread();
};

// Registers Closure under the meta type name "Closure" (idempotent).
void registerClosureMetaType();

} // namespace zyn
