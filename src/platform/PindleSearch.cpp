/*
 * Finds devices by sending small XML requests to a multicast group and turns their replies into
 * found, changed, gone and command reports for one callback. Search calls leave flags and times in
 * the single Engine and wake its library thread, which runs the search passes and handles the
 * replies. A second thread only moves datagrams from the sockets into a queue. Commands are built,
 * signed and sent on the caller's thread. Where m_adapterMutex and m_mutex are both needed,
 * m_adapterMutex is taken first. PINDLE_SEARCH_Initial has to come before searches and commands.
 */
#include "platform/PindleSearch.h"

#include "platform/LogMacros.h"
#include "platform/TextCore.h"
#include "platform/UniqueFd.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>
#include <pugixml.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <iterator>
#include <mutex>
#include <thread>

namespace zyn::platform {

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kGonePasses = 3; // silent passes before a gone report
constexpr int kReceiveBuffer = 8 * 1024 * 1024; // room for the replies of a big fleet
constexpr int kBurst = 4096; // datagrams handled before looking at requests again
constexpr size_t kMaxPendingBytes = 32 * 1024 * 1024; // taken and not yet handled
constexpr size_t kTakeBatch = 256; // datagrams taken under the adapter lock at a time

std::mutex g_settingsMutex;
SearchSettings g_settings;

SearchSettings currentSettings()
{
    std::lock_guard<std::mutex> lock(g_settingsMutex);
    return g_settings;
}

std::string macBytesText(const unsigned char* mac)
{
    char buf[18];
    std::snprintf(buf, sizeof buf, "%02X:%02X:%02X:%02X:%02X:%02X", mac[0], mac[1], mac[2], mac[3], mac[4],
                  mac[5]);
    return buf;
}

// Random lower-case hex; "" when the system has no randomness to give (the caller refuses then:
// a guessable nonce would weaken the signature).
std::string randomHex(size_t bytes)
{
    std::vector<unsigned char> buf(bytes);
    if (RAND_bytes(buf.data(), static_cast<int>(bytes)) != 1)
        return "";
    return hexEncode(buf.data(), buf.size());
}

// Refuses empty text, so a missing attribute, which pugixml reads as an empty string, does not
// pass as a challenge.
bool isHexText(const char* text, size_t maxChars)
{
    const size_t n = std::strlen(text);
    if (n == 0 || n > maxChars)
        return false;
    return std::all_of(text, text + n, [](char c) { return hexDigitValue(c) >= 0; });
}

struct XmlText : pugi::xml_writer
{
    std::string text;
    void write(const void* data, size_t size) override { text.append(static_cast<const char*>(data), size); }
};

std::string docText(const pugi::xml_document& doc)
{
    XmlText w;
    doc.save(w, "", pugi::format_raw | pugi::format_no_declaration);
    return w.text;
}

// Zero means an unknown name, which readSearchReply turns into a rejection, so a new command needs
// an entry here before its replies get through.
int commandReplyType(const std::string& command)
{
    static const std::pair<const char*, int> kinds[] = {
        {"restoreDefault", PINDLE_REPORT_RESTORE_REPLY},
        {"setConfig", PINDLE_REPORT_SETIP_REPLY},
        {"setTelnet", PINDLE_REPORT_TELNET_REPLY},
    };
    for (const auto& [name, type] : kinds)
        if (command == name)
            return type;
    return 0;
}

// Writes length, colon, text and comma, so "setConfig" becomes "9:setConfig,". The length keeps
// field borders unambiguous: "ab" then "c" gives "2:ab,1:c," while "a" then "bc" gives
// "1:a,2:bc,".
void appendField(std::string& out, const std::string& field)
{
    out += std::to_string(field.size());
    out += ':';
    out += field;
    out += ',';
}

// Signs the command element in place: the password attribute becomes challenge, nonce and
// passwordDigest. False when no nonce could be made.
bool signElement(pugi::xml_node element, const std::string& command, const std::string& mac,
                 const std::string& challenge)
{
    pugi::xml_attribute pw = element.attribute("password");
    // Copied before the attribute goes, because value() points into the document. After the
    // removal the password is no longer in the text to be sent.
    const std::string password = pw.value();
    element.remove_attribute(pw);
    const std::string nonce = randomHex(16);
    if (nonce.empty())
        return false;
    element.remove_attribute("challenge");
    element.remove_attribute("nonce");
    element.remove_attribute("passwordDigest");
    element.append_attribute("challenge") = challenge.c_str();
    element.append_attribute("nonce") = nonce.c_str();
    SearchAttributes attributes;
    // Gathered after challenge and nonce are in place and before the digest is added, since
    // searchCommandDigest looks both up in this list.
    for (pugi::xml_attribute a : element.attributes())
        attributes.emplace_back(a.name(), a.value());
    const std::string digest = searchCommandDigest(password, command, mac, element.name(), attributes);
    element.append_attribute("passwordDigest") = digest.c_str();
    return !digest.empty();
}

// One interface address with its socket. enumerate() leaves fd empty; refreshAdapters() fills it
// in and drops entries that got none.
struct Adapter
{
    std::string name;
    in_addr addr{};
    int ifindex = 0;
    UniqueFd fd;
};

// The callback runs on the library thread with none of the engine's locks held, so it may call the
// API. m_pendingMutex is not held together with m_mutex or m_adapterMutex.
class Engine
{
public:
    static Engine& instance()
    {
        static Engine* engine = new Engine; // never destroyed: callers may quit at exit
        return *engine;
    }

    // While the library runs, another call only swaps callback, user and flags. A fresh start
    // discards pending requests but keeps the periodic search setting and the adapter selection.
    void initial(PINDLE_SEARCH_CALLBACK cb, void* user, int flags)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_callback = cb;
        m_user = user;
        m_flags = flags;
        if (m_running)
            return;
        m_stop = false;
        m_running = true;
        m_stats = SearchStats{};
        m_challenges.clear();
        m_requests = Requests{};
        m_requests.adapterChanged = true;
        if (!m_wakeFd)
            m_wakeFd.reset(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC));
        if (!m_receiverWakeFd)
            m_receiverWakeFd.reset(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC));
        // refreshAdapters() takes m_mutex itself, and m_adapterMutex has to come first, so the
        // lock is given up for this step.
        lock.unlock();
        {
            std::lock_guard<std::mutex> alock(m_adapterMutex);
            refreshAdapters();
        }
        lock.lock();
        m_nextAuto = Clock::now(); // the periodic search starts at once when it is on
        m_thread = std::thread([this] { run(); });
        // Still under the lock: the new thread's first takeRequests() waits for it, so m_loopId is
        // set before a callback can lead to freshChallenge().
        m_loopId = m_thread.get_id();
    }

    // Below 1 switches the periodic search off. With the last pass begun at second 0 and the
    // interval changed from 30 to 10, the next pass is due at second 10, or at once if that has
    // gone by. Repeating the same interval leaves the deadline alone.
    void startAuto(int seconds)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (seconds < 1) {
            m_autoOn = false;
        } else {
            // Turning it on starts a pass at once; a new interval counts from the last pass.
            if (!m_autoOn)
                m_nextAuto = Clock::now();
            else if (seconds != m_interval)
                m_nextAuto = m_lastPassStart + std::chrono::seconds(seconds);
            m_interval = seconds;
            m_autoOn = true;
        }
        wake();
    }

    void stopAuto()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_autoOn = false;
        wake();
    }

    void manual()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_requests.manual = true;
        wake();
    }

    void clearDeviceInfo()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_requests.clear = true;
        wake();
    }

    // Null or empty text selects every allowed adapter. A name or address that matches nothing now
    // is refused and the earlier selection stays in force.
    int setNetworkAdapter(const char* adapter)
    {
        const std::string want = adapter ? adapter : "";
        if (!want.empty() && enumerate(want).empty()) {
            ZYN_LOGW("no adapter %s", want.c_str());
            return -1;
        }
        std::lock_guard<std::mutex> lock(m_mutex);
        m_adapterSelection = want;
        m_requests.adapterChanged = true;
        wake();
        return 0;
    }

    int isAutoEnabled()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_autoOn ? 1 : 0;
    }

    void quit()
    {
        std::thread t;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            if (!m_running)
                return;
            m_stop = true;
            m_running = false;
            m_callback = nullptr;
            m_user = nullptr;
            m_challengeCv.notify_all();
            wake();
            // Moved out so that the join happens without the lock: the loop needs m_mutex to see
            // m_stop and could not end otherwise.
            t = std::move(m_thread);
        }
        if (t.get_id() == std::this_thread::get_id()) {
            t.detach(); // called from the callback: the loop ends when it returns
        } else if (t.joinable()) {
            t.join();
        }
    }

    // True means that the command left on at least one adapter, not that the device carried it
    // out; the device's answer comes through the callback. The call may block while a challenge is
    // fetched.
    bool sendCommand(const unsigned char* mac, const char* command, const char* xml)
    {
        if (!mac || !running())
            return false;
        const std::string macText = macBytesText(mac);
        pugi::xml_document doc;
        auto root = doc.append_child("searchCommand");
        root.append_attribute("seq") = static_cast<unsigned long long>(++m_commandSeq);
        root.append_attribute("command") = command;
        root.append_attribute("mac") = macText.c_str();
        if (xml && !appendBody(root, command, macText, xml))
            return false;
        const std::string text = docText(doc);
        // appendBody() may have waited for a challenge, and quit() may have come in that time.
        if (!running())
            return false;
        const int sent = sendToGroup(text);
        ZYN_LOG(sent > 0 ? 1 : 2, "%s to %s on %d adapters", command, macText.c_str(), sent);
        return sent > 0;
    }

    SearchStats stats()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        SearchStats out = m_stats;
        out.autoIntervalSeconds = m_autoOn ? m_interval : 0;
        return out;
    }

private:
    // What the API calls ask of the library thread.
    struct Requests
    {
        bool manual = false;
        bool clear = false;
        bool adapterChanged = false;
    };

    struct Challenge
    {
        std::string text;
        Clock::time_point learned{};
    };

    bool running()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_running;
    }

    // An eventfd adds up writes, so several signals before the reader looks make one wake-up. A
    // write refused because the counter is full leaves it readable, so the result can be ignored.
    static void signal(const UniqueFd& eventFd)
    {
        if (eventFd) {
            const uint64_t one = 1;
            [[maybe_unused]] ssize_t n = ::write(eventFd.get(), &one, sizeof one);
        }
    }

    static void consume(const UniqueFd& eventFd)
    {
        uint64_t v;
        [[maybe_unused]] ssize_t n = ::read(eventFd.get(), &v, sizeof v);
    }

    void wake() { signal(m_wakeFd); }

    // Copies the caller's one-element document under the command, signing it when it carries a
    // password. False for a bad document or when it cannot be signed.
    bool appendBody(pugi::xml_node root, const char* command, const std::string& mac, const char* xml)
    {
        pugi::xml_document body;
        if (!body.load_string(xml) || !body.document_element()) {
            ZYN_LOGW("bad %s document", command);
            return false;
        }
        pugi::xml_node element = root.append_copy(body.document_element());
        if (!element.attribute("password"))
            return true;
        const std::string challenge = freshChallenge(mac);
        if (challenge.empty())
            ZYN_LOGW("no challenge of %s: the device will refuse %s", mac.c_str(), command);
        if (!signElement(element, command, mac, challenge)) {
            ZYN_LOGE("cannot sign %s: no random nonce", command);
            return false;
        }
        return true;
    }

    // The device's challenge when a recent one is known; otherwise asks the device for a fresh
    // answer and waits for it (never on the library's own thread, which delivers it).
    std::string freshChallenge(const std::string& mac)
    {
        const SearchSettings settings = currentSettings();
        // Taken before the request is sent, so the wait below accepts only a challenge learned
        // after asking.
        const auto asked = Clock::now();
        std::unique_lock<std::mutex> lock(m_mutex);
        auto known = [&](Clock::time_point since) {
            auto it = m_challenges.find(mac);
            return it != m_challenges.end() && it->second.learned >= since;
        };
        // With challengeMaxAgeMs at 5000, a challenge learned 3 seconds ago is used at once, while
        // one 6 seconds old leads to a new request.
        if (known(asked - std::chrono::milliseconds(settings.challengeMaxAgeMs)))
            return m_challenges[mac].text;
        if (std::this_thread::get_id() != m_loopId) {
            // sendToGroup() takes m_adapterMutex and then m_mutex, so it must not be called with
            // this lock held.
            lock.unlock();
            sendChallengeRequest(mac);
            lock.lock();
            m_challengeCv.wait_for(lock, std::chrono::milliseconds(settings.challengeWaitMs),
                                   [&] { return m_stop || known(asked); });
        }
        // After a timeout an older challenge is still returned; the result is empty only when none
        // is held for this MAC.
        auto it = m_challenges.find(mac);
        return it == m_challenges.end() ? "" : it->second.text;
    }

    // A search request only `mac` answers, at once.
    void sendChallengeRequest(const std::string& mac)
    {
        // The answer takes the usual way through handleDatagram(). Passes are numbered from 1, so
        // seq 0 belongs to none of them.
        int flags;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            flags = m_flags;
        }
        char text[200];
        std::snprintf(text, sizeof text,
                      "<searchRequest seq=\"0\" attempt=\"0\" spread=\"0\" flags=\"%d\" mac=\"%s\"/>", flags,
                      mac.c_str());
        sendToGroup(text);
    }

    // Library thread: a reply carried the device's current challenge.
    void noteChallenge(const std::string& mac, const std::string& challenge)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // A full table takes no new MACs but still refreshes the ones it has.
        if (m_challenges.size() >= kSearchMaxDevices && !m_challenges.count(mac))
            return;
        m_challenges[mac] = Challenge{challenge, Clock::now()};
        m_challengeCv.notify_all();
    }

    // IPv4 adapters that are up and allowed, matching `selection` (name or address; "" = all).
    // Loopback and interfaces without the multicast flag are kept: the outgoing interface is
    // always set, so sending works on them too.
    std::vector<Adapter> enumerate(const std::string& selection)
    {
        const SearchSettings settings = currentSettings();
        std::vector<Adapter> out;
        ifaddrs* list = nullptr;
        if (getifaddrs(&list) != 0)
            return out;
        for (ifaddrs* ifa = list; ifa; ifa = ifa->ifa_next) {
            if (!ifa->ifa_addr || ifa->ifa_addr->sa_family != AF_INET || !(ifa->ifa_flags & IFF_UP))
                continue;
            const std::string name = ifa->ifa_name;
            if (!settings.interfaces.empty()
                && std::find(settings.interfaces.begin(), settings.interfaces.end(), name)
                       == settings.interfaces.end())
                continue;
            Adapter a;
            a.name = name;
            a.addr = reinterpret_cast<sockaddr_in*>(ifa->ifa_addr)->sin_addr;
            a.ifindex = static_cast<int>(if_nametoindex(ifa->ifa_name));
            char text[INET_ADDRSTRLEN] = {};
            inet_ntop(AF_INET, &a.addr, text, sizeof text);
            // This has to come before the duplicate check: on an interface with two addresses, a
            // selection naming the second skips the first here and then keeps the second.
            if (!selection.empty() && selection != name && selection != text)
                continue;
            // One address per interface is enough to reach its link.
            if (std::any_of(out.begin(), out.end(), [&](const Adapter& o) { return o.name == name; }))
                continue;
            out.push_back(std::move(a));
        }
        freeifaddrs(list);
        return out;
    }

    // Gives an empty descriptor when the socket cannot be opened, bound or set up for multicast;
    // refreshAdapters() then leaves the adapter out until a later refresh tries again.
    static UniqueFd openSocket(const Adapter& a)
    {
        UniqueFd fd(socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
        if (!fd)
            return fd;
        int size = kReceiveBuffer;
        // SO_RCVBUFFORCE may exceed the system's limit but needs a privilege; the ordinary option
        // is cut to that limit. Neither has to succeed, as a smaller buffer only makes loss more
        // likely.
        if (setsockopt(fd.get(), SOL_SOCKET, SO_RCVBUFFORCE, &size, sizeof size) != 0)
            setsockopt(fd.get(), SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
        // The port stays 0, so the system picks a free one; requests leave from this address and
        // port, where replies to the sender then arrive.
        sockaddr_in local{};
        local.sin_family = AF_INET;
        local.sin_addr = a.addr;
        ip_mreqn mreq{};
        mreq.imr_address = a.addr;
        mreq.imr_ifindex = a.ifindex;
        // A time to live of 1 keeps requests on the local link; loop lets programs on this machine
        // receive them too.
        const unsigned char ttl = 1;
        const unsigned char loop = 1;
        if (bind(fd.get(), reinterpret_cast<sockaddr*>(&local), sizeof local) != 0
            || setsockopt(fd.get(), IPPROTO_IP, IP_MULTICAST_IF, &mreq, sizeof mreq) != 0
            || setsockopt(fd.get(), IPPROTO_IP, IP_MULTICAST_TTL, &ttl, sizeof ttl) != 0
            || setsockopt(fd.get(), IPPROTO_IP, IP_MULTICAST_LOOP, &loop, sizeof loop) != 0) {
            ZYN_LOGW("adapter %s: %s", a.name.c_str(), std::strerror(errno));
            return UniqueFd();
        }
        return fd;
    }

    // Under m_adapterMutex. Keeps the sockets of adapters that did not change.
    void refreshAdapters()
    {
        std::string selection;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            selection = m_adapterSelection;
        }
        std::vector<Adapter> fresh = enumerate(selection);
        for (Adapter& a : fresh) {
            // A socket taken over keeps its port and the replies waiting in it; reopening it on
            // each pass would lose late answers.
            auto old = std::find_if(m_adapters.begin(), m_adapters.end(), [&](const Adapter& o) {
                return o.name == a.name && o.addr.s_addr == a.addr.s_addr && o.fd;
            });
            a.fd = old != m_adapters.end() ? std::move(old->fd) : openSocket(a);
        }
        fresh.erase(std::remove_if(fresh.begin(), fresh.end(), [](const Adapter& a) { return !a.fd; }),
                    fresh.end());
        m_adapters = std::move(fresh); // the sockets of adapters gone close here
        signal(m_receiverWakeFd); // the receiver polls the new set
    }

    // Returns the number of adapters on which the whole text was sent, and zero when the group is
    // not a dotted IPv4 address. Callers must hold neither m_mutex nor m_adapterMutex, since both
    // are taken here.
    int sendToGroup(const std::string& text)
    {
        const SearchSettings settings = currentSettings();
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(settings.port);
        if (inet_pton(AF_INET, settings.group.c_str(), &to.sin_addr) != 1)
            return 0;
        int sent = 0;
        // Held over the sends so that no socket is closed or replaced in between.
        std::lock_guard<std::mutex> lock(m_adapterMutex);
        for (const Adapter& a : m_adapters) {
            if (sendto(a.fd.get(), text.data(), text.size(), MSG_NOSIGNAL, reinterpret_cast<sockaddr*>(&to),
                       sizeof to)
                == static_cast<ssize_t>(text.size()))
                ++sent;
            else
                ZYN_LOGW("send on %s: %s", a.name.c_str(), std::strerror(errno));
        }
        std::lock_guard<std::mutex> slock(m_mutex);
        m_stats.requestsSent += static_cast<uint64_t>(sent);
        m_stats.adapters = static_cast<uint32_t>(m_adapters.size());
        return sent;
    }

    // Both requests of a pass carry the same seq; attempt is 0 for the first and 1 for the repeat.
    void sendRequest(int attempt)
    {
        const SearchSettings settings = currentSettings();
        int flags;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            flags = m_flags;
        }
        char text[160];
        std::snprintf(text, sizeof text,
                      "<searchRequest seq=\"%llu\" attempt=\"%d\" spread=\"%d\" flags=\"%d\"/>",
                      static_cast<unsigned long long>(m_pass), attempt, settings.spreadMs, flags);
        sendToGroup(text);
    }

    // The callback runs without the lock, so it may even call quit(). The text pointers it gets
    // are valid only during the call. Once m_stop is seen here, the report is dropped.
    void report(const std::string& mac, int type, const std::string& xml)
    {
        PINDLE_SEARCH_CALLBACK cb;
        void* user;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            if (m_stop)
                return;
            cb = m_callback;
            user = m_user;
        }
        if (cb)
            cb(mac.c_str(), type, xml.c_str(), user);
    }

    void startPass()
    {
        // A manual search can come while a pass is open. That pass ends early and still counts
        // towards the silent passes of devices that did not answer it.
        if (m_passOpen)
            endPass();
        {
            std::lock_guard<std::mutex> alock(m_adapterMutex);
            refreshAdapters();
        }
        ++m_pass;
        m_passOpen = true;
        const SearchSettings settings = currentSettings();
        const auto now = Clock::now();
        m_repeatAt = now + std::chrono::milliseconds(settings.repeatDelayMs);
        m_repeated = false;
        // The end lies at least 1 ms after the repeat: a window of 500 with a repeat delay of 800
        // gives 801, so the repeat is not skipped.
        m_passEnd =
            now + std::chrono::milliseconds(std::max(settings.passWindowMs, settings.repeatDelayMs + 1));
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            ++m_stats.passes;
        }
        sendRequest(0);
    }

    void endPass()
    {
        m_passOpen = false;
        const std::vector<std::string> gone = m_book.endPass(m_pass);
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            for (const std::string& mac : gone)
                m_challenges.erase(mac);
        }
        for (const std::string& mac : gone)
            report(mac, PINDLE_REPORT_GONE, "");
    }

    void handleDatagram(const char* data, size_t size)
    {
        const SearchReply reply = readSearchReply(data, size);
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            ++m_stats.repliesReceived;
            if (!reply.accepted)
                ++m_stats.repliesRejected;
        }
        if (!reply.accepted) {
            ZYN_LOGD("reply dropped: %s", reply.reason);
            return;
        }
        // Stored before a report goes out: a callback that sends a signed command runs on this
        // thread and cannot wait for a challenge, so it has to find this one.
        if (!reply.challenge.empty())
            noteChallenge(reply.mac, reply.challenge);
        const std::string xml(data, size);
        // Command replies bypass the device book: they neither count as a sign of life nor change
        // the remembered answer.
        if (reply.commandType != 0)
            return report(reply.mac, reply.commandType, xml);
        const int type = m_book.answer(reply.mac, data, size, m_pass);
        if (type != 0)
            return report(reply.mac, type, xml);
        // answer() gives 0 both for an unchanged device and for one that does not fit, so the book
        // itself is asked here. The flag keeps the warning from repeating.
        if (m_book.full() && !m_fullLogged) {
            ZYN_LOGW("device list full (%zu)", m_book.size());
            m_fullLogged = true;
        }
    }

    // ---- the loop's steps ----

    // False when the library is to stop.
    bool takeRequests(Requests& out)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        out = std::exchange(m_requests, Requests{});
        return !m_stop;
    }

    // Clears, adapter changes, a pass due (manual or periodic), the repeat and the pass end.
    void runDueWork(const Requests& requests)
    {
        // A pass starts and ends with the replies taken before it handled.
        const auto handleAllTaken = [&] { return handlePending(static_cast<int>(pendingCount())); };
        // Comes first, so that replies still waiting and those of a pass started below are
        // reported as found again.
        if (requests.clear)
            m_book.markAllUnreported();
        if (requests.adapterChanged) {
            std::lock_guard<std::mutex> alock(m_adapterMutex);
            refreshAdapters();
        }
        auto now = Clock::now();
        bool autoDue;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            autoDue = m_autoOn && m_interval > 0 && now >= m_nextAuto;
        }
        if (requests.manual || autoDue) {
            if (!handleAllTaken())
                return;
            startPass();
            std::lock_guard<std::mutex> lock(m_mutex);
            // The period counts from the time before startPass(), and a manual pass moves the
            // periodic one as well. m_interval is 0 until startAuto() sets it, hence the minimum
            // of 1.
            m_lastPassStart = now;
            m_nextAuto = now + std::chrono::seconds(std::max(1, m_interval));
        }
        now = Clock::now();
        if (m_passOpen && !m_repeated && now >= m_repeatAt) {
            m_repeated = true;
            sendRequest(1);
        }
        // A reply already taken must be handled before the end, or its device would be counted as
        // silent. handleAllTaken works from the count at its start, so replies that keep coming
        // cannot hold up the end.
        if (m_passOpen && now >= m_passEnd && handleAllTaken())
            endPass();
    }

    // Milliseconds until the next deadline (at most one second).
    int msToNextDeadline()
    {
        const auto now = Clock::now();
        auto next = now + std::chrono::seconds(1);
        if (m_passOpen)
            next = std::min(next, m_repeated ? m_passEnd : m_repeatAt);
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            if (m_autoOn)
                next = std::min(next, m_nextAuto);
        }
        // The cast cuts fractions off, so 1 is added: 2.7 ms left gives 3, and 0.4 gives 1 rather
        // than a zero that would spin. A deadline 5 ms past gives -4 and so 0.
        return static_cast<int>(std::max<int64_t>(
            0, std::chrono::duration_cast<std::chrono::milliseconds>(next - now).count() + 1));
    }

    size_t pendingCount()
    {
        std::lock_guard<std::mutex> lock(m_pendingMutex);
        return m_pending.size();
    }

    // Sleeps until the next deadline, a request or taken datagrams (not at all while some wait).
    void waitForWork()
    {
        pollfd wakeUp{m_wakeFd.get(), POLLIN, 0};
        // Polling even with a zero timeout clears the wake signal. Requests set their flag before
        // signalling, so a signal consumed here belongs to a flag that the next takeRequests()
        // sees.
        if (poll(&wakeUp, 1, pendingCount() == 0 ? msToNextDeadline() : 0) > 0)
            consume(m_wakeFd);
    }

    // Handles up to `limit` taken datagrams in arrival order. False once the library is stopping.
    bool handlePending(int limit)
    {
        // The result is true also when the limit is reached with datagrams left; waitForWork()
        // then does not sleep.
        for (int handled = 0; handled < limit; ++handled) {
            std::string datagram;
            {
                std::lock_guard<std::mutex> lock(m_pendingMutex);
                if (m_pending.empty())
                    return true;
                datagram = std::move(m_pending.front());
                m_pending.pop_front();
                m_pendingBytes -= datagram.size();
            }
            // Only the receiver waits for room, so one wake-up is enough.
            m_roomCv.notify_one();
            handleDatagram(datagram.data(), datagram.size());
            std::lock_guard<std::mutex> lock(m_mutex);
            if (m_stop)
                return false;
        }
        return true;
    }

    // ---- the receiver ----
    // Replies are taken from the sockets by a thread of their own, which does nothing else: the
    // thread that handles them (and runs the callback) may be kept waiting on a busy machine
    // while a fleet answers, and the kernel's buffer drops what does not fit. Taken datagrams
    // wait in m_pending, in arrival order, up to kMaxPendingBytes.

    // Room left in m_pending; waits while there is none. 0 once the receiver is to stop.
    size_t waitForRoom()
    {
        std::unique_lock<std::mutex> lock(m_pendingMutex);
        m_roomCv.wait(lock, [&] { return m_receiverStop || m_pendingBytes < kMaxPendingBytes; });
        return m_receiverStop ? 0 : kMaxPendingBytes - m_pendingBytes;
    }

    // Moves every waiting datagram of the current sockets into m_pending (under m_adapterMutex,
    // so that no socket closes meanwhile) and wakes the handling thread.
    void takeDatagrams(std::vector<char>& buf, std::deque<std::string>& taken)
    {
        // Must wait before m_adapterMutex is taken: the library thread, which makes the room,
        // needs that lock to send and to refresh, and both threads would stand still.
        size_t room = waitForRoom();
        size_t bytes = 0;
        {
            std::lock_guard<std::mutex> alock(m_adapterMutex);
            for (const Adapter& a : m_adapters) {
                // Room is checked before each read, so the last datagram may go over: with 100
                // bytes left and datagrams of 60, two are taken, 20 over the limit. waitForRoom()
                // then waits until the total is below the limit again, so its subtraction cannot
                // wrap.
                while (bytes < room && taken.size() < kTakeBatch) {
                    const ssize_t n = recv(a.fd.get(), buf.data(), buf.size(), MSG_DONTWAIT);
                    if (n < 0)
                        break;
                    taken.emplace_back(buf.data(), static_cast<size_t>(n));
                    bytes += static_cast<size_t>(n);
                }
            }
        }
        if (taken.empty())
            return;
        {
            std::lock_guard<std::mutex> lock(m_pendingMutex);
            m_pendingBytes += bytes;
            std::move(taken.begin(), taken.end(), std::back_inserter(m_pending));
        }
        taken.clear();
        wake();
    }

    void receive()
    {
        std::vector<char> buf(kSearchMaxReplyBytes + 1); // one byte more shows a reply too large
        std::deque<std::string> taken;
        std::vector<pollfd> fds;
        for (;;) {
            // Built anew on each turn, as the adapters may have changed. The poll runs on copied
            // descriptors without the lock and is only a hint; takeDatagrams() reads the sockets
            // that are current then.
            fds.assign(1, pollfd{m_receiverWakeFd.get(), POLLIN, 0});
            {
                std::lock_guard<std::mutex> alock(m_adapterMutex);
                for (const Adapter& a : m_adapters)
                    fds.push_back({a.fd.get(), POLLIN, 0});
            }
            const int ready = poll(fds.data(), fds.size(), 1000);
            {
                std::lock_guard<std::mutex> lock(m_pendingMutex);
                if (m_receiverStop)
                    return;
            }
            if (ready <= 0)
                continue;
            if (fds[0].revents & POLLIN)
                consume(m_receiverWakeFd);
            takeDatagrams(buf, taken);
        }
    }

    void stopReceiver(std::thread& receiver)
    {
        {
            std::lock_guard<std::mutex> lock(m_pendingMutex);
            m_receiverStop = true;
        }
        // The receiver may be asleep in waitForRoom() or in poll(), so both have to be woken
        // before the join.
        m_roomCv.notify_all();
        signal(m_receiverWakeFd);
        receiver.join();
    }

    void run()
    {
        m_pass = 0;
        m_passOpen = false;
        m_book.clear();
        // Must be reset before the receiver starts, or after an earlier run it would stop at once.
        m_receiverStop = false;
        std::thread receiver([this] { receive(); });
        Requests requests;
        while (takeRequests(requests)) {
            runDueWork(requests);
            waitForWork();
            handlePending(kBurst);
        }
        stopReceiver(receiver);
        // The receiver has ended, so no other thread touches the queue and no lock is needed.
        m_pending.clear();
        m_pendingBytes = 0;
        m_book.clear();
        // A sendCommand() on another thread may still be using the sockets; after the clear it
        // finds no adapters and returns false.
        std::lock_guard<std::mutex> alock(m_adapterMutex);
        m_adapters.clear();
    }

    std::mutex m_mutex; // everything below but the adapter list and the thread's own state
    PINDLE_SEARCH_CALLBACK m_callback = nullptr;
    void* m_user = nullptr;
    int m_flags = 0;
    // m_running turns commands away and lets initial() start anew; m_stop tells the loop and the
    // callers waiting for a challenge to give up.
    bool m_running = false;
    bool m_stop = false;
    bool m_autoOn = false;
    int m_interval = 0;
    Requests m_requests;
    Clock::time_point m_lastPassStart{};
    std::string m_adapterSelection;
    Clock::time_point m_nextAuto{};
    SearchStats m_stats;
    std::map<std::string, Challenge> m_challenges; // by MAC, bounded like the device list
    std::condition_variable m_challengeCv;
    UniqueFd m_wakeFd;
    std::thread m_thread;
    std::thread::id m_loopId;
    std::atomic<uint64_t> m_commandSeq{0};

    std::mutex m_adapterMutex;
    std::vector<Adapter> m_adapters;

    // Between the receiver and the library thread.
    std::mutex m_pendingMutex;
    std::condition_variable m_roomCv; // m_pending has room again, or the receiver is to stop
    std::deque<std::string> m_pending; // datagrams taken from the sockets, not handled yet
    size_t m_pendingBytes = 0;
    bool m_receiverStop = false;
    UniqueFd m_receiverWakeFd; // the adapters changed, or the receiver is to stop

    // Library thread only.
    SearchDeviceBook m_book;
    uint64_t m_pass = 0;
    bool m_passOpen = false;
    bool m_repeated = false;
    bool m_fullLogged = false;
    Clock::time_point m_repeatAt{};
    Clock::time_point m_passEnd{};
};

} // namespace

SearchSettings searchSettings()
{
    return currentSettings();
}

void setSearchSettings(const SearchSettings& settings)
{
    std::lock_guard<std::mutex> lock(g_settingsMutex);
    g_settings = settings;
}

// The group is not checked here; text that is no IPv4 address makes sendToGroup() send nothing.
void setSearchGroup(const std::string& group, uint16_t port)
{
    std::lock_guard<std::mutex> lock(g_settingsMutex);
    g_settings.group = group;
    g_settings.port = port;
}

// An empty list allows every interface. The change reaches the sockets at the next adapter
// refresh, which each pass begins with.
void setSearchInterfaces(const std::vector<std::string>& names)
{
    std::lock_guard<std::mutex> lock(g_settingsMutex);
    g_settings.interfaces = names;
}

SearchStats searchStats()
{
    return Engine::instance().stats();
}

// Accepts 17 characters with colons at positions 2, 5, 8, 11 and 14, where i % 3 is 2, and hex
// digits of either case elsewhere. Null is refused.
bool isSearchMacText(const char* text)
{
    if (!text || std::strlen(text) != 17)
        return false;
    for (int i = 0; i < 17; ++i) {
        const char c = text[i];
        if (i % 3 == 2) {
            if (c != ':')
                return false;
        } else if (hexDigitValue(c) < 0) {
            return false;
        }
    }
    return true;
}

// Sets mac and accepted only after the checks have passed, so a refused reply carries a reason and
// no MAC. pugixml gives empty text for a missing node or attribute, so a missing root or mac fails
// the same checks.
SearchReply readSearchReply(const char* data, size_t size)
{
    SearchReply r;
    if (size > kSearchMaxReplyBytes) {
        r.reason = "too large";
        return r;
    }
    pugi::xml_document doc;
    if (!data || !doc.load_buffer(data, size, pugi::parse_default, pugi::encoding_utf8)) {
        r.reason = "not XML";
        return r;
    }
    pugi::xml_node root = doc.document_element();
    if (std::strcmp(root.name(), "multicastSearchResult") != 0) {
        r.reason = "root";
        return r;
    }
    const char* mac = root.attribute("mac").value();
    if (!isSearchMacText(mac)) {
        r.reason = "mac";
        return r;
    }
    const std::string command = root.attribute("command").value();
    r.commandType = command.empty() ? 0 : commandReplyType(command);
    // Without this refusal, a reply naming an unknown command would be taken for a search answer
    // and replace what is remembered of the device.
    if (!command.empty() && r.commandType == 0) {
        r.reason = "command";
        return r;
    }
    const char* challenge = root.attribute("challenge").value();
    // A challenge that is not plain hex or is too long is left out, but the reply still counts.
    if (isHexText(challenge, kSearchMaxChallengeChars))
        r.challenge = challenge;
    // Upper case matches macBytesText(), so the challenge stored from a reply is found when a
    // command is sent.
    r.mac = asciiUpperCopy(mac);
    r.accepted = true;
    return r;
}

// Compares answers by the SHA-256 of their raw bytes, so a mere change of spacing or attribute
// order counts as changed. After markAllUnreported() the same answer gives found, sent again it
// gives 0, and a different one gives changed.
int SearchDeviceBook::answer(const std::string& mac, const char* xml, size_t size, uint64_t pass)
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int digestLength = 0;
    EVP_Digest(xml, size, digest, &digestLength, EVP_sha256(), nullptr);
    auto it = m_known.find(mac);
    if (it == m_known.end()) {
        // A new device that does not fit gets no entry and no report; known ones go on as before.
        if (full())
            return 0;
        it = m_known.emplace(mac, Known{}).first;
    }
    Known& k = it->second;
    // Noted even when nothing is reported, since this keeps an unchanged device from being
    // declared gone.
    k.lastSeen = pass;
    const bool same = std::memcmp(k.digest, digest, sizeof k.digest) == 0;
    std::memcpy(k.digest, digest, sizeof k.digest);
    if (k.needFound) {
        k.needFound = false;
        return PINDLE_REPORT_FOUND;
    }
    return same ? 0 : PINDLE_REPORT_CHANGED;
}

// A device last heard in pass 5 is kept at the end of passes 6 and 7 and gone at the end of pass
// 8, as 8 - 5 reaches kGonePasses. Its entry is erased, so a later answer makes a new one.
std::vector<std::string> SearchDeviceBook::endPass(uint64_t pass)
{
    std::vector<std::string> gone;
    for (auto it = m_known.begin(); it != m_known.end();) {
        if (pass - it->second.lastSeen >= static_cast<uint64_t>(kGonePasses)) {
            gone.push_back(it->first);
            it = m_known.erase(it);
        } else {
            ++it;
        }
    }
    return gone;
}

// The entries stay, so a device that has fallen silent is still reported gone later.
void SearchDeviceBook::markAllUnreported()
{
    for (auto& [mac, k] : m_known)
        k.needFound = true;
}

void SearchDeviceBook::clear()
{
    m_known.clear();
}

// HMAC-SHA256 keyed with the password over command, MAC, element name, challenge and nonce,
// followed by the other attributes. Whoever checks the digest has to build the same bytes, so
// order and form must not change on one side alone. The result is empty when the HMAC fails.
std::string searchCommandDigest(const std::string& password, const std::string& command,
                                const std::string& mac, const std::string& element,
                                const SearchAttributes& attributes)
{
    auto valueOf = [&](const char* name) {
        for (const auto& [n, v] : attributes)
            if (n == name)
                return v;
        return std::string();
    };
    SearchAttributes rest;
    for (const auto& a : attributes)
        if (a.first != "challenge" && a.first != "nonce" && a.first != "passwordDigest")
            rest.push_back(a);
    // Sorting by name makes the result independent of the order in which differently named
    // attributes stand; an attribute dhcp with value 1 adds "4:dhcp,1:1,".
    std::stable_sort(rest.begin(), rest.end(),
                     [](const auto& x, const auto& y) { return x.first < y.first; });
    std::string message;
    for (const std::string& field :
         {command, asciiUpperCopy(mac), element, valueOf("challenge"), valueOf("nonce")})
        appendField(message, field);
    for (const auto& [name, value] : rest) {
        appendField(message, name);
        appendField(message, value);
    }
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int outLength = 0;
    if (!HMAC(EVP_sha256(), password.data(), static_cast<int>(password.size()),
              reinterpret_cast<const unsigned char*>(message.data()), message.size(), out, &outLength))
        return "";
    return hexEncode(out, outLength);
}

} // namespace zyn::platform

using zyn::platform::Engine;

extern "C" {

void PINDLE_SEARCH_Initial(PINDLE_SEARCH_CALLBACK callback, void* user, int flags)
{
    Engine::instance().initial(callback, user, flags);
}

void PINDLE_SEARCH_StartAuto(int intervalSeconds)
{
    Engine::instance().startAuto(intervalSeconds);
}

void PINDLE_SEARCH_StopAuto()
{
    Engine::instance().stopAuto();
}

void PINDLE_SEARCH_Manual()
{
    Engine::instance().manual();
}

void PINDLE_SEARCH_ClearDeviceInfo()
{
    Engine::instance().clearDeviceInfo();
}

int PINDLE_SEARCH_SetNetworkAdapter(const char* adapter)
{
    return Engine::instance().setNetworkAdapter(adapter);
}

int PINDLE_SEARCH_IsAutoSearchEnabled()
{
    return Engine::instance().isAutoEnabled();
}

// Does nothing when the library is not running. From another thread it waits for the loop to end;
// from the callback it returns at once and the loop ends afterwards.
void PINDLE_SEARCH_Quit()
{
    Engine::instance().quit();
}

bool PINDLE_SET_DevRestoreDefault(const unsigned char* mac)
{
    return Engine::instance().sendCommand(mac, "restoreDefault", nullptr);
}

bool PINDLE_SET_CONFIG(const unsigned char* mac, const char* xml)
{
    // sendCommand() takes null as a command without a body, so a missing document is refused here.
    return xml && Engine::instance().sendCommand(mac, "setConfig", xml);
}

bool PINDLE_SET_Telnet(const unsigned char* mac, const char* xml)
{
    return xml && Engine::instance().sendCommand(mac, "setTelnet", xml);
}

} // extern "C"
