// devsim's knobs for the registry's device operations: reply overrides, the SD-card script, the
// FormatSdCard delay, journal times and the security question of a device not yet activated.

#include "devsim/Fleet.h"
#include "devsim/Services.h"

#include "../support/Eventually.h"
#include "../support/FleetFixture.h"
#include "../support/PrivateNetns.h"
#include "CurlRunner.h"

#include <pugixml.hpp>

#include <chrono>
#include <optional>
#include <thread>

using devsim::test::runCurl;

namespace {

using zyn::test::kFleetPassword;

class OperationKnobsTest : public ::testing::Test
{
protected:
    void startFleet(bool activated = true)
    {
        fleet = zyn::test::startFleet({.count = 1, .activated = activated});
    }

    std::string url(const std::string& api)
    {
        const auto d = fleet->device(0);
        return "http://" + d.loopback + ":" + std::to_string(d.httpPort) + "/" + api;
    }

    devsim::test::CurlResult get(const std::string& api, std::vector<std::string> extra = {})
    {
        std::vector<std::string> args = {"--digest", "-u", "admin:" + kFleetPassword};
        args.insert(args.end(), extra.begin(), extra.end());
        args.push_back(url(api));
        return runCurl(args);
    }

    devsim::test::CurlResult post(const std::string& api, const std::string& body)
    {
        return runCurl({"--digest", "-u", "admin:" + kFleetPassword, "--data-binary", body, url(api)});
    }

    // The card's status as GetSdCardStatus reports it; "(none)" without a status element.
    std::string sdStatus()
    {
        const auto r = get("GetSdCardStatus");
        pugi::xml_document doc;
        doc.load_string(r.body.c_str());
        pugi::xml_node status = doc.first_element_by_path("config/sdCardInfo/status");
        return status ? status.text().get() : "(none)";
    }

    std::unique_ptr<devsim::Fleet> fleet;
};

std::string formatBody()
{
    return std::string("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<config version=\"1.0\" xmlns=\"")
           + devsim::kConfigNamespace + "\"><sdCardInfo><picPercent>10</picPercent></sdCardInfo></config>";
}

} // namespace

TEST_F(OperationKnobsTest, OverridesAnswerByApiNameUntilCleared)
{
    ZYN_RUN_IN_PRIVATE_NETNS();
    startFleet();
    fleet->setApiOverride(0, "GetImageConfigEx", 500);
    fleet->setApiOverride(0, "GetDeviceInfo", 202, std::string("<config><custom>yes</custom></config>"));
    EXPECT_EQ(get("GetImageConfigEx/1").httpStatus, 500); // by name, whatever the channel
    const auto custom = get("GetDeviceInfo");
    EXPECT_EQ(custom.httpStatus, 202);
    EXPECT_NE(custom.body.find("<custom>yes</custom>"), std::string::npos);

    // A 401 override carries the challenge, also to a client with good credentials.
    fleet->setApiOverride(0, "GetLoadInfo", 401);
    const auto challenged = runCurl({"-i", url("GetLoadInfo")});
    EXPECT_EQ(challenged.httpStatus, 401);
    EXPECT_NE(challenged.body.find("WWW-Authenticate"), std::string::npos);
    EXPECT_EQ(get("GetLoadInfo").httpStatus, 401);

    fleet->clearApiOverride(0, "GetDeviceInfo");
    EXPECT_EQ(get("GetDeviceInfo").httpStatus, 200);
}

TEST_F(OperationKnobsTest, SdCardReportsUninitForTheGivenReadsThenItsStatus)
{
    ZYN_RUN_IN_PRIVATE_NETNS();
    startFleet();
    fleet->setSdUninitReads(0, 2);
    EXPECT_EQ(sdStatus(), "uninit");
    EXPECT_EQ(sdStatus(), "uninit");
    EXPECT_EQ(sdStatus(), "normal");
}

TEST_F(OperationKnobsTest, ScriptedFormatShowsItsProgressThenFormated)
{
    ZYN_RUN_IN_PRIVATE_NETNS();
    startFleet();
    // The end is polled for. A status read that ends inside the format's window must show the
    // progress; on a machine so loaded that the two curl runs outlast the window there is nothing
    // to tell, and the read is not judged.
    static constexpr std::chrono::milliseconds kFormat{4000};
    const auto formated = [this] { return sdStatus() == "formated"; };
    const auto expectDuringFormat = [this](const std::optional<std::string>& progress, const char* shown) {
        fleet->setSdFormatScript(0, static_cast<int>(kFormat.count()), progress);
        const auto start = std::chrono::steady_clock::now();
        ASSERT_EQ(post("FormatSdCard", formatBody()).httpStatus, 200);
        const std::string status = sdStatus();
        if (std::chrono::steady_clock::now() - start < kFormat) {
            EXPECT_EQ(status, shown);
        }
    };
    expectDuringFormat("formatting", "formatting");
    EXPECT_TRUE(zyn::test::eventually(formated, 3 * kFormat));
    expectDuringFormat(std::nullopt, "(none)");
    EXPECT_TRUE(zyn::test::eventually(formated, 3 * kFormat));
}

TEST_F(OperationKnobsTest, FormatDelayHoldsOnlyTheFormatAnswer)
{
    ZYN_RUN_IN_PRIVATE_NETNS();
    startFleet();
    // Long enough that a loaded machine's own delays (a client process starting takes seconds
    // there) stay well inside it: a held read would take the whole delay, a held challenge twice it.
    constexpr std::chrono::milliseconds kDelay{5000};
    fleet->setFormatSdCardDelay(0, static_cast<int>(kDelay.count()));
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(get("GetSdCardStatus").httpStatus, 200);
    const auto afterRead = std::chrono::steady_clock::now();
    EXPECT_LT(afterRead - start, kDelay);
    ASSERT_EQ(post("FormatSdCard", formatBody()).httpStatus, 200);
    // Digest: the challenge comes at once, the answer after the delay.
    const auto took = std::chrono::steady_clock::now() - afterRead;
    EXPECT_GE(took, kDelay);
    EXPECT_LT(took, 2 * kDelay);
}

TEST_F(OperationKnobsTest, JournalEntriesCarrySteadyClockMilliseconds)
{
    ZYN_RUN_IN_PRIVATE_NETNS();
    startFleet();
    const auto ms = [] {
        return std::chrono::duration_cast<std::chrono::milliseconds>(
                   std::chrono::steady_clock::now().time_since_epoch())
            .count();
    };
    const int64_t before = ms();
    get("GetLoadInfo");
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    get("GetLoadInfo");
    const int64_t after = ms();
    const auto journal = fleet->journal();
    ASSERT_EQ(journal.size(), 2u);
    EXPECT_GE(journal[0].atMs, before);
    EXPECT_GE(journal[1].atMs, journal[0].atMs + 50);
    EXPECT_LE(journal[1].atMs, after);
}

TEST_F(OperationKnobsTest, SecurityQuestionIsOpenOnlyBeforeActivation)
{
    ZYN_RUN_IN_PRIVATE_NETNS();
    startFleet(false);
    EXPECT_EQ(runCurl({url("GetSecurityQuestion")}).httpStatus, 200);
    EXPECT_EQ(runCurl({url("GetDeviceInfo")}).httpStatus, 401);
    fleet->modify(0, [](devsim::DeviceState& d) {
        d.activated = true;
        d.password = kFleetPassword;
    });
    EXPECT_EQ(runCurl({url("GetSecurityQuestion")}).httpStatus, 401);
    EXPECT_EQ(get("GetSecurityQuestion").httpStatus, 200);
}
