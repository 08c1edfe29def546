#include "app/PlaceholderPlayController.h"

#include <utility>

namespace zyn {

void PlaceholderPlayController::record(std::string call)
{
    m_calls.push_back(std::move(call));
}

void PlaceholderPlayController::setUser(const std::string& user)
{
    std::lock_guard<std::mutex> guard(m_mutex);
    m_user = user;
    record("setUser");
}

void PlaceholderPlayController::setPassword(const std::string& password)
{
    std::lock_guard<std::mutex> guard(m_mutex);
    m_password = password;
    record("setPassword");
}

void PlaceholderPlayController::startAsync(const std::string& mac)
{
    std::lock_guard<std::mutex> guard(m_mutex);
    record("startAsync " + mac);
    if (!m_released)
        m_mac = mac;
}

void PlaceholderPlayController::stopAsync()
{
    std::lock_guard<std::mutex> guard(m_mutex);
    record("stopAsync");
    m_mac.clear();
}

void PlaceholderPlayController::setStateListener(StateListener listener)
{
    StateListener old;
    std::lock_guard<std::mutex> guard(m_mutex);
    old = std::exchange(m_listener, std::move(listener)); // destroyed after the lock is left
}

std::string PlaceholderPlayController::mac() const
{
    std::lock_guard<std::mutex> guard(m_mutex);
    return m_mac;
}

void PlaceholderPlayController::release()
{
    std::lock_guard<std::mutex> guard(m_mutex);
    record("release");
    m_released = true;
    m_mac.clear();
}

void PlaceholderPlayController::reportState(const std::string& mac, int state)
{
    StateListener listener;
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        listener = m_listener;
    }
    if (listener)
        listener(mac, state);
}

std::vector<std::string> PlaceholderPlayController::calls() const
{
    std::lock_guard<std::mutex> guard(m_mutex);
    return m_calls;
}

bool PlaceholderPlayController::isReleased() const
{
    std::lock_guard<std::mutex> guard(m_mutex);
    return m_released;
}

} // namespace zyn
