#pragma once

// The live-preview controller of one device. The main window gives it the credentials and a MAC
// text; on its own message thread the controller looks the device up in the registry, checks that
// it may be previewed, connects and logs in over the private protocol, opens live stream 1 and
// feeds the device's frames into its player, which draws them on the surface the view hands over.
// Progress goes to one listener as a play state:
//
//   1 the device type is not "Zyn_IPC" (compared without regard to case)
//   2 the device is not activated
//   3 checks passed, connecting
//   4 no record for the MAC, or the connect or login failed (other than a refused password)
//   5 the device refused user or password (login result 1)
//   7 connected and logged in
//   8 the stream could not be opened, or the device ended it without an error code
//   9 the stream is open
//   10 the device ended the stream with error 19
//   11 frames arrive (reported once per preview)
//   12 the preview was stopped (every stop that follows a play)
//
// Records whose Manufacturery is exactly "ZE_DIVU" (one dome family) take the RTSP road instead:
// the RTSP client connects to the device's reachable address on the program setting [CONFIG]
// RtspPort (default 554), state 7, then its start gives 9 (true) or 8 (no TCP connection, or the
// device refused the credentials twice). Without a PLAY reply the start still gives 9 after
// 3000 ms, over a black picture; a device that drops the connection before that reply gives 8 at
// once. A device that drops the RTSP connection of a playing stream (no stop asked) ends it as on
// the private road: the picture is cleared and the state becomes 8.
//
// A stalled stream: on either road, a playing stream that has received no frame for the program
// setting [CONFIG] PreviewStallTimeout (seconds, default 10), counted from state 9 or its last
// frame, ends as a lost one: the picture is cleared, the connection closed without a request to
// the device (no stop of the stream, no TEARDOWN), the player stopped and the state becomes 8.
// Keep-alives, reports and replies are not frames. The watch rides on the loops that already run
// (the player's decode pass, the RTSP packet thread); the end itself runs on the message thread.
// A stream the device ends with a status other than 19 stops the player at once and keeps its
// state; it then ends in the same way (state 8, picture cleared, connection closed) once the stall
// bound has passed since that status, whatever the device sends meanwhile: the stopped player
// shows nothing more.
// Every stop, on either road, tears the RTSP client down and closes it, which waits up to the
// program setting [CONFIG] RtspTeardownWaitMs (milliseconds, default 500) for a TEARDOWN reply
// when one went out over a live RTSP connection, and not at all otherwise. A
// stop of a controller that is stopped already (nothing played, or stopped since) returns at once
// and reports nothing.
//
// Each start has a token (startAsync's result), reported with every state of that start, so a
// listener tells the states of one start of a device from those of another. Every later request
// (startAsync, stopAsync, release) supersedes the start under way, however early: a start that
// has not begun when a later request is posted contacts no device; one under way is cut short
// where it stands (no login and no stream request after the cut, the RTSP start's wait for PLAY
// ends). A superseded start releases what it opened and reports the stop (12) as its outcome, with
// its token; the frames of a superseded preview are no longer fed to the player.
//
// Threading:
// - start and stop run on the controller's message thread (startAsync and stopAsync post them,
//   starting the thread on demand); the controller lock is held by stop, and by start from after
//   its own stop until play has finished, which includes the whole connect (up to 5000 ms).
// - every request counts one up on an atomic counter before it is posted; a start is superseded
//   once the counter has passed its token, so a new request cuts short a connect that is still
//   running: the registry's loops ask it between attempts and before a login, and the waits for
//   the device's hello and login reply ask it between reads, so a device that trickles its bytes
//   or floods keep-alives holds a stop or a release for a few milliseconds only.
// - setDisplay and mac run on the GUI thread and take only a small lock of their own, so a resize
//   never waits for a running connect.
// - onDeviceEvent runs on the device connection's receive thread and takes no controller lock.
// - the stall report runs on the player's decode thread, the RTSP packet thread or the ended
//   stream's watch thread and only posts the end to the message thread, where it takes the
//   controller lock; a stop joins all three before the next start, so a report never ends a later
//   preview.
// - setState changes the state and notes the report under a small lock of its own: each change
//   (a state of one start) reaches the listener once, on the thread that made it; the listener
//   must hop to the GUI thread itself and must not wait for the controller (start and stop report
//   while they hold the controller lock). The listener is swapped under a
//   lock of its own and called outside it.
// - release (and the destructor) cuts a running connect short (within about a second whatever
//   the device sends), stops the preview, then stops and joins the message thread; it must not
//   run on that thread. A released controller takes no
//   further request.
//
// Never done: logging the password.

#include "common/MessageThread.h"
#include "common/Mutex.h"
#include "registry/DeviceInfo.h"

#include <QRect>
#include <QString>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

class AVPlayer;
class CNetDVSDevice;
class QPainter;

namespace zyn {

class RtspClient;
class TimedThread;
class VideoSurface;

class PlayController
{
public:
    // `start` is the token of the start the state belongs to (0: none began yet).
    using StateListener = std::function<void(const std::string& mac, int state, uint64_t start)>;

    static constexpr int kStateNone = -1;
    static constexpr int kStateWrongType = 1;
    static constexpr int kStateNotActivated = 2;
    static constexpr int kStateConnecting = 3;
    static constexpr int kStateConnectFailed = 4;
    static constexpr int kStateLoginRefused = 5;
    static constexpr int kStateConnected = 7;
    static constexpr int kStateStreamFailed = 8;
    static constexpr int kStateStreamOpen = 9;
    static constexpr int kStateStreamError = 10;
    static constexpr int kStateReceiving = 11;
    static constexpr int kStateStopped = 12;
    // The connect and login budget of one start.
    static constexpr int kConnectBudgetMs = 5000;
    // The program setting of the RTSP road's port, section "CONFIG".
    static constexpr const char* kRtspPortKey = "RtspPort";
    static constexpr int kDefaultRtspPort = 554;
    // The program setting of the stall bound, section "CONFIG", in seconds.
    static constexpr const char* kStallTimeoutKey = "PreviewStallTimeout";
    static constexpr int kDefaultStallTimeoutSeconds = 10;
    // The program setting of a stop's wait for the TEARDOWN's reply, section "CONFIG", in ms.
    static constexpr const char* kTeardownWaitKey = "RtspTeardownWaitMs";
    static constexpr int kDefaultTeardownWaitMs = 500;
    static constexpr int kMaxTeardownWaitMs = 60000;

    PlayController();
    virtual ~PlayController();
    PlayController(const PlayController&) = delete;
    PlayController& operator=(const PlayController&) = delete;

    PlayController& setUser(const std::string& user);
    PlayController& setPassword(const std::string& password);
    // Supersede the start under way and post a start (or stop) with auto-start. startAsync gives
    // the new start's token (counting up from 1), 0 when nothing was posted (released); stopAsync
    // what the post returned.
    uint64_t startAsync(const std::string& mac);
    bool stopAsync();
    PlayController& setStateListener(StateListener listener);
    // The MAC of the current preview (set by start).
    std::string mac() const;

    // Stores the surface and the region (the view passes 0, 0, its width, its height) and hands
    // both to the player. An empty surface stops the display.
    virtual void setDisplay(std::shared_ptr<VideoSurface> surface, const QRect& rect);
    // What the last setDisplay stored (empty and a null rectangle before the first).
    std::shared_ptr<VideoSurface> displaySurface() const;
    QRect displayRect() const;

    // Message thread (see above); tests call them directly (start supersedes as startAsync does).
    bool start(const std::string& mac);
    void stop();
    void release();

    // The device connection's event callback: 0 a live frame (state 11, into the player), 6 a
    // stream status (the player stops; no code gives 8, code 19 gives 10, others keep the state
    // and end the stream as a stalled one after the stall bound),
    // 1 the link lost while the stream plays and no stop was asked (the player stops, the picture
    // is cleared, state 8);
    // other events are ignored. Always 0.
    int onDeviceEvent(int event, const void* data, int length);
    // The same as a plain function with the controller as user data; null user data does nothing.
    static int onDeviceEvent(void* user, CNetDVSDevice* device, int event, int length, const void* data);

    // The player's draw callback: the overlay text, bold 20-pixel white "Arial", centred in `rect`.
    void drawOsd(QPainter& painter, const QRect& rect);
    // No caller sets a text; tests do.
    void setOverlayText(const QString& text);

    int state() const { return m_state.load(); }
    const std::shared_ptr<AVPlayer>& player() const { return m_player; }
    RtspClient& rtsp() { return *m_rtsp; }
    // [CONFIG] RtspPort of the program settings; kDefaultRtspPort when unset or not a port.
    static int rtspPort();
    // [CONFIG] PreviewStallTimeout of the program settings in milliseconds; the default when unset
    // or not above 0.
    static int64_t stallTimeoutMs();
    // [CONFIG] RtspTeardownWaitMs of the program settings; the default when unset, not above 0 or
    // above kMaxTeardownWaitMs.
    static int64_t teardownWaitMs();

protected:
    bool play(const DeviceInfoPtr& record);
    void setState(int state);

private:
    bool startAs(const std::string& mac, uint64_t start);
    // Whether a later request came after the start under way (or the controller was released).
    bool superseded() const;
    // The superseded start under way ends: what it opened is released, the stop (12) reported.
    bool endSuperseded();
    // The stop's work, under the controller lock.
    void stopLocked();
    bool playPrivate(const DeviceInfoPtr& record);
    bool playRtsp(const DeviceInfoPtr& record);
    // The RTSP link ended by itself (its receive thread, or the message thread right after start).
    void onRtspLinkLost();
    // True while the stream plays (state 9 or 11), no stop was asked and no later request came.
    bool streamPlays() const;
    // The watched stream had no frame for the stall bound (a player or receiver thread): posts
    // the end of preview `preview`, which does nothing once another start or a stop came.
    void onStreamStalled();
    void endStalledStream(uint64_t preview);
    // The device ended the stream with a status that keeps the state: from the message thread,
    // preview `preview` is reported stalled once the stall bound has passed.
    void watchEndedStream(uint64_t preview);
    // The private road's player leaves its last picture on the surface when it stops.
    void clearPicture();
    // Connects and logs in through the registry within kConnectBudgetMs, cancelled by
    // stopRequested; `result` gets the login result.
    std::shared_ptr<CNetDVSDevice> connectDevice(const DeviceInfoPtr& record, int* result);
    static void eventThunk(void* user, CNetDVSDevice* device, int event, int length, const void* data);
    bool post(const Closure& closure);

    CriticalSection m_lock; // the controller lock: start and stop
    mutable std::mutex m_smallLock; // mac, credentials, surface, rectangle, overlay text
    std::string m_mac;
    std::string m_user;
    std::string m_password;
    std::shared_ptr<VideoSurface> m_surface;
    QRect m_displayRect;
    QString m_overlayText;
    const std::shared_ptr<AVPlayer> m_player;
    const std::unique_ptr<RtspClient> m_rtsp; // message thread, under m_lock
    const int m_streamIndex = 1;
    std::shared_ptr<CNetDVSDevice> m_device; // message thread, under m_lock
    int64_t m_stallMs = 0; // the stall bound of this start; message thread, under m_lock
    std::unique_ptr<TimedThread> m_endedWatch; // message thread, under m_lock
    std::atomic<bool> m_stopRequested{false};
    std::atomic<bool> m_released{false};
    std::atomic<int> m_state{kStateNone};
    std::mutex m_stateLock; // m_state's changes and m_reported
    uint64_t m_reported = ~uint64_t{0}; // the start and state reported last, under m_stateLock
    std::atomic<uint64_t> m_preview{0}; // counts the starts, after their stop
    std::atomic<uint64_t> m_requests{0}; // counts startAsync, stopAsync and release
    std::atomic<uint64_t> m_start{0}; // the token of the current start, stored with m_mac
    std::mutex m_listenerLock;
    StateListener m_listener; // guarded by m_listenerLock
    MessageThread m_thread;
};

} // namespace zyn
