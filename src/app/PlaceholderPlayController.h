#pragma once

#include "liveview/PlayController.h"

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace zyn {

// The preview's controller as the main window drives it, until the live view gives the play
// controller these operations: on top of the display hand-over of PlayController, it keeps
// the user, password and MAC it is given and records every call by name ("setUser",
// "setPassword", "startAsync <mac>", "stopAsync", "release").
//
// It plays no video, but it answers as a controller whose preview cannot start, so that a window
// waiting for a play state never waits for good: startAsync reports state 8 (stream failed: the
// window enables the tree again and shows "IDCS_START_FAIL"), preceded by 12 (stopped) when a
// preview was started before; stopAsync reports 12 once something was started, and nothing
// before the first start, as the real controller does. The answers arrive on the GUI thread's
// next turn (the dispatcher's key 0), never inside the call. After release() nothing is answered.
// setAnswering(false) turns the answers off, and reportState() lets a caller (a test) play the
// controller's part.
//
// Threading: every operation may be called from any thread; the state listener is swapped under
// the lock and called outside it, on the caller's thread (reportState) or on the GUI thread (the
// answers).
class PlaceholderPlayController final : public PlayController,
                                        public std::enable_shared_from_this<PlaceholderPlayController>
{
public:
    using StateListener = std::function<void(const std::string& mac, int state)>;

    void setUser(const std::string& user);
    void setPassword(const std::string& password);
    void startAsync(const std::string& mac);
    void stopAsync();
    void setStateListener(StateListener listener);
    std::string mac() const;
    // Stops the preview; the controller takes no further start afterwards.
    void release();

    void reportState(const std::string& mac, int state);
    // On by default.
    void setAnswering(bool on);
    std::vector<std::string> calls() const;
    bool isReleased() const;

private:
    void record(std::string call);
    using Answers = std::vector<std::pair<std::string, int>>;
    // Reports the states, in order, on the GUI thread's next turn; called outside the lock.
    void answerLater(const Answers& answers);

    mutable std::mutex m_mutex;
    std::string m_user;
    std::string m_password;
    std::string m_mac;
    bool m_released = false;
    bool m_answering = true;
    bool m_started = false; // a start was answered: the next stop or start reports 12 first
    StateListener m_listener;
    std::vector<std::string> m_calls;
};

} // namespace zyn
