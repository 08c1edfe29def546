/*
 * Plays nothing: it logs calls as text and, while answering is on, reports fixed states for starts
 * and stops. startAsync and stopAsync gather their answers under m_mutex, answerLater defers them
 * to the main thread, and reportState hands them to the listener. After release no more answers
 * are delivered, though later starts and stops are still logged.
 */
#include "app/PlaceholderPlayController.h"

#include "common/ThreadDispatcher.h"

#include <QCoreApplication>
#include <QTimer>

#include <utility>

namespace zyn {

// Takes no lock itself: the caller must already hold m_mutex, and since that is not recursive,
// locking here would deadlock.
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

// On the GUI thread itself the dispatcher would run the closure at once, so a call made there
// waits for the event loop's next turn instead.
void PlaceholderPlayController::answerLater(const Answers& answers)
{
    if (answers.empty())
        return;
    std::weak_ptr<PlaceholderPlayController> self = weak_from_this();
    if (self.expired())
        return; // not held by a shared pointer: nobody to answer for
    const Closure deliver = [self, answers] {
        for (const auto& [mac, state] : answers) {
            // Locked and checked anew for each answer, so a listener that releases the controller
            // on the first answer gets no second.
            auto controller = self.lock();
            if (controller && !controller->isReleased())
                controller->reportState(mac, state);
        }
    };
    if (!ThreadDispatcher::instance().postToMainIfOtherThread(deliver))
        QTimer::singleShot(0, QCoreApplication::instance(), deliver);
}

void PlaceholderPlayController::startAsync(const std::string& mac)
{
    Answers answers;
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        record("startAsync " + mac);
        if (m_released)
            return;
        // With answering on, starting "B" after "A" gives 12 for "A", then 8 for "B"; this must
        // come before m_mac is overwritten.
        if (m_answering && m_started)
            answers.emplace_back(m_mac, 12);
        if (m_answering)
            answers.emplace_back(mac, 8);
        m_mac = mac;
        m_started = true;
    }
    answerLater(answers);
}

void PlaceholderPlayController::stopAsync()
{
    Answers answers;
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        record("stopAsync");
        if (m_answering && m_started && !m_released)
            answers.emplace_back(m_mac, 12);
        // Cleared only after the answer above has copied it.
        m_mac.clear();
    }
    answerLater(answers);
}

void PlaceholderPlayController::setAnswering(bool on)
{
    std::lock_guard<std::mutex> guard(m_mutex);
    m_answering = on;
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
        // Copied so that the listener runs without m_mutex and can call back into the controller
        // without a deadlock.
        listener = m_listener;
    }
    if (listener)
        listener(mac, state);
}

std::vector<std::string> PlaceholderPlayController::calls() const
{
    std::lock_guard<std::mutex> guard(m_mutex);
    // A copy, so the caller can read it while other threads add calls.
    return m_calls;
}

bool PlaceholderPlayController::isReleased() const
{
    std::lock_guard<std::mutex> guard(m_mutex);
    return m_released;
}

} // namespace zyn
