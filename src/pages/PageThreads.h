#pragma once

#include "common/ThreadDispatcher.h"

#include <QObject>
#include <QPointer>

#include <type_traits>
#include <utility>

namespace zyn {

// The dispatcher keys the pages use: the GUI thread, and the thread that runs the pages' loading
// jobs one at a time in posting order (the main window creates it at start).
constexpr int kGuiThreadKey = ThreadDispatcher::kMainKey;
constexpr int kPageLoadThreadKey = 17;

// The first step of every page method that touches widgets and may be called from another thread:
//
//   void DeviceOsdDlg::loadConfig(const QString& mac)
//   {
//       if (repostToGui(this, &DeviceOsdDlg::loadConfig, mac))
//           return;
//       ...                                  // on the GUI thread from here on
//   }
//
// Off the GUI thread it binds the method and copies of its arguments (texts by value, replies as
// the shared pointers they are; each copy has the parameter's type without const and reference)
// into a closure queued for the GUI thread, and returns true: the caller returns at once. On the
// GUI thread it returns false and the caller does the work inline. A queued call whose page has
// been deleted by the time it runs is dropped.
template <class Page, class... Params, class... Args>
bool repostToGui(Page* page, void (Page::*method)(Params...), Args&&... args)
{
    static_assert(std::is_base_of_v<QObject, Page>, "a page is a QObject");
    static_assert(sizeof...(Params) == sizeof...(Args), "one argument per parameter");
    return ThreadDispatcher::instance().postIfOtherThread(
        kGuiThreadKey, [guard = QPointer<Page>(page), method,
                        ... copies = std::decay_t<Params>(std::forward<Args>(args))]() mutable {
            if (Page* live = guard.data())
                (live->*method)(copies...);
        });
}

} // namespace zyn
