#pragma once

#include "common/ThreadDispatcher.h"

#include <QPointer>

namespace zyn {

// Posts `call` for the object to the GUI thread when the caller is elsewhere (true) and returns
// false on the GUI thread itself; the posted call is skipped when the object is gone by then.
// Any thread.
template <class T, class F>
bool hopToGui(T* object, F call)
{
    QPointer<T> self(object);
    return ThreadDispatcher::instance().postToMainIfOtherThread([self, call] {
        if (self)
            call(self.data());
    });
}

} // namespace zyn
