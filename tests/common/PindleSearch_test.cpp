// The device-search library against a small in-test responder, inside a private network
// namespace (only `lo` exists there).

#include "platform/PindleSearch.h"

#include "../support/Eventually.h"
#include "../support/PrivateNetns.h"

#include <arpa/inet.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <pugixml.hpp>

#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <set>
#include <thread>

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

// One call of the search callback, copied into strings so that it can be examined after the call
// has returned. In the tests below type 1 is a device found, 2 one gone, 3 one changed, and 10001
// to 10003 are replies to commands.
struct Report
{
    std::string mac;
    int type;
    std::string xml;
};

// Collects the callback's reports.
struct Collector
{
    // Filled from the callback while the test body waits on it or counts in it.
    zyn::test::Reports<Report> reports;

    // Static, to fit a plain function pointer; the collector comes back through `user` and so must
    // live until the library has quit.
    static void callback(const char* mac, int type, const char* xml, void* user)
    {
        static_cast<Collector*>(user)->reports.add({mac, type, xml});
    }

    // Waits until `pred` holds for the report list.
    template <class Pred>
    bool waitFor(Pred pred, std::chrono::milliseconds limit)
    {
        return reports.waitFor(pred, limit);
    }

    // Waits for a report of `mac` with `type` among those from index `from` on. Reports of one
    // pass may come in either order around a clear, so the last report alone says too little.
    bool waitForFrom(std::size_t from, const std::string& mac, int type, std::chrono::milliseconds limit)
    {
        return reports.waitFor(
            [&](const std::vector<Report>& r) {
                for (std::size_t i = from; i < r.size(); ++i)
                    if (r[i].mac == mac && r[i].type == type)
                        return true;
                return false;
            },
            limit);
    }

    // An exact count also catches a report that came twice, which waiting for one would miss.
    int count(const std::string& mac, int type) const
    {
        return static_cast<int>(
            reports.count([&](const Report& r) { return r.mac == mac && r.type == type; }));
    }
};

// Builds the smallest answer a device can give. Without a command it answers a search; with one it
// is the reply to that command. The address in it is only content and need not be the one the
// datagram is sent from.
std::string resultDoc(const std::string& mac, const std::string& ip, const std::string& command = "")
{
    std::string doc = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><multicastSearchResult mac=\"" + mac + "\"";
    if (!command.empty())
        doc += " command=\"" + command + "\"";
    return doc + "><tcpIp><ipAddr><item><ip>" + ip + "</ip></item></ipAddr></tcpIp></multicastSearchResult>";
}

// Joined to the search group on lo; answers each request once per pass for every enabled
// device, from the device's own loopback address, and records what it received.
class Responder
{
public:
    // One datagram as it arrived. The raw text is kept beside the parsed fields so that a test can
    // look for something that must not have been sent at all.
    struct Received
    {
        std::string root;
        unsigned long long seq;
        int attempt;
        Clock::time_point at;
        std::string text;
    };

    Responder()
    {
        // Port and group come from the library's own settings, so both sides meet without a second
        // copy of the numbers.
        const auto settings = zyn::platform::searchSettings();
        m_group = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        int on = 1;
        setsockopt(m_group, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(settings.port);
        // The socket is bound to the group's address, not to the wildcard, so it receives what is
        // sent to the group and not datagrams sent to the host itself.
        inet_pton(AF_INET, settings.group.c_str(), &addr.sin_addr);
        EXPECT_EQ(bind(m_group, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
        ip_mreqn mreq{};
        mreq.imr_multiaddr = addr.sin_addr;
        // The index ties the membership to lo; with 0 the kernel would pick an interface by its
        // routes.
        mreq.imr_ifindex = static_cast<int>(if_nametoindex("lo"));
        EXPECT_EQ(setsockopt(m_group, IPPROTO_IP, IP_ADD_MEMBERSHIP, &mreq, sizeof mreq), 0);
        // The thread starts last, when the socket is bound and joined, so a request sent after the
        // constructor returns is not missed.
        m_thread = std::thread([this] { run(); });
    }

    ~Responder()
    {
        // The thread uses all the sockets, so it is stopped and joined before any is closed. It
        // sees the flag within one poll timeout of 50 ms.
        m_stop = true;
        m_thread.join();
        close(m_group);
        for (auto& [mac, d] : m_devices)
            close(d.fd);
    }

    void setDevice(const std::string& mac, const std::string& address, const std::string& doc, bool on = true)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        Device& d = m_devices[mac];
        if (d.fd < 0) {
            d.fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
            sockaddr_in a{};
            a.sin_family = AF_INET;
            inet_pton(AF_INET, address.c_str(), &a.sin_addr);
            EXPECT_EQ(bind(d.fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
        }
        d.doc = doc;
        d.on = on;
    }

    // The MAC must have been given to setDevice before, since the lookup would otherwise add an
    // entry without a socket.
    void setOn(const std::string& mac, bool on)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_devices[mac].on = on;
    }

    // Sends `text` from the device's socket to the last requester.
    void sendFrom(const std::string& mac, const std::string& text)
    {
        // The target is the sender of the latest datagram that run() received, so at least one
        // must have arrived before this is called.
        std::lock_guard<std::mutex> lock(m_mutex);
        sendto(m_devices[mac].fd, text.data(), text.size(), 0, reinterpret_cast<sockaddr*>(&m_lastFrom),
               sizeof m_lastFrom);
    }

    // Returns a copy made under the lock, so the caller can walk it while run() goes on adding.
    std::vector<Received> received()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_received;
    }

private:
    struct Device
    {
        // -1 means that no socket has been made yet, which setDevice tests for.
        int fd = -1;
        std::string doc;
        bool on = true;
    };

    void run()
    {
        // Larger than the biggest UDP payload, so no request is cut short.
        char buf[65536];
        while (!m_stop) {
            pollfd p{m_group, POLLIN, 0};
            // The timeout brings the loop back to m_stop even when nothing arrives.
            if (poll(&p, 1, 50) <= 0)
                continue;
            sockaddr_in from{};
            socklen_t len = sizeof from;
            const ssize_t n = recvfrom(m_group, buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&from), &len);
            if (n <= 0)
                continue;
            pugi::xml_document doc;
            doc.load_buffer(buf, static_cast<size_t>(n));
            pugi::xml_node root = doc.document_element();
            // Held until the answers are out, so a device cannot be changed halfway through.
            // m_received and m_lastFrom are covered by the same lock.
            std::lock_guard<std::mutex> lock(m_mutex);
            m_lastFrom = from;
            m_received.push_back({root.name(), root.attribute("seq").as_ullong(),
                                  root.attribute("attempt").as_int(), Clock::now(),
                                  std::string(buf, static_cast<size_t>(n))});
            // Only the first attempt of a search is answered: the repeats within a pass would
            // otherwise bring the same answer again. Commands are recorded but get no answer here;
            // the tests send those with sendFrom.
            if (std::string(root.name()) != "searchRequest" || root.attribute("attempt").as_int() != 0)
                continue;
            for (auto& [mac, d] : m_devices)
                if (d.on)
                    sendto(d.fd, d.doc.data(), d.doc.size(), 0, reinterpret_cast<sockaddr*>(&from),
                           sizeof from);
        }
    }

    int m_group = -1;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
    // Guards m_devices, m_received and m_lastFrom. m_group needs no lock, as it is set before the
    // thread starts and closed after it has ended.
    std::mutex m_mutex;
    std::map<std::string, Device> m_devices;
    std::vector<Received> m_received;
    sockaddr_in m_lastFrom{};
};

class PindleSearchTest : public ::testing::Test
{
protected:
    // Runs even when an assertion ended the test early, so no search goes on into the next test.
    // It also follows tests that have already called Quit themselves.
    void TearDown() override
    {
        PINDLE_SEARCH_StopAuto();
        PINDLE_SEARCH_Quit();
    }

    // Short passes so that ageing over three passes fits a test.
    static void quickPasses()
    {
        // Starts from the current settings and changes only the times, so port and group stay as
        // the responder reads them. A pass of 600 ms fits into the one-second interval that the
        // ageing test uses.
        auto s = zyn::platform::searchSettings();
        s.spreadMs = 50;
        s.repeatDelayMs = 100;
        s.passWindowMs = 600;
        zyn::platform::setSearchSettings(s);
    }

    // Long enough for a pass started now to be answered and reported: the window for what must
    // not come.
    static std::chrono::milliseconds onePass()
    {
        return std::chrono::milliseconds(zyn::platform::searchSettings().passWindowMs);
    }

    // The callback's target outlives the test body: the library runs until TearDown quits it.
    Collector m_collector;
};

// The leading 02 marks a locally administered address, which no manufacturer assigns. The letters
// are in upper case because reports carry them so.
const std::string kMacA = "02:00:00:00:00:0A";
const std::string kMacB = "02:00:00:00:00:0B";

} // namespace

TEST_F(PindleSearchTest, StartUpSequenceGivesOnePeriodicPassEveryFourSeconds)
{
    // Stands before the responder and the library calls, since a socket belongs to the network
    // namespace it was opened in.
    ZYN_RUN_IN_PRIVATE_NETNS();
    Responder responder;
    Collector& collector = m_collector;

    // The main window's start-up calls, in this order.
    PINDLE_SEARCH_StartAuto(5);
    PINDLE_SEARCH_Initial(&Collector::callback, &collector, 32 | 64);
    // Replaces the interval of 5 given before Initial; the spacing of about four seconds checked
    // below proves it.
    PINDLE_SEARCH_StartAuto(4);
    EXPECT_EQ(PINDLE_SEARCH_SetNetworkAdapter(nullptr), 0);
    PINDLE_SEARCH_ClearDeviceInfo();
    PINDLE_SEARCH_Manual();
    EXPECT_EQ(PINDLE_SEARCH_IsAutoSearchEnabled(), 1);

    // The calls give the initial pass and the manual one, a moment apart (or one pass, when the
    // loop takes both at once), then one pass every four seconds. The passes are told apart by
    // their spacing, not by the time of the calls: on a busy machine the loop may start the
    // manual pass a while after it was asked for, and the next one counts from there.
    const auto startUpPasses = [](const std::vector<Clock::time_point>& starts) {
        // Counts the passes that began less than two seconds after the first, half the periodic
        // interval. Starts at 0, 0.3, 4.3 and 8.3 s give 2; an empty list gives 0 without touching
        // front().
        std::size_t n = 0;
        while (n < starts.size() && starts[n] - starts.front() < 2s)
            ++n;
        return n;
    };
    std::vector<Clock::time_point> starts; // each pass's first request, in pass order
    const bool twoPeriodic = zyn::test::eventually(
        [&] {
            // Ordered by sequence number, which gives the passes in order; only the first request
            // of each is kept, as repeats share its number.
            std::map<unsigned long long, Clock::time_point> passes; // seq -> first request
            for (const auto& r : responder.received())
                if (r.root == "searchRequest" && !passes.count(r.seq))
                    passes[r.seq] = r.at;
            starts.clear();
            for (const auto& [seq, at] : passes)
                starts.push_back(at);
            // Two passes beyond the start-up ones are needed, so with two at start-up the wait
            // ends at four.
            return starts.size() >= startUpPasses(starts) + 2;
        },
        15s, [] { std::this_thread::sleep_for(20ms); });
    ASSERT_TRUE(twoPeriodic) << starts.size() << " passes";
    const std::size_t startUp = startUpPasses(starts);
    EXPECT_LE(startUp, 2u) << "only the initial and the manual pass at start-up";
    // The first distance is measured from the last start-up pass. The index i - 1 is valid because
    // a list that is not empty has at least one start-up pass.
    for (std::size_t i = startUp; i < starts.size(); ++i)
        EXPECT_NEAR(std::chrono::duration<double>(starts[i] - starts[i - 1]).count(), 4.0, 0.75)
            << "pass " << i;
    EXPECT_EQ(zyn::platform::searchStats().adapters, 1u) << "lo is the only adapter here";
}

TEST_F(PindleSearchTest, NothingIsSentBeforeInitial)
{
    ZYN_RUN_IN_PRIVATE_NETNS();
    Responder responder;
    // The interval and the manual pass are requested without a callback set, and must lead to no
    // traffic.
    PINDLE_SEARCH_StartAuto(1);
    PINDLE_SEARCH_Manual();
    const unsigned char mac[6] = {2, 0, 0, 0, 0, 0x0A};
    EXPECT_FALSE(PINDLE_SET_DevRestoreDefault(mac));
    // Longer than the interval of one second, so a periodic pass would have fallen into it.
    std::this_thread::sleep_for(1500ms);
    EXPECT_TRUE(responder.received().empty());
}

TEST_F(PindleSearchTest, ReportTypesFollowFoundChangedGoneAndClear)
{
    ZYN_RUN_IN_PRIVATE_NETNS();
    quickPasses();
    Responder responder;
    Collector& c = m_collector;
    responder.setDevice(kMacA, "127.0.0.10", resultDoc(kMacA, "127.0.0.10"));
    // The device writes its MAC with a small b; the counts for kMacB below hold only if the report
    // has it in upper case.
    responder.setDevice(kMacB, "127.0.0.11", resultDoc("02:00:00:00:00:0b", "127.0.0.11"));
    PINDLE_SEARCH_Initial(&Collector::callback, &c, 32);
    PINDLE_SEARCH_StartAuto(1);

    // First answers: type 1, MAC upper-cased, the document as sent.
    ASSERT_TRUE(c.waitFor([](auto& r) { return r.size() >= 2; }, 3s));
    // Covers at least two more passes at one per second.
    std::this_thread::sleep_for(2500ms); // unchanged repeats report nothing
    EXPECT_EQ(c.count(kMacA, 1), 1);
    EXPECT_EQ(c.count(kMacB, 1), 1);
    {
        const std::vector<Report> reports = c.reports.all();
        EXPECT_EQ(reports.size(), 2u);
        EXPECT_NE(reports[0].xml.find("<multicastSearchResult"), std::string::npos);
    }

    // A changed document: type 3 with the new values.
    responder.setDevice(kMacB, "127.0.0.11", resultDoc(kMacB, "127.0.0.99"));
    // back() is allowed here because the list already holds the two first reports.
    ASSERT_TRUE(c.waitFor([](auto& r) { return r.back().type == 3; }, 3s));
    {
        const std::vector<Report> reports = c.reports.all();
        EXPECT_EQ(reports.back().mac, kMacB);
        EXPECT_NE(reports.back().xml.find("127.0.0.99"), std::string::npos);
    }

    // Silent for three passes: gone (type 2); answering again: type 1.
    responder.setOn(kMacA, false);
    // Taken after the device was switched off, so the measured time cannot include a pass it still
    // answered.
    const auto silentAt = Clock::now();
    ASSERT_TRUE(c.waitFor([](auto& r) { return r.back().type == 2; }, 8s));
    // Three passes one second apart span two intervals, hence at least two seconds.
    EXPECT_GE(Clock::now() - silentAt, 2s) << "gone only after three silent passes";
    EXPECT_EQ(c.count(kMacA, 2), 1);
    EXPECT_EQ(c.count(kMacB, 2), 0);
    responder.setOn(kMacA, true);
    ASSERT_TRUE(c.waitFor([](auto& r) { return r.back().mac == kMacA && r.back().type == 1; }, 3s));

    // A clear makes the next answer type 1 and sends no gone report itself...
    const std::size_t beforeClear = c.reports.size();
    PINDLE_SEARCH_ClearDeviceInfo();
    PINDLE_SEARCH_Manual();
    ASSERT_TRUE(c.waitForFrom(beforeClear, kMacA, 1, 3s));
    ASSERT_TRUE(c.waitForFrom(beforeClear, kMacB, 1, 3s));
    EXPECT_EQ(c.count(kMacB, 2), 0);
    // ...and a device silent after a clear is still reported gone.
    const std::size_t beforeSilence = c.reports.size();
    responder.setOn(kMacA, false);
    PINDLE_SEARCH_ClearDeviceInfo();
    ASSERT_TRUE(c.waitForFrom(beforeSilence, kMacA, 2, 8s));
    // One from the first silence and one from this, so the clear added none of its own.
    EXPECT_EQ(c.count(kMacA, 2), 2);
}

TEST_F(PindleSearchTest, MalformedRepliesNeverReachTheCallback)
{
    ZYN_RUN_IN_PRIVATE_NETNS();
    quickPasses();
    Responder responder;
    Collector& c = m_collector;
    // Puts the size as the only thing wrong with an answer whose root and MAC are good.
    const std::string big(20000, 'x');
    const struct
    {
        const char* mac;
        std::string doc;
    } cases[] = {
        {"02:00:00:00:00:01", resultDoc("02:00:00:00:00:1", "127.0.0.20")}, // short pair
        {"02:00:00:00:00:02", resultDoc("02-00-00-00-00-02", "127.0.0.21")}, // wrong separator
        {"02:00:00:00:00:03", resultDoc("02:00:00:00:00:0G", "127.0.0.22")}, // not hex
        {"02:00:00:00:00:04", "<other mac=\"02:00:00:00:00:04\"/>"}, // wrong root
        {"02:00:00:00:00:05",
         "<multicastSearchResult mac=\"02:00:00:00:00:05\"><a>" + big + "</a></multicastSearchResult>"},
        {"02:00:00:00:00:06", resultDoc("02:00:00:00:00:06", "1", "bogusCommand")}, // unknown reply
        {"02:00:00:00:00:07", "not xml at all"},
    };
    int i = 0;
    for (const auto& k : cases)
        responder.setDevice(k.mac, "127.0.0." + std::to_string(20 + i++), k.doc);
    // The one good device proves that the pass was answered at all. Its key sorts after those of
    // the cases, so the responder sends its answer last, when the bad ones are already out.
    responder.setDevice(kMacA, "127.0.0.40", resultDoc(kMacA, "127.0.0.40"));
    PINDLE_SEARCH_Initial(&Collector::callback, &c, 32);
    PINDLE_SEARCH_Manual();
    ASSERT_TRUE(c.waitFor([](auto& r) { return !r.empty(); }, 3s));
    // Leaves time for a report that should not come.
    std::this_thread::sleep_for(500ms);
    const std::vector<Report> reports = c.reports.all();
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].mac, kMacA);
    // Seven cases, seven refusals: the answers did arrive and were turned down, not lost.
    EXPECT_GE(zyn::platform::searchStats().repliesRejected, 7u);
}

TEST_F(PindleSearchTest, SetCommandsCarryTheMacAndNoClearPassword)
{
    ZYN_RUN_IN_PRIVATE_NETNS();
    quickPasses();
    Responder responder;
    Collector& c = m_collector;
    // Switched off, so it does not answer the search; the reports checked at the end are then the
    // command replies alone.
    responder.setDevice(kMacA, "127.0.0.10", resultDoc(kMacA, "127.0.0.10"), false);
    const unsigned char mac[6] = {0x02, 0, 0, 0, 0, 0x0A};
    const char* setIp = "<searchSetIP password=\"s3cret-pw\" ipAddr=\"127.0.0.50\" dhcpSwitch=\"false\"/>";
    EXPECT_FALSE(PINDLE_SET_CONFIG(mac, setIp)) << "before Initial";

    PINDLE_SEARCH_Initial(&Collector::callback, &c, 32);
    EXPECT_TRUE(PINDLE_SET_DevRestoreDefault(mac));
    EXPECT_TRUE(PINDLE_SET_CONFIG(mac, setIp));
    EXPECT_TRUE(PINDLE_SET_Telnet(mac, "<searchSetTelnet telnet=\"on\" password=\"s3cret-pw\"/>"));
    EXPECT_FALSE(PINDLE_SET_CONFIG(mac, "<unclosed")) << "a bad document is not sent";
    EXPECT_FALSE(PINDLE_SET_CONFIG(nullptr, setIp));

    // Gives the responder's thread time to receive and record the commands.
    std::this_thread::sleep_for(300ms);
    std::vector<Responder::Received> commands;
    for (const auto& r : responder.received())
        if (r.root == "searchCommand")
            commands.push_back(r);
    // Three and no more: the call before Initial, the unclosed document and the null MAC sent
    // nothing.
    ASSERT_EQ(commands.size(), 3u);
    const char* names[] = {"restoreDefault", "setConfig", "setTelnet"};
    for (size_t k = 0; k < 3; ++k) {
        pugi::xml_document doc;
        ASSERT_TRUE(doc.load_string(commands[k].text.c_str()));
        pugi::xml_node root = doc.document_element();
        EXPECT_STREQ(root.attribute("command").value(), names[k]);
        EXPECT_STREQ(root.attribute("mac").value(), "02:00:00:00:00:0A");
        // Searches the raw datagram, so the password may not turn up in any attribute or element.
        EXPECT_EQ(commands[k].text.find("s3cret-pw"), std::string::npos) << commands[k].text;
    }
    pugi::xml_document doc;
    doc.load_string(commands[1].text.c_str());
    pugi::xml_node el = doc.document_element().child("searchSetIP");
    EXPECT_STREQ(el.attribute("ipAddr").value(), "127.0.0.50");
    // The digest goes out in the password's place. Its value is not compared, only its length of
    // 64 characters and that a nonce comes with it.
    EXPECT_EQ(std::string(el.attribute("passwordDigest").value()).size(), 64u);
    EXPECT_FALSE(std::string(el.attribute("nonce").value()).empty());

    // Replies to the three commands map to 10001, 10002 and 10003.
    responder.sendFrom(kMacA, resultDoc(kMacA, "127.0.0.10", "restoreDefault"));
    responder.sendFrom(kMacA, resultDoc(kMacA, "127.0.0.50", "setConfig"));
    responder.sendFrom(kMacA, resultDoc(kMacA, "127.0.0.50", "setTelnet"));
    ASSERT_TRUE(c.waitFor([](auto& r) { return r.size() >= 3; }, 2s));
    {
        const std::vector<Report> reports = c.reports.all();
        EXPECT_EQ(reports[0].type, 10001);
        EXPECT_EQ(reports[1].type, 10002);
        EXPECT_EQ(reports[2].type, 10003);
    }

    // Quitting closes the way for commands again, the same state as before Initial.
    PINDLE_SEARCH_Quit();
    EXPECT_FALSE(PINDLE_SET_DevRestoreDefault(mac)) << "after Quit";
}

TEST_F(PindleSearchTest, NetworkAdapterByNameOrAddressWithinTheAllowList)
{
    ZYN_RUN_IN_PRIVATE_NETNS();
    EXPECT_EQ(PINDLE_SEARCH_SetNetworkAdapter("lo"), 0);
    EXPECT_EQ(PINDLE_SEARCH_SetNetworkAdapter("127.0.0.1"), 0);
    // An empty name is accepted like null in the start-up test, while an unknown name or an
    // address that no adapter has gives -1.
    EXPECT_EQ(PINDLE_SEARCH_SetNetworkAdapter(""), 0);
    EXPECT_EQ(PINDLE_SEARCH_SetNetworkAdapter("nosuch0"), -1);
    EXPECT_EQ(PINDLE_SEARCH_SetNetworkAdapter("10.1.2.3"), -1);

    // An allow-list without lo leaves nothing to search on.
    zyn::platform::setSearchInterfaces({"eth7"});
    // The same name was accepted above; only the allow-list has changed.
    EXPECT_EQ(PINDLE_SEARCH_SetNetworkAdapter("lo"), -1);
    Responder responder;
    Collector& c = m_collector;
    PINDLE_SEARCH_SetNetworkAdapter(nullptr);
    PINDLE_SEARCH_Initial(&Collector::callback, &c, 32);
    PINDLE_SEARCH_Manual();
    // Long enough for the manual pass to have shown up, had it been sent.
    std::this_thread::sleep_for(500ms);
    EXPECT_TRUE(responder.received().empty());
    zyn::platform::setSearchInterfaces({"lo"});
    // The new list takes effect on the next pass, with no second Initial.
    PINDLE_SEARCH_Manual();
    EXPECT_TRUE(zyn::test::eventually([&] { return !responder.received().empty(); }, 3s));
}

TEST_F(PindleSearchTest, QuitWaitsForTheCallbackAndNoneFollows)
{
    ZYN_RUN_IN_PRIVATE_NETNS();
    quickPasses();
    Responder responder;
    // Twenty answers at 20 ms each keep the callback busy for about 400 ms, so Quit, called after
    // the first, comes while others are still waiting.
    for (int i = 0; i < 20; ++i) {
        char mac[18];
        // The text takes 17 characters and the closing zero, exactly the 18 of the buffer.
        std::snprintf(mac, sizeof mac, "02:00:00:00:01:%02X", i);
        responder.setDevice(mac, "127.0.1." + std::to_string(i + 1), resultDoc(mac, "x"));
    }
    struct Slow
    {
        std::atomic<int> calls{0};
        // True from entry to exit of the callback, so a Quit that returned too early would find it
        // set.
        std::atomic<bool> inside{false};
        static void cb(const char*, int, const char*, void* user)
        {
            auto* s = static_cast<Slow*>(user);
            s->inside = true;
            std::this_thread::sleep_for(20ms);
            // Counted at the end, so a call in progress when Quit returned would also raise the
            // number later.
            ++s->calls;
            s->inside = false;
        }
    } slow;
    PINDLE_SEARCH_Initial(&Slow::cb, &slow, 32);
    PINDLE_SEARCH_StartAuto(1);
    ASSERT_TRUE(zyn::test::eventually([&] { return slow.calls > 0; }, 5s));
    // Called in the body and not left to TearDown, because `slow` is a local that the callback
    // writes to.
    PINDLE_SEARCH_Quit();
    EXPECT_FALSE(slow.inside.load());
    const int after = slow.calls;
    std::this_thread::sleep_for(onePass()); // replies of a pass still in flight would land in it
    EXPECT_EQ(slow.calls.load(), after);
}
