#pragma once

// The live preview against simulated devices: a fleet on loopback inside the test's private
// network namespace, the devices' records in the process registry, a play controller with a
// recording state listener and a surface, and the checks on what the surface shows.
//
//   TEST_F(LivePreview, Plays) {
//       ZYN_RUN_IN_PRIVATE_NETNS();
//       startDevices();
//       controller->startAsync(mac(0));
//       EXPECT_TRUE(waitStates({3, 7, 9, 11}));
//   }

#include "../support/ScratchLog.h"
#include "../support/Eventually.h"
#include "../support/FleetFixture.h"
#include "../support/PatternPicture.h"
#include "../support/PrivateNetns.h"
#include "../support/Sanitizers.h"
#include "PlayerSupport.h"
#include "common/IniFile.h"
#include "liveview/AVPlayer.h"
#include "liveview/PlayController.h"
#include "liveview/VideoSurface.h"
#include "registry/DeviceManager.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace zyn::test {

inline const QRect kPreviewDisplay(0, 0, 320, 240);
inline constexpr uint16_t kRtspTestPort = 554; // the fleet's and the controller's default

// True when a connect to address:port is taken.
inline bool accepts(const std::string& address, uint16_t port)
{
    platform::UniqueFd fd(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    inet_pton(AF_INET, address.c_str(), &a.sin_addr);
    return fd && ::connect(fd.get(), reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
}

// Records every state the controller reports, with the MAC and the start's token it came with.
class StateRecorder
{
public:
    PlayController::StateListener listener()
    {
        return [this](const std::string& mac, int state, uint64_t start) {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_states.push_back(state);
            m_macs.push_back(mac);
            m_starts.push_back(start);
        };
    }
    std::vector<uint64_t> starts() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_starts;
    }
    std::vector<int> states() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_states;
    }
    std::vector<std::string> macs() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_macs;
    }

private:
    mutable std::mutex m_mutex;
    std::vector<int> m_states;
    std::vector<std::string> m_macs;
    std::vector<uint64_t> m_starts;
};

inline std::string statesText(const std::vector<int>& states)
{
    std::ostringstream out;
    for (size_t i = 0; i < states.size(); ++i)
        out << (i ? ", " : "") << states[i];
    return out.str();
}

// What the log says when a stop waits for the reply of a TEARDOWN that went out.
inline constexpr const char* kTeardownAwaited = "rtsp TEARDOWN sent, its reply awaited";
// A wait for a TEARDOWN's reply that shows by its size: a stop that must wait for none ends far
// below it (kStopBound), even under a sanitizer on a loaded machine (a release has taken about a
// second there); a stop that waits it out does not.
inline constexpr std::chrono::milliseconds kLongTeardownWait{20000};
inline constexpr std::chrono::milliseconds kStopBound{10000};

class LivePreview : public ScratchLog
{
protected:
    void SetUp() override
    {
        ScratchLog::SetUp();
        ensureGuiApp();
    }

    void TearDown() override
    {
        if (controller) {
            controller->setStateListener({});
            controller->release();
        }
        controller.reset();
        fleet.reset();
        ScratchLog::TearDown();
    }

    // Makes these [CONFIG] settings the program's: selects a settings file of the test's scratch
    // folder, so it comes before anything reads a setting.
    void useSettings(const std::vector<std::pair<std::string, int>>& values)
    {
        const std::string path = m_logDir + "/settings.ini";
        {
            std::ofstream out(path);
            out << "[CONFIG]\n";
            for (const auto& [key, value] : values)
                out << key << "=" << value << "\n";
        }
        ASSERT_EQ(IniFile::programIni(path).path(), path) << "a setting was read before";
    }

    // Makes the controller's stall bound `seconds` ([CONFIG] PreviewStallTimeout).
    void useStallTimeout(int seconds)
    {
        useSettings({{PlayController::kStallTimeoutKey, seconds}});
        ASSERT_EQ(PlayController::stallTimeoutMs(), seconds * 1000);
    }

    // Makes a stop's wait for a TEARDOWN's reply `ms` ([CONFIG] RtspTeardownWaitMs).
    void useTeardownWait(std::chrono::milliseconds ms)
    {
        useSettings({{PlayController::kTeardownWaitKey, static_cast<int>(ms.count())}});
        ASSERT_EQ(PlayController::teardownWaitMs(), ms.count());
    }

    // Starts the fleet, puts every device's record in the process registry (`tweak` may change
    // each record first) and makes the controller.
    void startDevices(devsim::FleetOptions options = fleetOptions({.count = 1}),
                      const std::function<void(DeviceInfo&)>& tweak = {})
    {
        std::string error;
        fleet = test::startFleet(options, &error);
        ASSERT_TRUE(fleet) << error;
        for (int i = 0; i < fleet->count(); ++i)
            ASSERT_TRUE(DeviceManager::instance().addDevice(recordOf(fleet->device(i), tweak), false));
        makeController();
    }

    void makeController()
    {
        controller = std::make_unique<PlayController>();
        controller->setUser("admin").setPassword(kFleetPassword).setStateListener(recorder.listener());
        controller->setDisplay(surface, kPreviewDisplay);
    }

    static std::shared_ptr<DeviceInfo> recordOf(const devsim::DeviceState& d,
                                                const std::function<void(DeviceInfo&)>& tweak)
    {
        auto r = std::make_shared<DeviceInfo>();
        r->mac = d.mac;
        r->ip1 = d.loopback;
        r->dataPort = d.dataPort;
        r->httpPort = d.httpPort;
        r->productSeries = d.type;
        r->softwareVer = d.softwareVer;
        r->activated = d.activated ? 1 : 0;
        if (tweak)
            tweak(*r);
        return r;
    }

    std::string mac(int i) const { return fleet->device(i).mac; }

    // Makes device i a dome camera (manufacturer "ZE_DIVU") with these RTSP knobs; its RTSP port
    // takes connections once modify returns.
    void makeDome(int i, const devsim::RtspKnobs& knobs = {})
    {
        fleet->setRtspKnobs(i, knobs);
        fleet->modify(i, [](devsim::DeviceState& d) { d.manufacturer = "ZE_DIVU"; });
        ASSERT_TRUE(accepts(fleet->device(i).loopback, kRtspTestPort));
    }

    // Waits until the listener has heard exactly `expected` (a longer run fails at once). The
    // limits of this wait and of waitPicture are hang guards, scaled by the sanitizer slowdown:
    // under ThreadSanitizer, among a full pass on a loaded machine, a first picture has taken
    // more than ten seconds.
    bool waitStates(const std::vector<int>& expected,
                    std::chrono::milliseconds limit = std::chrono::seconds(15))
    {
        const bool reached = eventually(
            [&] {
                const std::vector<int> now = recorder.states();
                return now.size() >= expected.size();
            },
            limit * kSanitizerSlowdown);
        const std::vector<int> now = recorder.states();
        EXPECT_EQ(statesText(now), statesText(expected));
        return reached && now == expected;
    }

    // Fails with the states the preview went through (a stream that ended shows there).
    testing::AssertionResult waitPicture(std::chrono::milliseconds limit = std::chrono::seconds(10))
    {
        if (eventually([&] { return showsPatternQuadrants(surface->picture()); }, limit * kSanitizerSlowdown))
            return testing::AssertionSuccess();
        return testing::AssertionFailure() << "no picture; states " << statesText(recorder.states());
    }

    // Data-port commands of device i with this code.
    size_t commandsSent(int i, uint32_t code) const
    {
        size_t n = 0;
        for (const devsim::DataCommand& c : devsim::dataCommands(fleet->journal(), i))
            n += c.code == code ? 1 : 0;
        return n;
    }

    std::unique_ptr<devsim::Fleet> fleet;
    std::shared_ptr<VideoSurface> surface = std::make_shared<VideoSurface>();
    StateRecorder recorder;
    std::unique_ptr<PlayController> controller;
};

} // namespace zyn::test
