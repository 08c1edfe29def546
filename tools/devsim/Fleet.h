#pragma once

#include "devsim/DataProtocol.h"
#include "devsim/Device.h"
#include "devsim/Http.h"
#include "devsim/LiveVideo.h"
#include "devsim/Rtsp.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace devsim {

struct FleetOptions
{
    int count = 20;
    // Device i is device firstNumber + i of a fleet split over processes (FleetProcesses.h): its
    // address, MAC, model and every cycled choice follow that number.
    int firstNumber = 0;
    std::string base = "127.0.0.10"; // device i serves on base + i (inside 127/8)
    std::vector<std::string> types = {"Zyn_IPC"}; // cycled over the devices
    // Devices of one type share a model in groups of this many, in their order among the devices
    // of that type; 1: each device has a model of its own.
    int modelGroup = 1;
    std::vector<std::string> versions = {"5.2.0"}; // cycled; "5.2" and above are new-protocol
    uint16_t httpPort = 80;
    uint16_t dataPort = 9008;
    uint16_t httpsPort = 443;
    uint16_t rtspPort = 554; // served only by devices whose manufacturer is "ZE_DIVU"
    // Numbers of the devices (of the whole fleet, as firstNumber counts) that are dome cameras:
    // manufacturer "ZE_DIVU", serving RTSP.
    std::vector<int> domes;
    bool https = false; // open the HTTPS listener of every device
    bool highPorts = false; // ports below 1024 are moved up by 8000 (for a non-root user)
    std::string user = "admin";
    std::string password; // empty: a random password is made at start
    bool activated = true;
    bool basicOnly = false; // every device offers only Basic authentication
    uint32_t firstMac = 1; // MAC of device i: 02:5A:00 followed by firstMac + i
    std::string group = "239.255.77.71"; // search group and port
    uint16_t searchPort = 37011;
    std::vector<std::string> joinInterfaces = {"lo"}; // where the group is joined
    size_t journalLimit = 200000;
    // How long a Digest nonce stays good; a genuine nonce presented later is refused with a
    // challenge marked stale="true", as devices do, so the client renews it without asking anew.
    int nonceLifetimeSeconds = 600;
    // Activation of each device, cycled like `types` (device i takes entry i % size); empty: every
    // device takes `activated`.
    std::vector<bool> activatedCycle;
    // Live-video codec of each device ("h264", "h265", "mjpeg"), cycled like `types`; a text that
    // names none gives H.264.
    std::vector<std::string> codecs = {"h264"};
    // Live-video size, rate and GOP of every device until setLiveVideoKnobs gives one its own.
    LiveVideoKnobs video;
    // The data-port knobs of every device until setDataKnobs gives one its own.
    DataKnobs dataKnobs;
};

// One journalled request.
struct JournalEntry
{
    int device = -1;
    std::string service; // "http", "https", "data", "rtsp" or "search"
    std::string method; // HTTP method, or the search command name
    std::string path;
    HeaderList headers;
    std::string body;
    int64_t atMs = 0; // when it was read: steady-clock milliseconds since the clock's epoch
    int connection = 0; // data commands: the number of the data connection (DataCommand)
};

// How a rebooting device behaves until it is back.
enum class RebootForm {
    Refusing, // its listeners are closed: connects are refused at once
    Silent, // as a device powering down: connects time out (as with setOffline)
};

// A fleet of simulated devices served by one event-loop thread.
class Fleet
{
public:
    explicit Fleet(FleetOptions options);
    ~Fleet();
    Fleet(const Fleet&) = delete;
    Fleet& operator=(const Fleet&) = delete;

    // Raises the open-file limit, opens every socket and starts the loop. False with a reason.
    // The devices are made by the first start; a start after stop() serves the same devices
    // (state and knobs kept) again.
    bool start(std::string* error = nullptr);
    // Closes every socket and ends the loop; the devices stay.
    void stop();

    const FleetOptions& options() const;
    int count() const;
    DeviceState device(int index) const;
    int indexOfMac(const std::string& mac) const; // -1 when no device has it (case-insensitive)
    // Changes a device's state. A changed firmware version brings that version's protocol flag
    // unless the change sets the flag too. Listeners follow a changed address or port, and the
    // manufacturer value (the RTSP port). Returns once they have followed (a device made a dome
    // camera then accepts RTSP connections), or at once while the fleet is stopped or on the
    // fleet's thread.
    void modify(int index, const std::function<void(DeviceState&)>& change);
    // The RTSP port device `index` serves (its manufacturer is "ZE_DIVU"), else 0.
    uint16_t rtspPortOf(int index) const;

    // Knobs. setRefuse, setOffline and reboot return once the device's sockets follow them (a
    // connect made afterwards meets the new behaviour), or at once while the fleet is stopped.
    void setHang(int index, bool on);
    // The two below are in force when they return (called from the fleet's own thread: soon after).
    void setRefuse(int index, bool on); // connects are refused at once
    void setOffline(int index, bool on); // silent: no search answers, connects time out
    // Its search answers pause while on (a responder that stalls, answers lost on a busy network):
    // after a few passes the search reports it gone, then found again with the same boot time.
    // Every other service goes on; in force for the answers sent after it returns.
    void setSearchPaused(int index, bool on);
    // Away for that long, then back with a new boot time. Either form drops the open connections
    // and answers no search meanwhile; Refusing refuses connects at once, Silent lets them time out.
    void reboot(int index, int seconds, RebootForm form = RebootForm::Refusing);
    bool rebooting(int index) const;
    void setNotFound(int index, const std::string& api, bool on);
    void setWrongPassword(int index, bool on);
    void setSlow(int index, int milliseconds);
    void setBasicOnly(int index, bool on);
    // The private protocol of the data port (DataProtocol.h): the hello and its login protection,
    // the port's misbehaviour, and closing its open connections at once.
    void setHelloProfile(int index, const HelloProfile& profile);
    HelloProfile helloProfile(int index) const;
    void setDataKnobs(int index, const DataKnobs& knobs);
    void closeDataConnections(int index);
    // Sends a command packet (header and data, see dataCommandPacket) framed into every open data
    // connection of the device, as if the device had sent it on its own.
    void injectDataPacket(int index, const std::string& packet);

    // Changes a device's knobs under the fleet's lock.
    void changeKnobs(int index, const std::function<void(Knobs&)>& change);

    // Knobs of a recorder's web interface (devices of type "Zyn_NVR"; see Recorder.h).
    void expireRecorderLogin(int index); // the login ends now
    void setRecorderLoginLifetime(int index,
                                  int milliseconds); // a login ends that long after doLogin; 0: never
    void setRecorderVersion(int index, const std::string& version); // reported by reqLogin
    void setRecorderSessionBraces(int index, bool on); // the session id in braces (the default)
    void setRecorderDefaultNic(int index, const std::string& name); // "": no defaultNic element
    void setRecorderEditUnanswered(int index, bool on); // editNetCfg applies, then never answers
    void setRecorderFault(int index, const std::string& api, RecorderFault fault); // None clears
    // The API (a name, or a name with its "/channel") answers with this status and body (none:
    // the usual status document) whatever else is set; a 401 carries the challenge.
    void setApiOverride(int index, const std::string& api, int status,
                        std::optional<std::string> body = std::nullopt);
    void clearApiOverride(int index, const std::string& api);
    // GetSdCardStatus reports "uninit" for the next `count` reads, then the card's own status.
    void setSdUninitReads(int index, int count);
    // A FormatSdCard shows `progress` (none: no status element) as the card's status for
    // `doneAfterMs`, then "formated"; 0 formats at once.
    void setSdFormatScript(int index, int doneAfterMs, std::optional<std::string> progress = "formatting");
    // The FormatSdCard answer (not its 401 challenge) leaves this much later; setSlow adds to it.
    void setFormatSdCardDelay(int index, int milliseconds);

    std::vector<JournalEntry> journal() const;
    void clearJournal();
    std::string certificatePem() const;

    // Search requests answered since start (all devices' replies counted once each).
    uint64_t searchRepliesSent() const;

    // Connections to device `index`'s HTTP and HTTPS ports accepted since the fleet was made.
    uint64_t httpConnectionsAccepted(int index) const;
    // Closes device `index`'s open HTTP and HTTPS connections at once (as a device that drops
    // idle keep-alive connections); its listeners stay open.
    void closeHttpConnections(int index);

    // Live video (LiveVideo.h): 0x201 with type 0 and index 1 starts a sender on that data
    // connection, 0x202 stops it, 0x203 makes its next frame a key frame. Knobs apply to senders
    // started afterwards; fragments follow the data knobs' fragmentBytes.
    void setLiveVideoKnobs(int index, const LiveVideoKnobs& knobs);
    LiveCodec liveCodec(int index) const;
    // Senders running on the device's data and RTSP connections.
    int liveSenderCount(int index) const;
    // Sends the stream status 0x0100020D with `code` as its first data word into every open data
    // connection of the device and stops their senders: the device has ended its stream.
    void sendStreamStatus(int index, uint32_t code);
    // The device's live streams on data connections stall: each frame is replaced by a keep-alive,
    // the connection stays open and commands are still answered. In force for the next frame.
    void setLiveStalled(int index, bool on);
    // The device's live streams on data connections end as sendStreamStatus ends them, one frame
    // later and from the stream itself: each sender sends the status `code` in place of its next
    // frame and then stays silent (its connection open, commands still answered, liveSenderCount
    // unchanged until the connection closes). No code: senders started afterwards send frames again.
    void setLiveEnded(int index, std::optional<uint32_t> code);
    // When each video frame went out, by frame number (the benchmark's send times).
    std::vector<LiveFrameSent> liveFramesSent(int index) const;

    // The RTSP port (Rtsp.h), open while the device's manufacturer is "ZE_DIVU" and closed by
    // refuse, offline and reboot like the others. Knobs apply to requests read afterwards; the
    // video size and rate follow setLiveVideoKnobs.
    void setRtspKnobs(int index, const RtspKnobs& knobs);
    // The device's RTSP streams stall: each frame's packets are replaced by an RTCP sender report
    // on the video track's control channel, the connection stays open and requests are still
    // answered. In force for the next frame.
    void setRtspStalled(int index, bool on);

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

// A password of 12 random letters and digits, as a fleet makes when none is given.
std::string randomFleetPassword();

// Address `base` + `offset` as dotted text, carrying into the higher octets; "" when the result
// leaves 127.0.0.0/8.
std::string loopbackAddressAt(const std::string& base, uint32_t offset);

} // namespace devsim
