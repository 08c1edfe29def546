// A window destroyed while a key-1 job of its own is under way, one row per job. Device 0 answers
// at once; device 1 only after the shutdown's bounded wait for key 1 has given up, so the job
// outlives the window; device 2 would come next. No GUI event is served from the job's start until
// the window is gone, so what the job handed the GUI thread for device 0 is still queued when the
// window is freed; events are then served until device 1 has been quiet for longer than its
// delay. Under AddressSanitizer any use of the freed window ends the test; in every build the job
// ends with the window: once it is gone, no device but the slow one reads a request.
//
// The window may queue other key-1 work of its own before the job (a camera the search reports
// gone and found again under load is asked for its name again), so the job is known by the request
// it sends each device first, not by any request.
#include "AppTestSupport.h"

#include "app/MainWindow.h"

#include "common/ThreadDispatcher.h"
#include "devsim/Services.h"
#include "registry/DeviceManager.h"

#include "../support/Eventually.h"
#include "../support/FleetFixture.h"
#include "../support/NamedRows.h"
#include "../support/PrivateNetns.h"
#include "../support/Sanitizers.h"

#include <QHostAddress>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <string>
#include <vector>

using namespace std::chrono_literals;

namespace {

// Past the shutdown's 3 s wait for key 1, within the 5 s a request may take.
constexpr std::chrono::milliseconds kSlow{ThreadDispatcher::kStopLimitMs + 1000};
const std::string kInFlightPassword = "Zx9!Zx9!pq";

struct InFlightRow
{
    const char* name;
    bool activated; // the fleet's devices
    const char* version;
    const char* firstRequest; // what the job asks each device first
    // Posts the job to key 1 for every device of the fleet.
    void (*start)(MainWindow& window, const QStringList& macs, const std::string& password);
};

void PrintTo(const InFlightRow& row, std::ostream* os)
{
    *os << row.name;
}

const InFlightRow kRows[] = {
    {"manual refresh", true, "5.2.0", "GetLoadInfo",
     [](MainWindow& w, const QStringList& macs, const std::string& password) {
         w.refreshManualDevices(macs, "admin", password);
     }},
    {"name refresh", true, "5.2.0", "GetDeviceInfo",
     [](MainWindow& w, const QStringList& macs, const std::string&) {
         for (const QString& mac : macs)
             w.refreshDeviceInfo(mac.toStdString());
     }},
    {"IPv4 batch", true, "5.2.0", "GetNetBasicConfig",
     [](MainWindow& w, const QStringList& macs, const std::string& password) {
         w.setIPv4Worker(macs, "admin", password, true, QHostAddress(), QHostAddress(), QHostAddress(),
                         QHostAddress());
     }},
    {"IPv6 batch", true, "5.2.0", "SetIPV6Config",
     [](MainWindow& w, const QStringList& macs, const std::string& password) {
         w.setIPv6Worker(macs, "admin", password, true, QHostAddress(), QHostAddress(), 64, QHostAddress());
     }},
    {"activation", false, "5.0.3", "ActiveDeviceConfig",
     [](MainWindow& w, const QStringList& macs, const std::string&) {
         w.activateWorker(macs, "admin", kInFlightPassword, false);
     }},
};

class CloseInFlight : public ::testing::TestWithParam<InFlightRow>
{
protected:
    // The window on its search page once every device has its row, and every key-1 job its
    // start-up made (the name refresh of long names) has ended.
    MainWindow& open(const InFlightRow& row)
    {
        zyn::test::FleetSetup setup{.count = 3, .versions = {row.version}, .activated = row.activated};
        setup.password = MainWindow::kDefaultDevicePassword;
        m_fleet = zyn::test::startFleet(setup);
        for (int i = 0; i < 3; ++i) {
            m_fleet->modify(i, [](devsim::DeviceState& d) {
                d.devName = std::string(19, 'n'); // a name the search may have cut
                d.supportSecurityQuestion = false; // activation ends without a dialog
            });
            m_fleet->setApiOverride(
                i, "GetDeviceInfo", 200,
                "<config><deviceInfo><deviceName>Whole</deviceName></deviceInfo></config>");
        }
        m_world.writeAppIni(zyn::apptest::testAppIni());
        m_world.selectAppIni();
        zyn::apptest::app();
        m_window = std::make_unique<MainWindow>();
        EXPECT_TRUE(zyn::apptest::waitFor([this] { return macs().size() == 3 && rowsListed(); },
                                          zyn::apptest::kFleetListedLimit));
        auto done = std::make_shared<std::atomic<bool>>(false);
        ThreadDispatcher::instance().post(1, [done] { done->store(true); });
        EXPECT_TRUE(zyn::apptest::waitFor([done] { return done->load(); }, 60s));
        zyn::apptest::settle();
        return *m_window;
    }

    QStringList macs() const
    {
        QStringList list;
        for (int i = 0; i < m_fleet->count(); ++i)
            list << QString::fromStdString(m_fleet->device(i).mac);
        return list;
    }

    bool rowsListed() const
    {
        for (const QString& mac : macs())
            if (!m_window->findDeviceItem(mac))
                return false;
        return true;
    }

    // The HTTP requests the device has read since the journal was last cleared.
    std::vector<devsim::JournalEntry> asked(int device) const
    {
        return zyn::test::requestsOf(*m_fleet, device,
                                     [](const devsim::JournalEntry& e) { return e.service == "http"; });
    }

    bool askedFor(int device, const std::string& path) const
    {
        const std::vector<devsim::JournalEntry> requests = asked(device);
        return std::any_of(requests.begin(), requests.end(),
                           [&](const devsim::JournalEntry& e) { return e.path == path; });
    }

    // The requests of devices other than the slow one read after `sinceMs` (steady-clock ms).
    std::vector<std::string> readBesidesTheSlowOneAfter(int64_t sinceMs) const
    {
        std::vector<std::string> late;
        for (int device : {0, 2})
            for (const devsim::JournalEntry& e : asked(device))
                if (e.atMs > sinceMs)
                    late.push_back(std::to_string(device) + " " + e.path);
        return late;
    }

    // When device 1 last read a request (steady-clock milliseconds), 0 before any.
    int64_t lastAskedAt() const
    {
        int64_t last = 0;
        for (const devsim::JournalEntry& e : asked(1))
            last = std::max(last, e.atMs);
        return last;
    }

    void TearDown() override
    {
        m_window.reset();
        m_fleet.reset();
    }

    zyn::apptest::World m_world;
    std::unique_ptr<devsim::Fleet> m_fleet;
    std::unique_ptr<MainWindow> m_window;
};

int64_t nowMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

TEST_P(CloseInFlight, TheJobNeverReachesTheFreedWindowAndEndsWithIt)
{
    ZYN_RUN_IN_PRIVATE_NETNS();
    const InFlightRow& row = GetParam();
    MainWindow& w = open(row);
    m_fleet->clearJournal();
    m_fleet->setSlow(1, static_cast<int>(kSlow.count()));
    row.start(w, macs(), MainWindow::kDefaultDevicePassword);
    // Polled without serving GUI events: the job's hops for device 0 stay queued.
    ASSERT_TRUE(zyn::test::eventually([&] { return askedFor(1, row.firstRequest); },
                                      60s * zyn::test::kSanitizerSlowdown))
        << "the job reached the slow device";
    EXPECT_TRUE(askedFor(0, row.firstRequest));
    m_window.reset();
    const int64_t closedAt = nowMs();
    const auto quiet = [this] { return nowMs() - lastAskedAt() > (kSlow + 2s).count(); };
    EXPECT_TRUE(zyn::apptest::waitFor(quiet, 120s));
    zyn::apptest::settle(20);
    EXPECT_EQ(readBesidesTheSlowOneAfter(closedAt), std::vector<std::string>{})
        << "the job ended with the window";
}

INSTANTIATE_TEST_SUITE_P(Jobs, CloseInFlight, ::testing::ValuesIn(kRows), zyn::test::RowName());

} // namespace
