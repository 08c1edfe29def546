/*
 * Keeps the task's credentials and package pointer behind one mutex: setters store under the lock
 * and getters hand out copies. A running attempt works on its own copy while another thread may
 * set new values.
 */
#include "upgrade/UpgradeTask.h"

#include <utility>

namespace zyn {

UpgradeTask::UpgradeTask(const std::string& mac) : Task("UpgradeTask", mac)
{}

void UpgradeTask::setUser(const std::string& user)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_user = user;
}

std::string UpgradeTask::user() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_user;
}

void UpgradeTask::setPassword(const std::string& password)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_password = password;
}

std::string UpgradeTask::password() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_password;
}

void UpgradeTask::setPackage(std::shared_ptr<const std::string> package, int kind)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_package = std::move(package);
    }
    m_packageKind.store(kind);
}

std::shared_ptr<const std::string> UpgradeTask::package() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // The copy shares ownership, so the bytes stay alive for a caller still reading them after
    // another package is set.
    return m_package;
}

bool UpgradeTask::hasPackage() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_package != nullptr;
}

} // namespace zyn
