#include "pages/PageLoader.h"

#include "pages/PageHost.h"
#include "platform/LogMacros.h"

#include <QWidget>

namespace zyn {

PageLoad::PageLoad(QObject* page, std::shared_ptr<const std::atomic<std::uint64_t>> latest,
                   std::uint64_t ticket, std::string mac, std::string user, std::string password)
    : m_page(page)
    , m_latest(std::move(latest))
    , m_ticket(ticket)
    , m_mac(std::move(mac))
    , m_user(std::move(user))
    , m_password(std::move(password))
{}

bool PageLoad::isLatest() const
{
    return m_latest->load() == m_ticket;
}

PageReply PageLoad::read(const Read& read) const
{
    if (!read || !isLatest())
        return {};
    auto reply = std::make_shared<CMarkupSTL>();
    const int status = read(*reply);
    if (status != 200) {
        ZYN_LOGD("load of %s: status %d, nothing shown", m_mac.c_str(), status);
        return {};
    }
    return reply;
}

bool PageLoad::toPage(Step step) const
{
    if (!step || !isLatest())
        return false;
    return ThreadDispatcher::instance().post(
        kGuiThreadKey, [page = m_page, latest = m_latest, ticket = m_ticket, step = std::move(step)] {
            if (!page || latest->load() != ticket)
                return; // the page is gone, or a later load or a reset has begun
            step(*page);
        });
}

PageLoader::PageLoader(QObject* page)
    : m_page(page)
    , m_latest(std::make_shared<std::atomic<std::uint64_t>>(0))
{}

void PageLoader::advance()
{
    m_latest->fetch_add(1);
    m_ended = false;
}

bool PageLoader::finish(const PageHost& host)
{
    m_ended = true;
    return !host.isBusy();
}

bool PageLoader::start(PageHost& host, const QString& mac, Job job)
{
    // Off until the reply is shown: nothing the user changes meanwhile can be overwritten by it,
    // and nothing can be sent from values it is about to replace.
    if (auto* widget = qobject_cast<QWidget*>(m_page))
        widget->QWidget::setEnabled(false);
    const std::uint64_t ticket = m_latest->fetch_add(1) + 1;
    m_ended = false;
    QString user;
    QString password;
    host.getUserPwd(user, password);
    if (!job)
        return false;
    const std::string macText = mac.toStdString();
    PageLoad load(m_page, m_latest, ticket, macText, user.toStdString(), password.toStdString());
    const bool posted = ThreadDispatcher::instance().post(
        kPageLoadThreadKey, [load = std::move(load), job = std::move(job)] { job(load); });
    if (!posted)
        ZYN_LOGE("no page-loading thread (key %d): load of %s dropped", kPageLoadThreadKey, macText.c_str());
    return posted;
}

} // namespace zyn
