#pragma once

#include "pages/PageThreads.h"
#include "platform/CMarkupSTL.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <type_traits>
#include <utility>

namespace zyn {

class PageHost;

// A device's reply, as it travels from the loading thread to the GUI thread.
using PageReply = std::shared_ptr<CMarkupSTL>;

// One load of a device's settings, as its job on the page-loading thread sees it: the MAC and the
// credentials taken on the GUI thread when the load began, and the load's ticket.
//
// Every page that loads settings keeps a PageLoader; each load and each reset of the page
// advances its ticket, and only the latest load may reach the page. A reply of an older load is
// dropped whole on the GUI thread (not shown, not kept, the page not enabled), and so is every
// later step of that load, so a slow answer of the previous device can never land on the page of
// the device shown now. The job learns that it is stale from a counter shared with the loader,
// never through the page, so it may stop before its next request.
//
// Threading: a copy travels with the job to the loading thread. read and isLatest run there;
// deliver and toPage queue work for the GUI thread, in the order called. Nothing here touches the
// page off the GUI thread.
class PageLoad final
{
public:
    using Read = std::function<int(CMarkupSTL& reply)>;
    using Step = std::function<void(QObject& page)>;

    const std::string& mac() const { return m_mac; }
    const std::string& user() const { return m_user; }
    const std::string& password() const { return m_password; }
    std::uint64_t ticket() const { return m_ticket; }

    // True while no later load or reset of the page has begun.
    bool isLatest() const;

    // Runs a synchronous registry read (for example DeviceManager::GetDateAndTime with this load's
    // MAC and credentials) into a new document. The reply when the read gave HTTP status 200;
    // empty for any other status, in which case the load ends without a word. A stale load
    // does not read and gets nothing.
    PageReply read(const Read& read) const;

    // Queues a step for the GUI thread. There it runs with the page only while the page exists and
    // this load is still the latest; otherwise it is dropped. False when nothing was queued (the
    // load is stale already, or no GUI thread is registered).
    bool toPage(Step step) const;

    // The usual step: calls the page's handler on the GUI thread with copies of the arguments
    // (texts by value, replies as shared pointers), under the rules of toPage.
    //
    //   if (const PageReply reply = load.read(...))
    //       load.deliver(&DeviceOsdDlg::applyConfig, reply);
    template <class Page, class... Params, class... Args>
    bool deliver(void (Page::*handler)(Params...), Args&&... args) const
    {
        static_assert(std::is_base_of_v<QObject, Page>, "a page is a QObject");
        static_assert(sizeof...(Params) == sizeof...(Args), "one argument per parameter");
        return toPage(
            [handler, ... copies = std::decay_t<Params>(std::forward<Args>(args))](QObject& page) mutable {
                if (auto* typed = dynamic_cast<Page*>(&page))
                    (typed->*handler)(copies...);
            });
    }

private:
    friend class PageLoader;

    PageLoad(QObject* page, std::shared_ptr<const std::atomic<std::uint64_t>> latest, std::uint64_t ticket,
             std::string mac, std::string user, std::string password);

    QPointer<QObject> m_page; // looked at on the GUI thread only
    std::shared_ptr<const std::atomic<std::uint64_t>> m_latest;
    std::uint64_t m_ticket = 0;
    std::string m_mac;
    std::string m_user;
    std::string m_password;
};

// The loading half of a configuration page: starts a page's loads on the page-loading thread and
// keeps the ticket that tells the latest load from older ones (see PageLoad).
//
//   void DeviceOsdDlg::loadConfig(const QString& mac)
//   {
//       if (repostToGui(this, &DeviceOsdDlg::loadConfig, mac))
//           return;
//       if (mac.isEmpty()) {
//           reset();                          // reset() calls m_loader.advance()
//           return;
//       }
//       m_loader.start(m_host, mac, [](const PageLoad& load) {
//           const PageReply reply = load.read([&](CMarkupSTL& doc) {
//               return DeviceManager::instance().GetImageOsdConfig(load.mac(), load.user(),
//                                                                  load.password(), doc);
//           });
//           if (reply)
//               load.deliver(&DeviceOsdDlg::applyConfig, reply);
//       });
//   }
//
// Threading: GUI thread only. The loader may go with its page while jobs are still queued: they
// hold the ticket counter themselves and find the page gone when their steps come to run.
class PageLoader final
{
public:
    using Job = std::function<void(const PageLoad& load)>;

    explicit PageLoader(QObject* page);

    // Every load begun before becomes stale. A page's reset calls it.
    void advance();

    // Starts a load: disables the page (when it is a widget), advances the ticket, takes the host's
    // credentials without asking the user (whatever it gives, empty texts included) and posts the
    // job to the page-loading thread, where jobs run one after another in posting order. False,
    // logged, when no such thread exists.
    //
    // The page stays disabled until its handler shows the reply and ends the load (finish), which
    // enables it unless the host is busy, on every load and not only the first: while a reload of the device shown is on its way the user can neither
    // change a value the reply would then overwrite nor send the values it is about to replace. A
    // load that fails leaves the page disabled, as after a reset.
    bool start(PageHost& host, const QString& mac, Job job);

    // The ticket of the latest load (0 before the first load or reset).
    std::uint64_t latest() const { return m_latest->load(); }

    // The page has shown the reply of its latest load: that load has ended. True when the page
    // may be enabled now, false while the host is busy. A page is enabled only so:
    //
    //   QWidget::setEnabled(m_loader.finish(m_host));
    bool finish(const PageHost& host);
    // Whether the latest load has ended: false before the first, after a reset and while a load
    // is on its way (and after a load that failed).
    bool hasEnded() const { return m_ended; }

private:
    QObject* m_page;
    std::shared_ptr<std::atomic<std::uint64_t>> m_latest;
    bool m_ended = false;
};

} // namespace zyn
