#include "devsim/Fleet.h"

#include "devsim/FirmwareUpgrade.h"
#include "devsim/Services.h"
#include "devsim/Tls.h"
#include "platform/TextCore.h"
#include "platform/UniqueFd.h"

#include <arpa/inet.h>
#include <net/if.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <openssl/err.h>
#include <openssl/rand.h>
#include <pugixml.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <deque>
#include <future>
#include <map>
#include <mutex>
#include <random>
#include <thread>
#include <unordered_map>

namespace devsim {

namespace {

using zyn::platform::UniqueFd;
using Clock = std::chrono::steady_clock;

int64_t nowMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now().time_since_epoch()).count();
}

enum class Service { Http, Https, Data, Rtsp };

const char* serviceName(Service s)
{
    static const char* const kNames[] = {"http", "https", "data", "rtsp"};
    return kNames[static_cast<int>(s)];
}

// The manufacturer value of the dome cameras, the devices that serve RTSP.
constexpr const char* kRtspManufacturer = "ZE_DIVU";

} // namespace

std::string randomFleetPassword()
{
    static const char alphabet[] = "ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnopqrstuvwxyz23456789";
    unsigned char raw[12];
    RAND_bytes(raw, sizeof raw);
    std::string out;
    for (unsigned char c : raw)
        out += alphabet[c % (sizeof alphabet - 1)];
    return out;
}

namespace {

// The stream status 0x0100020D with `code` as its first data word: the device has ended its stream.
std::string streamStatusPacket(uint32_t code)
{
    std::string word(4, '\0');
    for (int i = 0; i < 4; ++i)
        word[static_cast<size_t>(i)] = static_cast<char>(code >> (8 * i));
    return dataCommandPacket(0x0100020D, word);
}

uint16_t shifted(uint16_t port, bool high)
{
    return high && port < 1024 ? static_cast<uint16_t>(port + 8000) : port;
}

// The model of number `index` among the models of a type. Recorders, NVR and DVR alike, carry
// the recorder model prefix (and no "9" as fourth character), as the tool's range search expects
// of every recorder: "NVR308-P", "NVD-1000".
std::string modelFor(const std::string& type, int index)
{
    char buf[32];
    if (type == "Zyn_NVR")
        std::snprintf(buf, sizeof buf, "%sR%d%02d-P", kRecorderModelPrefix, 3 + index % 5, 8 << (index % 3));
    else if (type == "Zyn_DVR")
        std::snprintf(buf, sizeof buf, "%sD-%04d", kRecorderModelPrefix, 1000 + index % 100);
    else if (type == "ONVIF")
        std::snprintf(buf, sizeof buf, "OC-%03d", index % 1000);
    else if (type == "Zyn_NETKEYBOARD")
        std::snprintf(buf, sizeof buf, "KB-%03d", index % 1000);
    else
        std::snprintf(buf, sizeof buf, "ZC-%04d", 2200 + index % 100);
    return buf;
}

// The model number of device `n` of the whole fleet: its own number, or with groups the number of
// its group among the devices of its type (the types cycled as the options give them).
int modelNumber(const std::vector<std::string>& types, int group, int n)
{
    if (group <= 1)
        return n;
    const size_t cycle = types.size();
    const std::string& type = types[static_cast<size_t>(n) % cycle];
    const auto count = [&](size_t end) {
        return static_cast<int>(
            std::count(types.begin(), types.begin() + static_cast<std::ptrdiff_t>(end), type));
    };
    const int before = n / static_cast<int>(cycle) * count(cycle) + count(static_cast<size_t>(n) % cycle);
    return before / group;
}

// The protocol flag a device's firmware reports: new protocol from version 5.2 on.
int versionFlagOf(const std::string& softwareVer)
{
    return softwareVer.compare("5.2") >= 0 ? 1 : 0;
}

// A device whose firmware version changed reports the flag of its new firmware, unless the change
// set the flag itself.
void followVersion(DeviceState& d, const std::string& versionBefore, int flagBefore)
{
    if (d.softwareVer != versionBefore && d.versionFlag == flagBefore)
        d.versionFlag = versionFlagOf(d.softwareVer);
}

// `what` failed with `err`; when a descriptor limit was met, the text names it and how to raise it.
std::string socketFailure(const std::string& what, int err)
{
    std::string text = what + ": " + std::strerror(err);
    rlimit lim{};
    if (err == EMFILE && getrlimit(RLIMIT_NOFILE, &lim) == 0)
        text += "; the open-file limit of " + std::to_string(lim.rlim_cur)
                + " descriptors (RLIMIT_NOFILE) is used up: raise it (ulimit -n; as root ulimit -Hn, up to "
                  "fs.nr_open) or start fewer devices";
    else if (err == ENFILE)
        text += "; the system-wide open-file limit is used up: raise fs.file-max or start fewer devices";
    return text;
}

// A bound socket of `type` on address:port (listening, with `backlog`, for a stream socket).
UniqueFd listenOn(const std::string& address, uint16_t port, int type, int backlog, std::string* error)
{
    const std::string where = address + ":" + std::to_string(port);
    UniqueFd fd(socket(AF_INET, type | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    if (!fd) {
        *error = socketFailure(where, errno);
        return fd;
    }
    int on = 1;
    setsockopt(fd.get(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    inet_pton(AF_INET, address.c_str(), &a.sin_addr);
    if (bind(fd.get(), reinterpret_cast<sockaddr*>(&a), sizeof a) != 0
        || (type == SOCK_STREAM && listen(fd.get(), backlog) != 0)) {
        *error = socketFailure(where, errno);
        return UniqueFd();
    }
    return fd;
}

// A connection that fills the accept queue of `listener`, of backlog 0, that nobody accepts on:
// the kernel then drops every further SYN, so a connect gets no answer at all and times out,
// as with a device that is switched off. Returns once the filler waits in the queue (the
// listener reads as readable): before that, a client's SYN could still be answered.
UniqueFd fillBacklog(const std::string& address, uint16_t port, int listener)
{
    constexpr int kQueuedWithinMs = 2000;
    UniqueFd fd(socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    inet_pton(AF_INET, address.c_str(), &a.sin_addr);
    if (fd && connect(fd.get(), reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 && errno != EINPROGRESS)
        fd.reset();
    pollfd queued{listener, POLLIN, 0};
    if (fd && poll(&queued, 1, kQueuedWithinMs) != 1)
        std::fprintf(stderr, "devsim: %s:%u: the silent listener's queue did not fill\n", address.c_str(),
                     port);
    return fd;
}

} // namespace

std::string loopbackAddressAt(const std::string& base, uint32_t offset)
{
    in_addr a{};
    if (inet_pton(AF_INET, base.c_str(), &a) != 1)
        return "";
    const uint64_t v = static_cast<uint64_t>(ntohl(a.s_addr)) + offset;
    if ((v >> 24) != 127)
        return "";
    a.s_addr = htonl(static_cast<uint32_t>(v));
    char text[INET_ADDRSTRLEN];
    inet_ntop(AF_INET, &a, text, sizeof text);
    return text;
}

struct Fleet::Impl
{
    // What a listener of one service does: accept and serve, stay silent (connects time out),
    // or be closed (connects are refused).
    enum class Mode { Closed, Serving, Silent };
    struct Listener
    {
        UniqueFd fd;
        UniqueFd filler; // silent mode: the connection that keeps the accept queue full
        Mode mode = Mode::Closed;
        std::string address;
        uint16_t port = 0;
        uint64_t handler = 0; // serving mode: its entry in the loop
    };
    struct DeviceSockets
    {
        Listener listeners[4]; // by Service
    };
    // A running live-video sender, counted per device while it lives.
    struct LiveRun
    {
        uint64_t generation = 0; // tells its packets from those of an earlier sender
        std::unique_ptr<LiveSender> sender;
        std::atomic<int>* running = nullptr;
        bool ended = false; // loop thread: the stream status of Knobs::liveEndStatus went out
        ~LiveRun()
        {
            sender.reset(); // joins its thread
            if (running)
                running->fetch_sub(1);
        }
    };
    struct Conn
    {
        UniqueFd fd;
        int device = -1;
        Service service = Service::Http;
        SslPtr ssl;
        bool handshakeDone = false;
        bool hung = false;
        bool closeAfterWrite = false;
        bool peerClosed = false; // the peer's end of stream was read: serve what came before it, then close
        bool waitingReply = false; // a slow reply is on its way; further requests wait
        bool trickling = false; // a data connection's next trickled byte waits for its timer
        bool continueSent = false; // "100 Continue" already sent for the request being read
        std::string in, out;
        std::unique_ptr<DataSession> data; // the data port's protocol state
        std::unique_ptr<LiveRun> live; // the live video sender of a data or RTSP connection
        std::unique_ptr<RtspSession> rtsp; // the RTSP port's protocol state
        bool pacing = false; // an RTSP connection's next reply piece waits for its timer
        FirmwareLink firmware; // what the data connection's login said
    };
    enum class Kind { Wake, Group, Listener, Conn };
    struct Handler
    {
        Kind kind;
        int fd = -1; // owned by the connection, the listener or the fleet
        int device = -1;
        Service service = Service::Http;
        std::unique_ptr<Conn> conn;
    };

    FleetOptions opt;
    mutable std::mutex mutex; // devices, knobs, journal
    std::vector<DeviceState> devices;
    std::vector<Knobs> knobs;
    std::deque<JournalEntry> journal;
    std::string certPem;
    SslCtxPtr ssl;
    Authenticator auth;
    std::atomic<uint64_t> repliesSent{0};
    std::unique_ptr<std::atomic<uint64_t>[]> httpAccepted; // by device, sized by the first start
    DataSettings dataSettings;
    std::map<int, FirmwareFlow> firmware; // by device, under mutex
    std::map<int, LiveVideoKnobs> liveKnobs; // under mutex
    std::unique_ptr<std::atomic<int>[]> liveRunning; // running senders by device
    uint64_t liveGeneration = 0; // under mutex
    int dataConnections = 0; // data connections accepted so far, under mutex
    std::map<int, RtspKnobs> rtspKnobs; // under mutex
    std::map<int, std::string> rtspNonces; // the devices' Digest nonces, under mutex
    LiveFrameLog liveLog;

    // Loop thread only (set up before it starts).
    std::vector<DeviceSockets> socks;
    UniqueFd epfd;
    UniqueFd wakeFd;
    UniqueFd groupFd;
    UniqueFd replyFd; // every device's search replies leave here, each from its own address
    std::unordered_map<uint64_t, Handler> handlers;
    uint64_t nextId = 1;
    std::multimap<int64_t, std::function<void()>> timers;
    std::map<std::pair<uint32_t, uint16_t>, unsigned long long> lastSeq; // requester -> pass
    std::mt19937 rng{std::random_device{}()};

    std::mutex postMutex;
    std::vector<std::function<void()>> posted;
    std::thread thread;
    std::atomic<bool> stop{false};
    bool started = false;

    void post(std::function<void()> f)
    {
        {
            std::lock_guard<std::mutex> lock(postMutex);
            posted.push_back(std::move(f));
        }
        const uint64_t one = 1;
        [[maybe_unused]] ssize_t n = ::write(wakeFd.get(), &one, sizeof one);
    }

    // Posts `f` and waits until the loop has run it (a stopped fleet runs it at its next start).
    void postAndWait(std::function<void()> f)
    {
        constexpr auto kLoopAnswersWithin = std::chrono::seconds(10);
        if (!started || std::this_thread::get_id() == thread.get_id()) {
            post(std::move(f));
            return;
        }
        auto done = std::make_shared<std::promise<void>>();
        std::future<void> ran = done->get_future();
        post([f = std::move(f), done] {
            f();
            done->set_value();
        });
        ran.wait_for(kLoopAnswersWithin);
    }

    uint64_t add(Handler h, uint32_t events)
    {
        const uint64_t id = nextId++;
        epoll_event ev{};
        ev.events = events;
        ev.data.u64 = id;
        epoll_ctl(epfd.get(), EPOLL_CTL_ADD, h.fd, &ev);
        handlers.emplace(id, std::move(h));
        return id;
    }

    // Takes the entry out of the loop; a connection's socket (and TLS object) closes with it.
    void removeHandler(uint64_t id)
    {
        auto it = handlers.find(id);
        if (it == handlers.end())
            return;
        epoll_ctl(epfd.get(), EPOLL_CTL_DEL, it->second.fd, nullptr);
        handlers.erase(it);
    }

    void addJournal(JournalEntry e)
    {
        e.atMs = nowMs();
        journal.push_back(std::move(e));
        while (journal.size() > opt.journalLimit)
            journal.pop_front();
    }

    bool rebootingNow(int i) const { return knobs[i].rebootUntilMs > nowMs(); }
    bool online(int i) const { return !knobs[i].offline && !rebootingNow(i); }

    // What device i's listener of a service should do now (under mutex).
    Mode wantedMode(int i, uint16_t port) const
    {
        if (port == 0 || knobs[i].refuse)
            return Mode::Closed;
        if (rebootingNow(i))
            return knobs[i].rebootSilent ? Mode::Silent : Mode::Closed;
        return knobs[i].offline ? Mode::Silent : Mode::Serving;
    }

    void closeListener(Listener& l)
    {
        if (l.handler != 0)
            removeHandler(l.handler);
        l = Listener{};
    }

    // "" when it opened, else why not.
    std::string openListener(int i, Service svc, Listener& l, Mode mode, uint16_t port)
    {
        const std::string& address = devices[i].loopback;
        std::string err;
        l.fd = listenOn(address, port, SOCK_STREAM, mode == Mode::Silent ? 0 : 128, &err);
        l.address = address;
        l.port = port;
        l.mode = mode;
        if (!l.fd)
            return "device " + std::to_string(i) + " " + serviceName(svc) + ": " + err;
        if (mode == Mode::Silent)
            l.filler = fillBacklog(address, port, l.fd.get());
        else
            l.handler = add(Handler{Kind::Listener, l.fd.get(), i, svc, nullptr}, EPOLLIN);
        return "";
    }

    void dropConnections(int i, bool dataOnly = false)
    {
        std::vector<uint64_t> doomed;
        for (auto& [id, h] : handlers)
            if (h.kind == Kind::Conn && h.device == i && (!dataOnly || h.service == Service::Data))
                doomed.push_back(id);
        for (uint64_t id : doomed)
            removeHandler(id);
    }

    // Loop thread: the packet framed into device i's open data connections.
    void injectData(int i, const std::string& packet)
    {
        DataKnobs k;
        {
            std::lock_guard<std::mutex> lock(mutex);
            k = dataSettings.knobsOf(i);
        }
        std::vector<uint64_t> failed;
        for (auto& [id, h] : handlers) {
            if (h.kind != Kind::Conn || h.device != i || h.service != Service::Data || !h.conn->data)
                continue;
            h.conn->out += h.conn->data->frame(packet, k);
            if (!flushData(id, *h.conn))
                failed.push_back(id);
        }
        for (uint64_t id : failed)
            removeHandler(id);
    }

    uint16_t rtspPortOf(const DeviceState& dev) const
    {
        return dev.manufacturer == kRtspManufacturer ? shifted(opt.rtspPort, opt.highPorts) : 0;
    }

    // Opens and closes device i's sockets to match its state and knobs (loop thread, under mutex).
    // A socket that cannot open is reported in `*failure` (the first one) when given, else logged.
    void reconcile(int i, bool dropOpenConnections, std::string* failure = nullptr)
    {
        const DeviceState& dev = devices[i];
        std::vector<std::string> failed;
        const uint16_t rtsp = rtspPortOf(dev);
        const uint16_t ports[4] = {dev.httpPort, opt.https ? dev.httpsPort : uint16_t(0), dev.dataPort, rtsp};
        for (int svc = 0; svc < 4; ++svc) {
            Listener& l = socks[i].listeners[svc];
            const Mode mode = wantedMode(i, ports[svc]);
            if (l.mode != Mode::Closed
                && (l.mode != mode || l.address != dev.loopback || l.port != ports[svc]))
                closeListener(l);
            if (mode != Mode::Closed && l.mode == Mode::Closed)
                failed.push_back(openListener(i, Service(svc), l, mode, ports[svc]));
        }
        if (dropOpenConnections)
            dropConnections(i);
        std::erase(failed, std::string());
        if (failure && !failed.empty())
            *failure = failed.front();
        else if (!failure)
            for (const std::string& text : failed)
                std::fprintf(stderr, "devsim: %s\n", text.c_str());
    }

    // A device's address moved: serve on it when it lies inside 127/8, else keep the old one
    // (the outside address is payload only).
    void followAddress(DeviceState& dev)
    {
        if (isLoopbackAddress(dev.ip))
            dev.loopback = dev.ip;
    }

    // Sends `text` to `to` from the device address `source` (the kernel picks that address as
    // the datagram's sender, as if the device had its own socket).
    void sendFrom(const std::string& source, const std::string& text, const sockaddr_in& to)
    {
        in_pktinfo info{};
        if (inet_pton(AF_INET, source.c_str(), &info.ipi_spec_dst) != 1)
            return;
        alignas(cmsghdr) char control[CMSG_SPACE(sizeof info)] = {};
        iovec part{const_cast<char*>(text.data()), text.size()};
        msghdr message{};
        message.msg_name = const_cast<sockaddr_in*>(&to);
        message.msg_namelen = sizeof to;
        message.msg_iov = &part;
        message.msg_iovlen = 1;
        message.msg_control = control;
        message.msg_controllen = sizeof control;
        cmsghdr* header = CMSG_FIRSTHDR(&message);
        header->cmsg_level = IPPROTO_IP;
        header->cmsg_type = IP_PKTINFO;
        header->cmsg_len = CMSG_LEN(sizeof info);
        std::memcpy(CMSG_DATA(header), &info, sizeof info);
        sendmsg(replyFd.get(), &message, MSG_NOSIGNAL);
    }

    void onGroupDatagram()
    {
        char buf[65536];
        for (int burst = 0; burst < 256; ++burst) {
            sockaddr_in from{};
            socklen_t len = sizeof from;
            const ssize_t n = recvfrom(groupFd.get(), buf, sizeof buf, MSG_DONTWAIT,
                                       reinterpret_cast<sockaddr*>(&from), &len);
            if (n <= 0)
                return;
            pugi::xml_document doc;
            if (!doc.load_buffer(buf, static_cast<size_t>(n)))
                continue;
            pugi::xml_node root = doc.document_element();
            if (std::strcmp(root.name(), "searchRequest") == 0)
                onSearchRequest(root, from);
            else if (std::strcmp(root.name(), "searchCommand") == 0)
                onCommand(root, std::string(buf, static_cast<size_t>(n)), from);
        }
    }

    int indexOf(const std::string& mac) const
    {
        for (size_t k = 0; k < devices.size(); ++k)
            if (strcasecmp(devices[k].mac.c_str(), mac.c_str()) == 0)
                return static_cast<int>(k);
        return -1;
    }

    // Device i answers `to` after `delayMs`, with its current challenge.
    void answerLater(int i, int delayMs, const sockaddr_in& to)
    {
        timers.emplace(nowMs() + delayMs, [this, i, to] {
            std::string text, source;
            {
                std::lock_guard<std::mutex> lock(mutex);
                if (!online(i) || knobs[i].searchPaused)
                    return;
                issueChallenge(devices[i], nowMs());
                text = searchResultXml(devices[i]);
                source = devices[i].loopback;
            }
            sendFrom(source, text, to);
            ++repliesSent;
        });
    }

    void onSearchRequest(pugi::xml_node root, const sockaddr_in& from)
    {
        const int spread = std::clamp(root.attribute("spread").as_int(), 0, 5000);
        std::uniform_int_distribution<int> delay(0, spread);
        // A request naming a MAC (a client asking for a fresh challenge) is for that device only.
        if (pugi::xml_attribute mac = root.attribute("mac")) {
            std::lock_guard<std::mutex> lock(mutex);
            if (const int i = indexOf(mac.value()); i >= 0)
                answerLater(i, delay(rng), from);
            return;
        }
        const unsigned long long seq = root.attribute("seq").as_ullong();
        const int attempt = root.attribute("attempt").as_int();
        const auto key = std::make_pair(from.sin_addr.s_addr, from.sin_port);
        auto seen = lastSeq.find(key);
        // A repeat of a request already answered is for devices that missed the first one.
        if (attempt > 0 && seen != lastSeq.end() && seen->second == seq)
            return;
        lastSeq[key] = seq;
        for (int i = 0; i < static_cast<int>(devices.size()); ++i)
            answerLater(i, delay(rng), from);
    }

    // Applies one set command to device i (under mutex); the result text of the reply.
    std::string applyCommand(int i, const std::string& command, const std::string& text, bool* changed)
    {
        DeviceState& dev = devices[i];
        if (command == "restoreDefault") {
            *changed = true;
            return applyRestoreDefault(dev);
        }
        if (command == "setConfig")
            return applySetConfig(dev, knobs[i], text, nowMs(), changed);
        if (command == "setTelnet")
            return applySetTelnet(dev, knobs[i], text, nowMs());
        return "";
    }

    void onCommand(pugi::xml_node root, const std::string& text, const sockaddr_in& from)
    {
        const std::string command = root.attribute("command").value();
        std::unique_lock<std::mutex> lock(mutex);
        const int i = indexOf(root.attribute("mac").value());
        if (i < 0 || !online(i))
            return; // only the addressed device acts
        addJournal({i, "search", command, "", {}, text});
        bool changed = false;
        const std::string result = applyCommand(i, command, text, &changed);
        if (result.empty())
            return;
        DeviceState& dev = devices[i];
        if (changed) {
            followAddress(dev);
            reconcile(i, false);
        }
        issueChallenge(dev, nowMs());
        const std::string reply = searchResultXml(dev, command, result);
        const std::string source = dev.loopback;
        lock.unlock();
        sendFrom(source, reply, from);
    }

    // A new data-port connection: its session and the hello.
    void startData(Conn& c)
    {
        std::lock_guard<std::mutex> lock(mutex);
        const DataKnobs k = dataSettings.knobsOf(c.device);
        c.data = std::make_unique<DataSession>(++dataConnections);
        sockaddr_in peer{};
        socklen_t length = sizeof peer;
        char text[INET_ADDRSTRLEN] = {};
        if (getpeername(c.fd.get(), reinterpret_cast<sockaddr*>(&peer), &length) == 0)
            inet_ntop(AF_INET, &peer.sin_addr, text, sizeof text);
        if (!k.onlyFrom.empty() && k.onlyFrom != text)
            c.closeAfterWrite = true;
        else
            c.out = DataSession::greeting(dataSettings.profile(devices[c.device]), k);
    }

    LiveCodec codecOf(int device) const
    {
        LiveCodec codec = LiveCodec::H264;
        if (!opt.codecs.empty())
            parseLiveCodec(opt.codecs[static_cast<size_t>(opt.firstNumber + device) % opt.codecs.size()],
                           &codec);
        return codec;
    }

    // Loop thread, under mutex: the live-stream commands of a data connection (stream 1 only).
    void serveLive(uint64_t id, Conn& c, const DataCommand& command)
    {
        constexpr uint32_t kOpen = 0x201;
        constexpr uint32_t kClose = 0x202;
        constexpr uint32_t kKeyFrame = 0x203;
        const bool stream1 = command.body.size() >= 2 && command.body[0] == 0 && command.body[1] == 1;
        if (command.code == kOpen && stream1 && !c.live)
            startLive(id, c);
        else if (command.code == kClose && stream1)
            c.live.reset();
        else if (command.code == kKeyFrame && c.live)
            c.live->sender->requestKeyFrame();
    }

    // Under mutex: the live-video knobs of device i.
    LiveVideoKnobs liveKnobsOf(int i) const
    {
        const auto it = liveKnobs.find(i);
        return it == liveKnobs.end() ? opt.video : it->second;
    }

    // Under mutex. The sender encodes on its own thread; `deliver` runs on the loop with each
    // packet and the run's generation.
    std::unique_ptr<LiveRun> makeLive(int device, LiveCodec codec, const LiveVideoKnobs& k,
                                      const HelloProfile& profile,
                                      std::function<void(uint64_t generation, const LivePacket& p)> deliver)
    {
        auto run = std::make_unique<LiveRun>();
        run->generation = ++liveGeneration;
        LiveSender::Sink sink = [this, deliver = std::move(deliver),
                                 generation = run->generation](LivePacket p) {
            post([deliver, generation, p = std::move(p)] { deliver(generation, p); });
        };
        run->sender = std::make_unique<LiveSender>(codec, k, profile, std::move(sink));
        run->running = &liveRunning[static_cast<size_t>(device)];
        run->running->fetch_add(1);
        run->sender->start();
        return run;
    }

    void startLive(uint64_t id, Conn& c)
    {
        const int device = c.device;
        c.live = makeLive(device, codecOf(device), liveKnobsOf(device), dataSettings.profile(devices[device]),
                          [this, id, device](uint64_t generation, const LivePacket& p) {
                              sendLive(id, device, generation, p);
                          });
    }

    // Loop thread: one packet of a sender, dropped when its connection or sender is gone, or
    // while the reader lets more than kLiveBacklog bytes pile up.
    void sendLive(uint64_t id, int device, uint64_t generation, const LivePacket& p)
    {
        constexpr size_t kLiveBacklog = 8u << 20;
        const auto it = handlers.find(id);
        if (it == handlers.end() || !it->second.conn || !it->second.conn->live
            || it->second.conn->live->generation != generation)
            return;
        Conn& c = *it->second.conn;
        if (c.out.size() > kLiveBacklog)
            return;
        DataKnobs k;
        bool stalled = false;
        std::optional<uint32_t> endStatus;
        {
            std::lock_guard<std::mutex> lock(mutex);
            k = dataSettings.knobsOf(device);
            stalled = knobs[static_cast<size_t>(device)].liveStalled;
            endStatus = knobs[static_cast<size_t>(device)].liveEndStatus;
        }
        if (endStatus) {
            if (c.live->ended)
                return; // the stream has ended: nothing more
            c.live->ended = true;
            c.out += c.data->frame(streamStatusPacket(*endStatus), k);
        } else if (stalled) {
            c.out += c.data->frame(std::string(), k); // an empty packet: a keep-alive
        } else {
            c.out += c.data->frame(p.packet, k);
            if (p.video)
                liveLog.record(device, p.number, steadyMicros());
        }
        if (!flushConn(id, c))
            removeHandler(id);
    }

    // Answers the whole packets read so far; false when the connection is to close.
    bool serveData(uint64_t id, Conn& c)
    {
        std::lock_guard<std::mutex> lock(mutex);
        DeviceState& dev = devices[c.device];
        const DataDevice facts{dev.user,
                               dev.password,
                               dev.passwordMd5,
                               dev.mac,
                               dev.softwareVer,
                               dev.build,
                               knobs[c.device].wrongPassword};
        std::vector<DataCommand> commands;
        const bool keep = c.data->feed(c.in, c.out, commands, facts, dataSettings.profile(dev),
                                       dataSettings.knobsOf(c.device));
        learnPassword(dev, c.data->takeLearntPassword());
        for (const DataCommand& command : commands) {
            addJournal(journalEntryOf(c.device, command));
            serveLive(id, c, command);
            if (!serveFirmware(id, c, command))
                return false;
        }
        for (LaterAnswers& later : c.data->takeLater())
            answerLater(id, c.device, std::move(later.packets), later.delayMs);
        return keep;
    }

    // Answers the whole RTSP requests read so far (the replies wait in the session); false when
    // the connection is to close.
    bool serveRtsp(uint64_t id, Conn& c)
    {
        std::lock_guard<std::mutex> lock(mutex);
        const DeviceState& dev = devices[c.device];
        std::string& nonce = rtspNonces[c.device];
        if (nonce.empty())
            nonce = md5Hex(std::to_string(rng()) + ":" + std::to_string(rng()));
        const RtspDevice facts{dev.user, knobs[c.device].wrongPassword ? std::string() : dev.password, nonce,
                               dev.loopback};
        RtspRequest request;
        std::vector<RtspInterleaved> frames;
        const auto journalFrames = [&] {
            for (RtspInterleaved& f : frames)
                addJournal({c.device,
                            "rtsp",
                            "RTP",
                            "channel " + std::to_string(f.channel),
                            {},
                            std::move(f.packet)});
            frames.clear();
        };
        for (ParseResult r; (r = parseRtspRequest(c.in, request, &frames)) != ParseResult::Incomplete;) {
            journalFrames();
            if (r == ParseResult::Bad) {
                c.in.clear();
                c.out += "RTSP/1.0 400 Bad Request\r\n\r\n";
                c.closeAfterWrite = true;
                return true;
            }
            addJournal({c.device, "rtsp", request.method, request.url, request.headers, request.body});
            c.rtsp->answer(request, facts, rtspKnobsOf(c.device));
            if (!c.rtsp->playing())
                c.live.reset();
            else if (!c.live)
                startRtspLive(id, c);
        }
        journalFrames();
        return true;
    }

    // Under mutex.
    RtspKnobs rtspKnobsOf(int i) const
    {
        const auto it = rtspKnobs.find(i);
        return it == rtspKnobs.end() ? RtspKnobs{} : it->second;
    }

    // Under mutex: the device's pattern as H.264, whatever its data port's codec.
    void startRtspLive(uint64_t id, Conn& c)
    {
        LiveVideoKnobs k = liveKnobsOf(c.device);
        k.audio = false; // the session makes its own audio frames
        c.live = makeLive(c.device, LiveCodec::H264, k, HelloProfile{},
                          [this, id, fps = k.fps](uint64_t generation, const LivePacket& p) {
                              sendRtspLive(id, generation, fps, p);
                          });
    }

    // Loop thread: one encoded frame into an RTSP connection (dropped as sendLive drops them).
    void sendRtspLive(uint64_t id, uint64_t generation, int fps, const LivePacket& p)
    {
        constexpr size_t kLiveBacklog = 8u << 20;
        constexpr size_t kFrameHead = 16 + 40; // command header and frame information
        const auto it = handlers.find(id);
        if (it == handlers.end() || !it->second.conn || !it->second.conn->live
            || it->second.conn->live->generation != generation || !p.video || p.packet.size() < kFrameHead)
            return;
        Conn& c = *it->second.conn;
        if (c.out.size() > kLiveBacklog)
            return;
        RtspKnobs k;
        bool stalled = false;
        {
            std::lock_guard<std::mutex> lock(mutex);
            k = rtspKnobsOf(c.device);
            stalled = knobs[static_cast<size_t>(c.device)].rtspStalled;
        }
        if (stalled)
            c.rtsp->sendReport(p.number, fps);
        else
            c.rtsp->sendFrame(p.packet.substr(kFrameHead), p.number, fps, k);
        if (!pumpRtsp(id, c))
            removeHandler(id);
    }

    // Writes an RTSP connection's ready output; split replies' later pieces follow on a timer.
    // False when the connection is to close.
    bool pumpRtsp(uint64_t id, Conn& c)
    {
        int pauseMs = kRtspPauseMs;
        int limit = -1;
        {
            std::lock_guard<std::mutex> lock(mutex);
            const RtspKnobs& k = rtspKnobsOf(c.device);
            pauseMs = k.splitPauseMs > 0 ? k.splitPauseMs : kRtspPauseMs;
            limit = k.closeAfterPackets;
        }
        c.out += c.rtsp->takeReady();
        if (c.rtsp->piecesWaiting() && !c.pacing) {
            c.pacing = true;
            timers.emplace(nowMs() + pauseMs, [this, id] {
                const auto it = handlers.find(id);
                if (it == handlers.end())
                    return;
                Conn& late = *it->second.conn;
                late.pacing = false;
                late.rtsp->releasePiece();
                if (!pumpRtsp(id, late))
                    removeHandler(id);
            });
        }
        if (limit >= 0 && c.rtsp->packetsSent() >= limit) {
            c.live.reset();
            c.closeAfterWrite = true;
        }
        return flushConn(id, c);
    }

    // Loop thread, under mutex: the upgrade commands of a data connection (FirmwareUpgrade.h).
    // False when the connection is to close.
    bool serveFirmware(uint64_t id, Conn& c, const DataCommand& command)
    {
        constexpr uint32_t kLogin = 0x101;
        constexpr size_t kCameraLogin = 116;
        constexpr size_t kRecorderLogin = 120;
        constexpr size_t kLoginFlags = 111;
        if (command.code == kLogin) {
            c.firmware.recorder = command.body.size() == kRecorderLogin;
            c.firmware.loginFlag =
                command.body.size() == kCameraLogin && (command.body[kLoginFlags] & 1) != 0;
            return true;
        }
        const DataKnobs k = dataSettings.knobsOf(c.device);
        if (!FirmwareFlow::isUpgradeCommand(command.code) || k.answers.count(command.code) != 0)
            return true;
        const FirmwareStep step = firmware[c.device].onCommand(command, c.firmware, k);
        if (!step.md5.empty())
            addJournal({c.device, "firmware", "md5", "", {}, step.md5});
        for (const std::string& packet : step.now)
            c.out += c.data->frame(packet, k);
        if (!step.later.empty())
            answerLater(id, c.device, step.later, step.delayMs);
        if (step.rebootSeconds > 0)
            scheduleFirmwareReboot(c.device, step.later.empty() ? 0 : step.delayMs, step);
        return !step.drop;
    }

    // Loop thread: packets into one data connection `delayMs` from now, if it is still open.
    void answerLater(uint64_t id, int device, std::vector<std::string> packets, int delayMs)
    {
        timers.emplace(nowMs() + delayMs, [this, id, device, packets = std::move(packets)] {
            const auto it = handlers.find(id);
            if (it == handlers.end() || !it->second.conn || !it->second.conn->data)
                return;
            Conn& c = *it->second.conn;
            {
                std::lock_guard<std::mutex> lock(mutex);
                const DataKnobs k = dataSettings.knobsOf(device);
                for (const std::string& packet : packets)
                    c.out += c.data->frame(packet, k);
            }
            if (!flushConn(id, c))
                removeHandler(id);
        });
    }

    // The reboot that ends an upgrade step, a moment after its last answer left (never while a
    // connection is being served: the reboot closes them) and after the flash time.
    void scheduleFirmwareReboot(int i, int afterMs, const FirmwareStep& step)
    {
        constexpr int kAnswerGapMs = 200;
        timers.emplace(nowMs() + afterMs + kAnswerGapMs + std::max(step.flashMs, 0), [this, i, step] {
            std::lock_guard<std::mutex> lock(mutex);
            rebootLocked(i, step.rebootSeconds, RebootForm::Refusing, [this, i, step] {
                firmware[i].setUpgradeMode(step.intoUpgradeMode);
                if (step.newVersionKind >= 0)
                    upgradeVersion(devices[i], step.newVersionKind);
            });
        });
    }

    static void upgradeVersion(DeviceState& d, int kind)
    {
        switch (kind) {
        case 1: d.kernelVer = upgradedVersion(d.kernelVer); break;
        case 2: d.hardwareVer = upgradedVersion(d.hardwareVer); break;
        default: {
            const std::string before = d.softwareVer;
            d.softwareVer = upgradedVersion(d.softwareVer);
            followVersion(d, before, d.versionFlag);
            ++d.build;
            break;
        }
        }
    }

    // Loop thread, under mutex: device i away for that long in the given form, then back with a
    // new boot time after `onBack` changed it (unless it was rebooted again meanwhile).
    void rebootLocked(int i, int seconds, RebootForm form, std::function<void()> onBack = {})
    {
        const int64_t until = nowMs() + static_cast<int64_t>(seconds) * 1000;
        knobs[i].rebootUntilMs = until;
        knobs[i].rebootSilent = form == RebootForm::Silent;
        reconcile(i, true);
        timers.emplace(until, [this, i, until, onBack = std::move(onBack)] {
            std::lock_guard<std::mutex> lock(mutex);
            if (knobs[i].rebootUntilMs != until)
                return; // rebooted again meanwhile
            devices[i].bootTime = std::time(nullptr);
            if (onBack)
                onBack();
            reconcile(i, false);
        });
    }

    void onAccept(const Handler& l)
    {
        for (int burst = 0; burst < 64; ++burst) {
            UniqueFd fd(accept4(l.fd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC));
            if (!fd)
                return;
            int on = 1;
            setsockopt(fd.get(), IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
            auto c = std::make_unique<Conn>();
            c->device = l.device;
            c->service = l.service;
            if ((l.service == Service::Http || l.service == Service::Https) && httpAccepted)
                httpAccepted[static_cast<size_t>(l.device)].fetch_add(1);
            if (l.service == Service::Https && !(c->ssl = makeServerConnection(ssl.get(), fd.get())))
                continue; // closes the socket
            c->fd = std::move(fd);
            if (l.service == Service::Data)
                startData(*c);
            if (l.service == Service::Rtsp)
                c->rtsp = std::make_unique<RtspSession>(std::to_string(rng() % 90000000 + 10000000),
                                                        static_cast<uint32_t>(rng()));
            const int raw = c->fd.get();
            const uint32_t out = c->out.empty() && !c->closeAfterWrite ? 0u : static_cast<uint32_t>(EPOLLOUT);
            add(Handler{Kind::Conn, raw, l.device, l.service, std::move(c)}, EPOLLIN | EPOLLRDHUP | out);
        }
    }

    // Reads what the TLS layer has; false when the connection is finished.
    static bool readTls(Conn& c, char* buf, int size)
    {
        if (!c.handshakeDone) {
            const int r = SSL_do_handshake(c.ssl.get());
            if (r != 1) {
                const int e = SSL_get_error(c.ssl.get(), r);
                ERR_clear_error();
                return e == SSL_ERROR_WANT_READ || e == SSL_ERROR_WANT_WRITE;
            }
            c.handshakeDone = true;
        }
        for (;;) {
            const int n = SSL_read(c.ssl.get(), buf, size);
            if (n <= 0) {
                const int e = SSL_get_error(c.ssl.get(), n);
                ERR_clear_error();
                return e == SSL_ERROR_WANT_READ || e == SSL_ERROR_WANT_WRITE;
            }
            c.in.append(buf, static_cast<size_t>(n));
            if (c.service == Service::Data)
                c.in.clear();
        }
    }

    // Reads what is there; false when the connection is finished.
    static bool readConn(Conn& c)
    {
        char buf[16384];
        if (c.ssl)
            return readTls(c, buf, sizeof buf);
        for (;;) {
            const ssize_t n = recv(c.fd.get(), buf, sizeof buf, MSG_DONTWAIT);
            if (n == 0) {
                // Bytes that came with the end of stream (a last command, then close) are still served.
                c.peerClosed = true;
                return !c.in.empty();
            }
            if (n < 0)
                return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR;
            c.in.append(buf, static_cast<size_t>(n));
        }
    }

    // Sends some of the pending output: the bytes taken, 0 when the socket is full, -1 on failure.
    static ssize_t writeSome(Conn& c)
    {
        if (c.ssl) {
            const int r = SSL_write(c.ssl.get(), c.out.data(), static_cast<int>(c.out.size()));
            if (r > 0)
                return r;
            const int e = SSL_get_error(c.ssl.get(), r);
            ERR_clear_error();
            return e == SSL_ERROR_WANT_WRITE || e == SSL_ERROR_WANT_READ ? 0 : -1;
        }
        const ssize_t n = send(c.fd.get(), c.out.data(), c.out.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n < 0)
            return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR ? 0 : -1;
        return n;
    }

    // Writes what is pending; false when the connection failed or is done.
    bool flushConn(uint64_t id, Conn& c)
    {
        while (!c.out.empty()) {
            const ssize_t n = writeSome(c);
            if (n < 0)
                return false;
            if (n == 0)
                break;
            c.out.erase(0, static_cast<size_t>(n));
        }
        watch(id, c, !c.out.empty());
        return !(c.out.empty() && c.closeAfterWrite);
    }

    void watch(uint64_t id, const Conn& c, bool writable)
    {
        epoll_event ev{};
        ev.events = EPOLLIN | EPOLLRDHUP | (writable ? static_cast<uint32_t>(EPOLLOUT) : 0u);
        ev.data.u64 = id;
        epoll_ctl(epfd.get(), EPOLL_CTL_MOD, c.fd.get(), &ev);
    }

    // A data connection's output as the hostile-timing knobs pace it: all at once; one byte
    // every trickleMs; or, instead of answers, the flood for as long as the socket takes it.
    bool flushData(uint64_t id, Conn& c)
    {
        DataKnobs k;
        {
            std::lock_guard<std::mutex> lock(mutex);
            k = dataSettings.knobsOf(c.device);
        }
        if (!c.data || !c.data->hostile(k) || (k.flood == DataFlood::None && k.trickleMs == 0))
            return flushConn(id, c);
        if (k.flood == DataFlood::None)
            return trickle(id, c, k.trickleMs);
        constexpr int kFloodRounds = 16; // then back to the loop, which calls again while writable
        if (!flushConn(id, c))
            return false;
        for (int round = 0; round < kFloodRounds && c.out.empty(); ++round) {
            c.out = c.data->floodBatch(k);
            if (!flushConn(id, c))
                return false;
        }
        if (c.out.empty())
            c.out = c.data->floodBatch(k);
        watch(id, c, true);
        return true;
    }

    // Writes the first pending byte; a timer writes the next one.
    bool trickle(uint64_t id, Conn& c, uint32_t everyMs)
    {
        watch(id, c, false);
        if (c.trickling || c.out.empty())
            return true;
        const ssize_t n = send(c.fd.get(), c.out.data(), 1, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)
            return false;
        if (n > 0)
            c.out.erase(0, 1);
        c.trickling = true;
        timers.emplace(nowMs() + everyMs, [this, id] {
            const auto it = handlers.find(id);
            if (it == handlers.end())
                return;
            it->second.conn->trickling = false;
            if (!flushData(id, *it->second.conn))
                removeHandler(id);
        });
        return true;
    }

    // A client that waits for "100 Continue" before its body gets it once the head is in.
    void maybeContinue(Conn& c)
    {
        if (c.continueSent)
            return;
        const size_t end = c.in.find("\r\n\r\n");
        if (end == std::string::npos)
            return;
        const std::string head = zyn::platform::asciiLowerCopy(std::string_view(c.in).substr(0, end + 2));
        if (head.find("\r\nexpect: 100-continue\r\n") == std::string::npos)
            return;
        {
            std::lock_guard<std::mutex> lock(mutex);
            if (knobs[c.device].hang)
                return;
        }
        c.out += "HTTP/1.1 100 Continue\r\n\r\n";
        c.continueSent = true;
    }

    // The reply of one request, as the device's knobs shape it.
    struct Answer
    {
        bool hang = false;
        std::string wire;
        int slowMs = 0;
    };

    Answer answerRequest(const Conn& c, const HttpRequest& req, bool keepAlive)
    {
        Answer a;
        bool moved = false;
        {
            std::lock_guard<std::mutex> lock(mutex);
            addJournal({c.device, serviceName(c.service), req.method, req.path, req.headers, req.body});
            Knobs& k = knobs[c.device];
            if (k.hang) {
                a.hang = true;
                return a;
            }
            HttpOutcome out = handleHttp(devices[c.device], k, req, auth);
            a.hang = out.noReply;
            a.wire = serializeResponse(out.response, keepAlive);
            a.slowMs = k.slowMs;
            if (req.path == "FormatSdCard" && out.response.status != 401)
                a.slowMs += k.formatSdCardDelayMs;
            if (out.networkChanged) {
                followAddress(devices[c.device]);
                moved = true;
            }
        }
        if (moved)
            post([this, dev = c.device] {
                std::lock_guard<std::mutex> lock(mutex);
                reconcile(dev, false);
            });
        return a;
    }

    // A slow device's reply goes out later; the connection reads no further request until then.
    void replyLater(uint64_t id, Conn& c, std::string wire, int delayMs)
    {
        c.waitingReply = true;
        timers.emplace(nowMs() + delayMs, [this, id, wire = std::move(wire)] {
            auto it = handlers.find(id);
            if (it == handlers.end())
                return;
            Conn& late = *it->second.conn;
            late.waitingReply = false;
            late.out += wire;
            if (!serveRequests(id, late) || !flushConn(id, late))
                removeHandler(id);
        });
    }

    // Answers complete requests in the input buffer; false when the connection is to close.
    bool serveRequests(uint64_t id, Conn& c)
    {
        if (c.hung)
            c.in.clear();
        while (!c.hung && !c.waitingReply) {
            HttpRequest req;
            const ParseResult r = parseRequest(c.in, req);
            if (r == ParseResult::Incomplete) {
                maybeContinue(c);
                break;
            }
            c.continueSent = false;
            if (r == ParseResult::Bad) {
                HttpResponse bad;
                bad.status = 400;
                c.out += serializeResponse(bad, false);
                c.closeAfterWrite = true;
                break;
            }
            const bool keepAlive = req.header("Connection") != "close" && req.version != "HTTP/1.0";
            Answer a = answerRequest(c, req, keepAlive);
            if (a.hang) {
                c.hung = true;
                break;
            }
            if (!keepAlive)
                c.closeAfterWrite = true;
            if (a.slowMs > 0) {
                replyLater(id, c, std::move(a.wire), a.slowMs);
                break;
            }
            c.out += a.wire;
            if (c.closeAfterWrite)
                break;
        }
        return true;
    }

    void onConnEvent(uint64_t id, uint32_t events)
    {
        Conn& c = *handlers[id].conn;
        bool alive = true;
        if (events & (EPOLLIN | EPOLLRDHUP | EPOLLHUP | EPOLLERR))
            alive = readConn(c);
        if (alive && c.service == Service::Rtsp)
            alive = serveRtsp(id, c) && pumpRtsp(id, c);
        else if (alive && c.service != Service::Data)
            alive = serveRequests(id, c);
        if (alive && c.service == Service::Data)
            alive = serveData(id, c) && flushData(id, c);
        else if (alive && (!c.out.empty() || c.closeAfterWrite))
            alive = flushConn(id, c);
        if (alive && (c.peerClosed || (events & (EPOLLHUP | EPOLLERR))))
            alive = false;
        if (!alive)
            removeHandler(id);
    }

    void runTimers()
    {
        const int64_t now = nowMs();
        while (!timers.empty() && timers.begin()->first <= now) {
            auto f = std::move(timers.begin()->second);
            timers.erase(timers.begin());
            f();
        }
    }

    void runPosted()
    {
        uint64_t v;
        [[maybe_unused]] ssize_t r = ::read(wakeFd.get(), &v, sizeof v);
        std::vector<std::function<void()>> jobs;
        {
            std::lock_guard<std::mutex> lock(postMutex);
            jobs.swap(posted);
        }
        for (auto& job : jobs)
            job();
    }

    void dispatch(const epoll_event& event)
    {
        const uint64_t id = event.data.u64;
        auto it = handlers.find(id);
        if (it == handlers.end())
            return;
        switch (it->second.kind) {
        case Kind::Wake: runPosted(); break;
        case Kind::Group: onGroupDatagram(); break;
        case Kind::Listener: onAccept(it->second); break;
        case Kind::Conn: onConnEvent(id, event.events); break;
        }
    }

    void loop()
    {
        epoll_event events[256];
        while (!stop) {
            int timeout = 1000;
            if (!timers.empty())
                timeout = static_cast<int>(std::clamp<int64_t>(timers.begin()->first - nowMs(), 0, 1000));
            const int n = epoll_wait(epfd.get(), events, 256, timeout);
            for (int e = 0; e < n && !stop; ++e)
                dispatch(events[e]);
            runTimers();
        }
    }

    // Hundreds of devices need thousands of descriptors: the soft limit is raised to the hard one.
    static void raiseFileLimit()
    {
        rlimit lim{};
        if (getrlimit(RLIMIT_NOFILE, &lim) == 0 && lim.rlim_cur < lim.rlim_max) {
            lim.rlim_cur = lim.rlim_max;
            setrlimit(RLIMIT_NOFILE, &lim);
        }
    }

    // The devices as the options describe them; false with a reason.
    bool makeDevices(std::string* error)
    {
        const std::time_t boot = std::time(nullptr);
        for (int i = 0; i < opt.count; ++i) {
            DeviceState dev;
            dev.index = i;
            const int n = opt.firstNumber + i; // its number in the whole fleet
            const uint32_t m = opt.firstMac + static_cast<uint32_t>(n);
            char mac[18];
            std::snprintf(mac, sizeof mac, "02:5A:00:%02X:%02X:%02X", (m >> 16) & 255, (m >> 8) & 255,
                          m & 255);
            dev.mac = mac;
            dev.type = opt.types[static_cast<size_t>(n) % opt.types.size()];
            dev.model = modelFor(dev.type, modelNumber(opt.types, opt.modelGroup, n));
            dev.softwareVer = opt.versions[static_cast<size_t>(n) % opt.versions.size()];
            dev.versionFlag = versionFlagOf(dev.softwareVer);
            dev.factoryAddress = loopbackAddressAt(opt.base, static_cast<uint32_t>(n));
            if (dev.factoryAddress.empty()) {
                *error = "device " + std::to_string(n) + " would lie outside 127.0.0.0/8";
                return false;
            }
            dev.factoryHttpPort = shifted(opt.httpPort, opt.highPorts);
            dev.factoryDataPort = shifted(opt.dataPort, opt.highPorts);
            dev.httpsPort = shifted(opt.httpsPort, opt.highPorts);
            dev.bootTime = boot;
            factoryReset(dev);
            dev.user = opt.user;
            dev.activated = opt.activatedCycle.empty()
                                ? opt.activated
                                : opt.activatedCycle[static_cast<size_t>(n) % opt.activatedCycle.size()];
            dev.password = dev.activated ? opt.password : "";
            rememberPassword(dev, opt.password); // the password an activation gives it as a digest
            if (std::find(opt.domes.begin(), opt.domes.end(), n) != opt.domes.end())
                dev.manufacturer = kRtspManufacturer;
            devices.push_back(dev);
            Knobs k;
            k.basicOnly = opt.basicOnly;
            knobs.push_back(k);
        }
        return true;
    }

    // The sockets every device shares for the search group and its replies; false with a reason.
    bool openGroup(std::string* error)
    {
        groupFd.reset(socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
        int on = 1;
        setsockopt(groupFd.get(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        int size = 4 * 1024 * 1024;
        setsockopt(groupFd.get(), SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
        sockaddr_in g{};
        g.sin_family = AF_INET;
        g.sin_port = htons(opt.searchPort);
        if (inet_pton(AF_INET, opt.group.c_str(), &g.sin_addr) != 1
            || bind(groupFd.get(), reinterpret_cast<sockaddr*>(&g), sizeof g) != 0) {
            *error = "cannot bind the search group " + opt.group + ":" + std::to_string(opt.searchPort) + ": "
                     + std::strerror(errno);
            return false;
        }
        for (const std::string& name : opt.joinInterfaces) {
            ip_mreqn mreq{};
            mreq.imr_multiaddr = g.sin_addr;
            mreq.imr_ifindex = static_cast<int>(if_nametoindex(name.c_str()));
            if (mreq.imr_ifindex == 0
                || setsockopt(groupFd.get(), IPPROTO_IP, IP_ADD_MEMBERSHIP, &mreq, sizeof mreq) != 0) {
                *error = "cannot join the search group on " + name + ": " + std::strerror(errno);
                return false;
            }
        }
        add(Handler{Kind::Group, groupFd.get(), -1, Service::Http, nullptr}, EPOLLIN);
        std::string err;
        replyFd = listenOn("0.0.0.0", 0, SOCK_DGRAM, 0, &err);
        if (!replyFd) {
            *error = "cannot open the search reply socket: " + err;
            return false;
        }
        setsockopt(replyFd.get(), SOL_SOCKET, SO_SNDBUF, &size, sizeof size); // a burst of thousands
        return true;
    }

    // Opens everything. The devices are made on the first start only: a fleet started again
    // after stop() keeps its devices, their state and their knobs.
    bool setup(std::string* error)
    {
        raiseFileLimit();
        if (opt.password.empty())
            opt.password = randomFleetPassword();
        if (opt.types.empty())
            opt.types = {"Zyn_IPC"};
        if (opt.versions.empty())
            opt.versions = {"5.2.0"};
        if (opt.https && !ssl && !(ssl = makeServerContext(&certPem))) {
            *error = "cannot make the TLS certificate";
            return false;
        }
        {
            std::lock_guard<std::mutex> lock(mutex);
            if (devices.empty() && !makeDevices(error)) {
                devices.clear();
                knobs.clear();
                return false;
            }
        }
        socks.clear();
        socks.resize(devices.size());
        epfd.reset(epoll_create1(EPOLL_CLOEXEC));
        wakeFd.reset(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC));
        add(Handler{Kind::Wake, wakeFd.get(), -1, Service::Http, nullptr}, EPOLLIN);
        if (!openGroup(error))
            return false;
        // Every device serves, or the start fails: a fleet missing some never looks complete.
        std::lock_guard<std::mutex> lock(mutex);
        for (int i = 0; i < static_cast<int>(devices.size()); ++i) {
            std::string failure;
            reconcile(i, false, &failure);
            if (!failure.empty()) {
                *error = failure;
                return false;
            }
        }
        return true;
    }

    // Closes every socket; the devices and the TLS certificate stay for a later start.
    void teardown()
    {
        handlers.clear(); // connections close with their entries
        socks.clear(); // listeners and the devices' own sockets
        groupFd.reset();
        replyFd.reset();
        wakeFd.reset();
        epfd.reset();
        timers.clear();
        lastSeq.clear();
    }
};

Fleet::Fleet(FleetOptions options) : d(std::make_unique<Impl>())
{
    d->opt = std::move(options);
    d->dataSettings.defaults = d->opt.dataKnobs;
    d->httpAccepted =
        std::make_unique<std::atomic<uint64_t>[]>(static_cast<size_t>(std::max(0, d->opt.count)));
    d->liveRunning = std::make_unique<std::atomic<int>[]>(static_cast<size_t>(std::max(0, d->opt.count)));
    d->auth.setNonceLifetime(d->opt.nonceLifetimeSeconds);
}

Fleet::~Fleet()
{
    stop();
}

bool Fleet::start(std::string* error)
{
    std::string local;
    if (d->started)
        return true;
    if (!d->setup(error ? error : &local)) {
        d->teardown();
        return false;
    }
    d->started = true;
    d->stop = false;
    d->thread = std::thread([this] { d->loop(); });
    return true;
}

void Fleet::stop()
{
    if (!d->started)
        return;
    d->stop = true;
    d->post([] {});
    d->thread.join();
    d->teardown();
    d->started = false;
}

const FleetOptions& Fleet::options() const
{
    return d->opt;
}

int Fleet::count() const
{
    std::lock_guard<std::mutex> lock(d->mutex);
    return static_cast<int>(d->devices.size());
}

DeviceState Fleet::device(int index) const
{
    std::lock_guard<std::mutex> lock(d->mutex);
    return d->devices.at(static_cast<size_t>(index));
}

int Fleet::indexOfMac(const std::string& mac) const
{
    std::lock_guard<std::mutex> lock(d->mutex);
    for (size_t i = 0; i < d->devices.size(); ++i)
        if (strcasecmp(d->devices[i].mac.c_str(), mac.c_str()) == 0)
            return static_cast<int>(i);
    return -1;
}

void Fleet::modify(int index, const std::function<void(DeviceState&)>& change)
{
    {
        std::lock_guard<std::mutex> lock(d->mutex);
        DeviceState& dev = d->devices.at(static_cast<size_t>(index));
        const std::string versionBefore = dev.softwareVer;
        const int flagBefore = dev.versionFlag;
        change(dev);
        followVersion(dev, versionBefore, flagBefore);
        d->followAddress(dev);
    }
    d->postAndWait([this, index] {
        std::lock_guard<std::mutex> lock(d->mutex);
        d->reconcile(index, false);
    });
}

uint16_t Fleet::rtspPortOf(int index) const
{
    std::lock_guard<std::mutex> lock(d->mutex);
    return d->rtspPortOf(d->devices.at(static_cast<size_t>(index)));
}

void Fleet::changeKnobs(int index, const std::function<void(Knobs&)>& change)
{
    std::lock_guard<std::mutex> lock(d->mutex);
    change(d->knobs.at(static_cast<size_t>(index)));
}

void Fleet::setHang(int index, bool on)
{
    std::lock_guard<std::mutex> lock(d->mutex);
    d->knobs.at(static_cast<size_t>(index)).hang = on;
}

void Fleet::setRefuse(int index, bool on)
{
    {
        std::lock_guard<std::mutex> lock(d->mutex);
        d->knobs.at(static_cast<size_t>(index)).refuse = on;
    }
    d->postAndWait([this, index, on] {
        std::lock_guard<std::mutex> lock(d->mutex);
        d->reconcile(index, on);
    });
}

void Fleet::setOffline(int index, bool on)
{
    {
        std::lock_guard<std::mutex> lock(d->mutex);
        d->knobs.at(static_cast<size_t>(index)).offline = on;
    }
    d->postAndWait([this, index, on] {
        std::lock_guard<std::mutex> lock(d->mutex);
        d->reconcile(index, on);
    });
}

void Fleet::setSearchPaused(int index, bool on)
{
    std::lock_guard<std::mutex> lock(d->mutex);
    d->knobs.at(static_cast<size_t>(index)).searchPaused = on;
}

void Fleet::reboot(int index, int seconds, RebootForm form)
{
    const int64_t until = nowMs() + static_cast<int64_t>(seconds) * 1000;
    {
        std::lock_guard<std::mutex> lock(d->mutex);
        d->knobs.at(static_cast<size_t>(index)).rebootUntilMs = until;
        d->knobs.at(static_cast<size_t>(index)).rebootSilent = form == RebootForm::Silent;
    }
    d->postAndWait([this, index, seconds, form] {
        std::lock_guard<std::mutex> lock(d->mutex);
        d->rebootLocked(index, seconds, form);
    });
}

bool Fleet::rebooting(int index) const
{
    std::lock_guard<std::mutex> lock(d->mutex);
    return d->knobs.at(static_cast<size_t>(index)).rebootUntilMs > nowMs();
}

void Fleet::setNotFound(int index, const std::string& api, bool on)
{
    std::lock_guard<std::mutex> lock(d->mutex);
    auto& set = d->knobs.at(static_cast<size_t>(index)).notFound;
    if (on)
        set.insert(api);
    else
        set.erase(api);
}

void Fleet::setWrongPassword(int index, bool on)
{
    std::lock_guard<std::mutex> lock(d->mutex);
    d->knobs.at(static_cast<size_t>(index)).wrongPassword = on;
}

void Fleet::setSlow(int index, int milliseconds)
{
    std::lock_guard<std::mutex> lock(d->mutex);
    d->knobs.at(static_cast<size_t>(index)).slowMs = std::max(0, milliseconds);
}

void Fleet::setBasicOnly(int index, bool on)
{
    std::lock_guard<std::mutex> lock(d->mutex);
    d->knobs.at(static_cast<size_t>(index)).basicOnly = on;
}

void Fleet::setHelloProfile(int index, const HelloProfile& profile)
{
    std::lock_guard<std::mutex> lock(d->mutex);
    d->dataSettings.profiles[index] = profile;
}

HelloProfile Fleet::helloProfile(int index) const
{
    std::lock_guard<std::mutex> lock(d->mutex);
    return d->dataSettings.profile(d->devices.at(static_cast<size_t>(index)));
}

void Fleet::setDataKnobs(int index, const DataKnobs& knobs)
{
    std::lock_guard<std::mutex> lock(d->mutex);
    d->dataSettings.knobs[index] = knobs;
}

void Fleet::closeDataConnections(int index)
{
    d->post([this, index] { d->dropConnections(index, true); });
}

void Fleet::injectDataPacket(int index, const std::string& packet)
{
    d->post([this, index, packet] { d->injectData(index, packet); });
}

void Fleet::setApiOverride(int index, const std::string& api, int status, std::optional<std::string> body)
{
    std::lock_guard<std::mutex> lock(d->mutex);
    d->knobs.at(static_cast<size_t>(index)).overrides[api] = ApiOverride{status, std::move(body)};
}

void Fleet::clearApiOverride(int index, const std::string& api)
{
    std::lock_guard<std::mutex> lock(d->mutex);
    d->knobs.at(static_cast<size_t>(index)).overrides.erase(api);
}

void Fleet::setSdUninitReads(int index, int count)
{
    std::lock_guard<std::mutex> lock(d->mutex);
    d->knobs.at(static_cast<size_t>(index)).sdUninitReads = std::max(0, count);
}

void Fleet::setSdFormatScript(int index, int doneAfterMs, std::optional<std::string> progress)
{
    std::lock_guard<std::mutex> lock(d->mutex);
    Knobs& k = d->knobs.at(static_cast<size_t>(index));
    k.sdFormatMs = std::max(0, doneAfterMs);
    k.sdFormatProgress = std::move(progress);
}

void Fleet::setFormatSdCardDelay(int index, int milliseconds)
{
    std::lock_guard<std::mutex> lock(d->mutex);
    d->knobs.at(static_cast<size_t>(index)).formatSdCardDelayMs = std::max(0, milliseconds);
}

std::vector<JournalEntry> Fleet::journal() const
{
    std::lock_guard<std::mutex> lock(d->mutex);
    return {d->journal.begin(), d->journal.end()};
}

void Fleet::clearJournal()
{
    std::lock_guard<std::mutex> lock(d->mutex);
    d->journal.clear();
}

std::string Fleet::certificatePem() const
{
    return d->certPem;
}

uint64_t Fleet::searchRepliesSent() const
{
    return d->repliesSent;
}

uint64_t Fleet::httpConnectionsAccepted(int index) const
{
    if (!d->httpAccepted || index < 0 || index >= count())
        return 0;
    return d->httpAccepted[static_cast<size_t>(index)].load();
}

void Fleet::closeHttpConnections(int index)
{
    d->post([this, index] {
        std::vector<uint64_t> doomed;
        for (auto& [id, h] : d->handlers)
            if (h.kind == Impl::Kind::Conn && h.device == index && h.service != Service::Data)
                doomed.push_back(id);
        for (uint64_t id : doomed)
            d->removeHandler(id);
    });
}

void Fleet::setLiveVideoKnobs(int index, const LiveVideoKnobs& knobs)
{
    std::lock_guard<std::mutex> lock(d->mutex);
    d->liveKnobs[index] = knobs;
}

LiveCodec Fleet::liveCodec(int index) const
{
    return d->codecOf(index);
}

int Fleet::liveSenderCount(int index) const
{
    if (index < 0 || index >= d->opt.count)
        return 0;
    return d->liveRunning[static_cast<size_t>(index)].load();
}

void Fleet::setLiveStalled(int index, bool on)
{
    std::lock_guard<std::mutex> lock(d->mutex);
    d->knobs.at(static_cast<size_t>(index)).liveStalled = on;
}

void Fleet::setLiveEnded(int index, std::optional<uint32_t> code)
{
    std::lock_guard<std::mutex> lock(d->mutex);
    d->knobs.at(static_cast<size_t>(index)).liveEndStatus = code;
}

void Fleet::sendStreamStatus(int index, uint32_t code)
{
    const std::string packet = streamStatusPacket(code);
    d->post([this, index, packet] {
        d->injectData(index, packet);
        // The device has ended its stream: no frame follows the status.
        std::lock_guard<std::mutex> lock(d->mutex);
        for (auto& [id, h] : d->handlers)
            if (h.kind == Impl::Kind::Conn && h.device == index && h.conn)
                h.conn->live.reset();
    });
}

std::vector<LiveFrameSent> Fleet::liveFramesSent(int index) const
{
    return d->liveLog.frames(index);
}

void Fleet::setRtspKnobs(int index, const RtspKnobs& knobs)
{
    std::lock_guard<std::mutex> lock(d->mutex);
    d->rtspKnobs[index] = knobs;
}

void Fleet::setRtspStalled(int index, bool on)
{
    std::lock_guard<std::mutex> lock(d->mutex);
    d->knobs.at(static_cast<size_t>(index)).rtspStalled = on;
}

} // namespace devsim
