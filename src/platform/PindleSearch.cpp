#include "platform/PindleSearch.h"

#include "platform/Logger.h"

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
#include <openssl/rand.h>
#include <pugixml.hpp>

#include <algorithm>
#include <cctype>
#include <atomic>
#include <chrono>
#include <cstring>
#include <map>
#include <mutex>
#include <thread>

#define SEARCH_LOG(lvl, ...)                                                                                 \
    do {                                                                                                     \
        ::Logger* l_ = ::GetLogInstance();                                                                   \
        if (l_ && l_->level() <= (lvl))                                                                      \
            l_->write("PindleSearch.cpp", __LINE__, (lvl), __func__, __VA_ARGS__);                           \
    } while (0)

namespace zyn::platform {

namespace {

using Clock = std::chrono::steady_clock;

constexpr size_t kMaxReplyBytes = 16 * 1024; // a larger datagram is not a reply of ours
constexpr size_t kMaxKnownDevices = 100000; // bound on the device list (forged floods)
constexpr int kGonePasses = 3; // silent passes before a gone report
constexpr int kReceiveBuffer = 8 * 1024 * 1024; // room for the replies of a big fleet

std::mutex g_settingsMutex;
SearchSettings g_settings;

SearchSettings currentSettings()
{
    std::lock_guard<std::mutex> lock(g_settingsMutex);
    return g_settings;
}

std::string toUpper(std::string s)
{
    for (char& c : s)
        if (c >= 'a' && c <= 'f')
            c = static_cast<char>(c - 'a' + 'A');
    return s;
}

std::string macBytesText(const unsigned char* mac)
{
    char buf[18];
    std::snprintf(buf, sizeof buf, "%02X:%02X:%02X:%02X:%02X:%02X", mac[0], mac[1], mac[2], mac[3], mac[4],
                  mac[5]);
    return buf;
}

std::string hexOf(const unsigned char* data, size_t n)
{
    static const char* digits = "0123456789abcdef";
    std::string out;
    out.reserve(n * 2);
    for (size_t i = 0; i < n; ++i) {
        out += digits[data[i] >> 4];
        out += digits[data[i] & 15];
    }
    return out;
}

std::string randomHex(size_t bytes)
{
    std::vector<unsigned char> buf(bytes);
    if (RAND_bytes(buf.data(), static_cast<int>(bytes)) != 1) {
        // Fall back to the clock; the value is a nonce, not a key.
        const auto t = Clock::now().time_since_epoch().count();
        for (size_t i = 0; i < bytes; ++i)
            buf[i] = static_cast<unsigned char>(t >> ((i % 8) * 8));
    }
    return hexOf(buf.data(), buf.size());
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

struct Adapter
{
    std::string name;
    in_addr addr{};
    int ifindex = 0;
    int fd = -1;
};

struct Known
{
    std::string xml; // last document reported
    uint64_t lastSeen = 0; // pass of the last answer
    bool needFound = true; // next answer is reported as type 1
};

class Engine
{
public:
    static Engine& instance()
    {
        static Engine* engine = new Engine; // never destroyed: callers may quit at exit
        return *engine;
    }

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
        m_known.clear();
        m_clearRequested = false;
        m_manualRequested = false;
        m_adapterChanged = true;
        if (m_wakeFd < 0)
            m_wakeFd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
        lock.unlock();
        {
            std::lock_guard<std::mutex> alock(m_adapterMutex);
            refreshAdapters();
        }
        lock.lock();
        m_nextAuto = Clock::now(); // the periodic search starts at once when it is on
        m_thread = std::thread([this] { run(); });
    }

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
        m_manualRequested = true;
        wake();
    }

    void clearDeviceInfo()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_clearRequested = true;
        wake();
    }

    int setNetworkAdapter(const char* adapter)
    {
        const std::string want = adapter ? adapter : "";
        if (!want.empty() && enumerate(want).empty()) {
            SEARCH_LOG(2, "no adapter %s", want.c_str());
            return -1;
        }
        std::lock_guard<std::mutex> lock(m_mutex);
        m_adapterSelection = want;
        m_adapterChanged = true;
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
            wake();
            t = std::move(m_thread);
        }
        if (t.get_id() == std::this_thread::get_id()) {
            t.detach(); // called from the callback: the loop ends when it returns
        } else if (t.joinable()) {
            t.join();
        }
    }

    bool sendCommand(const unsigned char* mac, const char* command, const char* xml)
    {
        if (!mac)
            return false;
        const std::string macText = macBytesText(mac);
        pugi::xml_document doc;
        auto root = doc.append_child("searchCommand");
        root.append_attribute("seq") = static_cast<unsigned long long>(++m_commandSeq);
        root.append_attribute("command") = command;
        root.append_attribute("mac") = macText.c_str();
        if (xml) {
            pugi::xml_document body;
            if (!body.load_string(xml) || !body.document_element()) {
                SEARCH_LOG(2, "bad %s document", command);
                return false;
            }
            pugi::xml_node element = root.append_copy(body.document_element());
            // The password never travels in the clear: it is replaced by a salted digest that
            // the addressed device checks against its own password.
            if (pugi::xml_attribute pw = element.attribute("password")) {
                const std::string nonce = randomHex(16);
                const std::string material = macText + ":" + nonce + ":" + pw.value();
                unsigned char md[EVP_MAX_MD_SIZE];
                unsigned int mdLen = 0;
                EVP_Digest(material.data(), material.size(), md, &mdLen, EVP_sha256(), nullptr);
                pugi::xml_attribute digest = element.insert_attribute_after("passwordDigest", pw);
                digest.set_value(hexOf(md, mdLen).c_str());
                element.insert_attribute_after("nonce", digest).set_value(nonce.c_str());
                element.remove_attribute(pw);
            }
        }
        const std::string text = docText(doc);
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            if (!m_running)
                return false;
        }
        const int sent = sendToGroup(text);
        SEARCH_LOG(sent > 0 ? 1 : 2, "%s to %s on %d adapters", command, macText.c_str(), sent);
        return sent > 0;
    }

    SearchStats stats()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_stats;
    }

private:
    void wake()
    {
        if (m_wakeFd >= 0) {
            const uint64_t one = 1;
            [[maybe_unused]] ssize_t n = ::write(m_wakeFd, &one, sizeof one);
        }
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
            if (!selection.empty() && selection != name && selection != text)
                continue;
            // One address per interface is enough to reach its link.
            if (std::any_of(out.begin(), out.end(), [&](const Adapter& o) { return o.name == name; }))
                continue;
            out.push_back(a);
        }
        freeifaddrs(list);
        return out;
    }

    static int openSocket(const Adapter& a)
    {
        int fd = socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        if (fd < 0)
            return -1;
        int size = kReceiveBuffer;
        if (setsockopt(fd, SOL_SOCKET, SO_RCVBUFFORCE, &size, sizeof size) != 0)
            setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
        sockaddr_in local{};
        local.sin_family = AF_INET;
        local.sin_addr = a.addr;
        ip_mreqn mreq{};
        mreq.imr_address = a.addr;
        mreq.imr_ifindex = a.ifindex;
        const unsigned char ttl = 1, loop = 1;
        if (bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0
            || setsockopt(fd, IPPROTO_IP, IP_MULTICAST_IF, &mreq, sizeof mreq) != 0
            || setsockopt(fd, IPPROTO_IP, IP_MULTICAST_TTL, &ttl, sizeof ttl) != 0
            || setsockopt(fd, IPPROTO_IP, IP_MULTICAST_LOOP, &loop, sizeof loop) != 0) {
            SEARCH_LOG(2, "adapter %s: %s", a.name.c_str(), std::strerror(errno));
            close(fd);
            return -1;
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
            auto old = std::find_if(m_adapters.begin(), m_adapters.end(), [&](const Adapter& o) {
                return o.name == a.name && o.addr.s_addr == a.addr.s_addr && o.fd >= 0;
            });
            if (old != m_adapters.end()) {
                a.fd = old->fd;
                old->fd = -1;
            } else {
                a.fd = openSocket(a);
            }
        }
        closeAdapters();
        fresh.erase(std::remove_if(fresh.begin(), fresh.end(), [](const Adapter& a) { return a.fd < 0; }),
                    fresh.end());
        m_adapters = std::move(fresh);
    }

    void closeAdapters()
    {
        for (Adapter& a : m_adapters)
            if (a.fd >= 0)
                close(a.fd);
        m_adapters.clear();
    }

    int sendToGroup(const std::string& text)
    {
        const SearchSettings settings = currentSettings();
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(settings.port);
        if (inet_pton(AF_INET, settings.group.c_str(), &to.sin_addr) != 1)
            return 0;
        int sent = 0;
        std::lock_guard<std::mutex> lock(m_adapterMutex);
        for (const Adapter& a : m_adapters) {
            if (sendto(a.fd, text.data(), text.size(), MSG_NOSIGNAL, reinterpret_cast<sockaddr*>(&to),
                       sizeof to)
                == static_cast<ssize_t>(text.size()))
                ++sent;
            else
                SEARCH_LOG(2, "send on %s: %s", a.name.c_str(), std::strerror(errno));
        }
        std::lock_guard<std::mutex> slock(m_mutex);
        m_stats.requestsSent += static_cast<uint64_t>(sent);
        m_stats.adapters = static_cast<uint32_t>(m_adapters.size());
        return sent;
    }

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
        std::vector<std::string> gone;
        for (auto it = m_known.begin(); it != m_known.end();) {
            if (m_pass - it->second.lastSeen >= static_cast<uint64_t>(kGonePasses)) {
                gone.push_back(it->first);
                it = m_known.erase(it);
            } else {
                ++it;
            }
        }
        for (const std::string& mac : gone)
            report(mac, PINDLE_REPORT_GONE, "");
    }

    void handleDatagram(const char* data, size_t size)
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            ++m_stats.repliesReceived;
        }
        auto reject = [&](const char* why) {
            std::lock_guard<std::mutex> lock(m_mutex);
            ++m_stats.repliesRejected;
            SEARCH_LOG(0, "reply dropped: %s", why);
        };
        if (size > kMaxReplyBytes)
            return reject("too large");
        const std::string xml(data, size);
        pugi::xml_document doc;
        if (!doc.load_buffer(xml.data(), xml.size(), pugi::parse_default, pugi::encoding_utf8))
            return reject("not XML");
        pugi::xml_node root = doc.document_element();
        if (std::strcmp(root.name(), "multicastSearchResult") != 0)
            return reject("root");
        const char* macAttr = root.attribute("mac").value();
        if (!isSearchMacText(macAttr))
            return reject("mac");
        const std::string mac = toUpper(macAttr);

        const std::string command = root.attribute("command").value();
        if (!command.empty()) {
            int type = 0;
            if (command == "restoreDefault")
                type = PINDLE_REPORT_RESTORE_REPLY;
            else if (command == "setConfig")
                type = PINDLE_REPORT_SETIP_REPLY;
            else if (command == "setTelnet")
                type = PINDLE_REPORT_TELNET_REPLY;
            if (type == 0)
                return reject("command");
            report(mac, type, xml);
            return;
        }

        auto it = m_known.find(mac);
        if (it == m_known.end()) {
            if (m_known.size() >= kMaxKnownDevices) {
                if (!m_fullLogged)
                    SEARCH_LOG(2, "device list full (%zu)", m_known.size());
                m_fullLogged = true;
                return;
            }
            it = m_known.emplace(mac, Known{}).first;
        }
        Known& k = it->second;
        k.lastSeen = m_pass;
        if (k.needFound) {
            k.needFound = false;
            k.xml = xml;
            report(mac, PINDLE_REPORT_FOUND, xml);
        } else if (k.xml != xml) {
            k.xml = xml;
            report(mac, PINDLE_REPORT_CHANGED, xml);
        }
    }

    void run()
    {
        std::vector<char> buf(kMaxReplyBytes + 1);
        std::vector<pollfd> fds;
        m_pass = 0;
        m_passOpen = false;
        for (;;) {
            bool manual = false, clear = false, adapterChanged = false, autoOn = false;
            int interval = 0;
            {
                std::lock_guard<std::mutex> lock(m_mutex);
                if (m_stop)
                    break;
                std::swap(manual, m_manualRequested);
                std::swap(clear, m_clearRequested);
                std::swap(adapterChanged, m_adapterChanged);
                autoOn = m_autoOn;
                interval = m_interval;
            }
            if (clear) {
                for (auto& [mac, k] : m_known)
                    k.needFound = true;
            }
            if (adapterChanged) {
                std::lock_guard<std::mutex> alock(m_adapterMutex);
                refreshAdapters();
            }
            auto now = Clock::now();
            const bool autoDue = autoOn && interval > 0 && now >= m_nextAuto;
            if (manual || autoDue) {
                startPass();
                std::lock_guard<std::mutex> lock(m_mutex);
                m_lastPassStart = now;
                m_nextAuto = now + std::chrono::seconds(std::max(1, m_interval));
            }
            now = Clock::now();
            if (m_passOpen && !m_repeated && now >= m_repeatAt) {
                m_repeated = true;
                sendRequest(1);
            }
            if (m_passOpen && now >= m_passEnd)
                endPass();

            // Sleep until the next deadline or a datagram.
            auto next = now + std::chrono::seconds(1);
            if (m_passOpen)
                next = std::min(next, m_repeated ? m_passEnd : m_repeatAt);
            {
                std::lock_guard<std::mutex> lock(m_mutex);
                if (m_autoOn)
                    next = std::min(next, m_nextAuto);
            }
            const int timeout = static_cast<int>(std::max<int64_t>(
                0, std::chrono::duration_cast<std::chrono::milliseconds>(next - now).count() + 1));

            fds.clear();
            fds.push_back({m_wakeFd, POLLIN, 0});
            {
                std::lock_guard<std::mutex> alock(m_adapterMutex);
                for (const Adapter& a : m_adapters)
                    fds.push_back({a.fd, POLLIN, 0});
            }
            if (poll(fds.data(), fds.size(), timeout) <= 0)
                continue;
            if (fds[0].revents & POLLIN) {
                uint64_t v;
                [[maybe_unused]] ssize_t n = ::read(m_wakeFd, &v, sizeof v);
            }
            // Only this thread closes adapter sockets, so the fds stay valid here.
            for (size_t i = 1; i < fds.size(); ++i) {
                if (!(fds[i].revents & POLLIN))
                    continue;
                for (int burst = 0; burst < 4096; ++burst) {
                    const ssize_t n = recv(fds[i].fd, buf.data(), buf.size(), MSG_DONTWAIT);
                    if (n < 0)
                        break;
                    handleDatagram(buf.data(), static_cast<size_t>(n));
                    std::lock_guard<std::mutex> lock(m_mutex);
                    if (m_stop)
                        break;
                }
            }
        }
        m_known.clear();
        std::lock_guard<std::mutex> alock(m_adapterMutex);
        closeAdapters();
    }

    std::mutex m_mutex; // everything below but the adapter list and the thread's own state
    PINDLE_SEARCH_CALLBACK m_callback = nullptr;
    void* m_user = nullptr;
    int m_flags = 0;
    bool m_running = false;
    bool m_stop = false;
    bool m_autoOn = false;
    int m_interval = 0;
    bool m_manualRequested = false;
    bool m_clearRequested = false;
    bool m_adapterChanged = false;
    Clock::time_point m_lastPassStart{};
    std::string m_adapterSelection;
    Clock::time_point m_nextAuto{};
    SearchStats m_stats;
    int m_wakeFd = -1;
    std::thread m_thread;
    std::atomic<uint64_t> m_commandSeq{0};

    std::mutex m_adapterMutex;
    std::vector<Adapter> m_adapters;

    // Library thread only.
    std::map<std::string, Known> m_known;
    uint64_t m_pass = 0;
    bool m_passOpen = false;
    bool m_repeated = false;
    bool m_fullLogged = false;
    Clock::time_point m_repeatAt{}, m_passEnd{};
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

void setSearchGroup(const std::string& group, uint16_t port)
{
    std::lock_guard<std::mutex> lock(g_settingsMutex);
    g_settings.group = group;
    g_settings.port = port;
}

void setSearchInterfaces(const std::vector<std::string>& names)
{
    std::lock_guard<std::mutex> lock(g_settingsMutex);
    g_settings.interfaces = names;
}

SearchStats searchStats()
{
    return Engine::instance().stats();
}

bool isSearchMacText(const char* text)
{
    if (!text || std::strlen(text) != 17)
        return false;
    for (int i = 0; i < 17; ++i) {
        const char c = text[i];
        if (i % 3 == 2) {
            if (c != ':')
                return false;
        } else if (!std::isxdigit(static_cast<unsigned char>(c))) {
            return false;
        }
    }
    return true;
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
    return xml && Engine::instance().sendCommand(mac, "setConfig", xml);
}

bool PINDLE_SET_Telnet(const unsigned char* mac, const char* xml)
{
    return xml && Engine::instance().sendCommand(mac, "setTelnet", xml);
}

} // extern "C"
