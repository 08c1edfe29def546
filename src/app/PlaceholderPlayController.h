#pragma once

#include "liveview/PlayController.h"

#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace zyn {

// The preview's controller as the main window drives it, until the live view gives the play
// controller these operations: on top of the display hand-over of PlayController, it keeps
// the user, password and MAC it is given, records every call by name ("setUser", "setPassword",
// "startAsync <mac>", "stopAsync", "release") and reports no play state of its own.
// reportState() lets a caller (a test) play the controller's part.
//
// Threading: every operation may be called from any thread; the state listener is swapped under
// the lock and called outside it, on the caller's thread.
class PlaceholderPlayController final : public PlayController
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
    std::vector<std::string> calls() const;
    bool isReleased() const;

private:
    void record(std::string call);

    mutable std::mutex m_mutex;
    std::string m_user;
    std::string m_password;
    std::string m_mac;
    bool m_released = false;
    StateListener m_listener;
    std::vector<std::string> m_calls;
};

} // namespace zyn
