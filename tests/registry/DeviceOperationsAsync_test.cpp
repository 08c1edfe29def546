// The asynchronous device operations: the registry's worker, completions, the password chain, a
// format that stalls, and what reaches the log.

#include "registry/DeviceManager.h"

#include "common/Base64.h"
#include "platform/CMarkupSTL.h"
#include "registry/RequestDocument.h"

#include "../support/Eventually.h"
#include "../support/NamedRows.h"
#include "../support/PrivateNetns.h"
#include "OperationsFixture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <optional>
#include <thread>

using namespace std::chrono_literals;
using zyn::test::kFleetPassword;
using zyn::test::steadyMs;

namespace {

// One completion as the test saw it.
struct Done
{
    std::string tag;
    std::string mac;
    int status = 0;
    int64_t atMs = 0; // when the completion returned
};

// Gives the tests completions that report under a tag. An operation is posted to the registry's
// worker, its completion adds a Done to the shared reports, and the test waits for that tag in its
// own thread.
class AsyncOperations : public zyn::test::OperationsTest
{
protected:
    void TearDown() override
    {
        // The override is static and would last into later tests; 0 takes it off.
        zyn::DeviceManager::setStallLimitOverride(0);
        OperationsTest::TearDown();
    }

    // The linger holds the completion back before it reports, which stretches the time in which a
    // later operation must not start.
    zyn::DeviceManager::ReplyCallback replyTo(const std::string& tag, std::chrono::milliseconds linger = 0ms)
    {
        return [this, tag, linger](const std::string& mac, int status, const std::shared_ptr<CMarkupSTL>&) {
            std::this_thread::sleep_for(linger);
            done.add({tag, mac, status, steadyMs()});
        };
    }

    zyn::DeviceManager::StatusCallback statusTo(const std::string& tag)
    {
        return [this, tag](const std::string& mac, int status) { done.add({tag, mac, status, steadyMs()}); };
    }

    // Waits for the completion of that tag; its report, or none after the time-out.
    std::optional<Done> waitFor(const std::string& tag, std::chrono::milliseconds timeout = 10s)
    {
        if (!done.waitFor([&](const std::vector<Done>& all) { return find(all, tag).has_value(); }, timeout))
            return std::nullopt;
        return find(done.all(), tag);
    }

    // Posts a check and waits for it: everything posted before has run.
    void drain()
    {
        // Relies on the worker running its posts one after another in the order given. Only then
        // does the end of this check prove that the earlier ones are over; its result does not
        // matter.
        std::atomic<bool> checked{false};
        registry.checkDevice("any", "", "", [&checked](bool) { checked = true; });
        ASSERT_TRUE(zyn::test::eventually([&] { return checked.load(); }, 20s));
    }

    // The first report with the tag wins, so each completion of a test needs a tag of its own.
    static std::optional<Done> find(const std::vector<Done>& all, const std::string& tag)
    {
        for (const Done& d : all)
            if (d.tag == tag)
                return d;
        return std::nullopt;
    }

    // Outlives the registry's worker, which the base's TearDown ends.
    zyn::test::Reports<Done> done;
};

} // namespace

TEST_F(AsyncOperations, CompletionGetsTheMacStatusAndReply)
{
    ZYN_RUN_IN_PRIVATE_NETNS();
    startDevices({.count = 1});
    std::string model;
    std::atomic<bool> called{false};
    registry.GetDeviceInfo(mac(0), "admin", kFleetPassword,
                           [&](const std::string& m, int status, const std::shared_ptr<CMarkupSTL>& reply) {
                               EXPECT_EQ(m, mac(0));
                               EXPECT_EQ(status, 200);
                               // The path is config, deviceInfo, model, entered one level at a
                               // time from the start of the document. A missing element ends the
                               // chain and leaves the model empty, which the comparison below then
                               // catches.
                               reply->ResetPos();
                               if (reply->FindElem("config") && reply->IntoElem()
                                   && reply->FindElem("deviceInfo") && reply->IntoElem()
                                   && reply->FindElem("model"))
                                   model = reply->GetData();
                               // Set last, so that the test thread reads the model only after it
                               // has been written.
                               called = true;
                           });
    ASSERT_TRUE(zyn::test::eventually([&] { return called.load(); }));
    EXPECT_EQ(model, fleet->device(0).model);

    // A MAC that none of the started devices has. The completion is still called, with -1 and the
    // MAC asked for, so a caller is not left waiting.
    registry.GetImageConfig("02:5A:00:FF:FF:FF", "admin", kFleetPassword, replyTo("unknown"), 1);
    const auto unknown = waitFor("unknown");
    ASSERT_TRUE(unknown);
    EXPECT_EQ(unknown->status, -1);
    EXPECT_EQ(unknown->mac, "02:5A:00:FF:FF:FF");
}

TEST_F(AsyncOperations, GuardedFormsWithoutCompletionSendNothing)
{
    ZYN_RUN_IN_PRIVATE_NETNS();
    startDevices({.count = 1});
    // Read first to have a valid document to send back below. The journal is cleared afterwards so
    // that this request does not count.
    CMarkupSTL image;
    ASSERT_EQ(registry.GetImageConfig(mac(0), "admin", kFleetPassword, image, 1), 200);
    fleet->clearJournal();

    // A read without a completion has nobody to take its reply, so no request goes out. An empty
    // callback and nullptr are treated alike.
    registry.GetDeviceInfo(mac(0), "admin", kFleetPassword, zyn::DeviceManager::ReplyCallback{});
    registry.GetSecurityQuestion(mac(0), "admin", kFleetPassword, nullptr);
    drain();
    EXPECT_TRUE(requests(0).empty());

    // These two act on the device, so unlike the reads they are sent even when nobody waits for
    // the status.
    registry.SetImageConfig(mac(0), "admin", kFleetPassword, image.GetDoc(), nullptr, 1);
    registry.loadDefault(mac(0), "admin", kFleetPassword, zyn::DeviceManager::StatusCallback{});
    drain();
    EXPECT_GE(sent(0, "SetImageConfig/1"), 1u);
    EXPECT_GE(sent(0, "RestoreFactorySettings"), 1u);
}

TEST_F(AsyncOperations, LaterCallStartsAfterTheEarlierCompletionReturned)
{
    ZYN_RUN_IN_PRIVATE_NETNS();
    startDevices({.count = 2});
    // The first device is slow and its completion lingers for 300 ms more, while the second
    // answers at its usual speed. Were the two run side by side, the second request would arrive
    // before the first completion had returned.
    fleet->setSlow(0, 300);
    registry.GetDeviceInfo(mac(0), "admin", kFleetPassword, replyTo("A", 300ms));
    registry.GetDeviceInfo(mac(1), "admin", kFleetPassword, replyTo("B"));
    const auto a = waitFor("A");
    const auto b = waitFor("B");
    ASSERT_TRUE(a && b);
    EXPECT_EQ(a->status, 200);
    EXPECT_EQ(b->status, 200);
    EXPECT_GE(firstAt(1, "GetDeviceInfo"), a->atMs);
}

TEST_F(AsyncOperations, StopSearchDropsQueuedWorkAndALaterPostRunsAgain)
{
    ZYN_RUN_IN_PRIVATE_NETNS();
    startDevices({.count = 2});
    registry.startSearch();
    fleet->setSlow(0, 800);
    registry.GetDeviceInfo(mac(0), "admin", kFleetPassword, replyTo("running"));
    registry.GetDeviceInfo(mac(1), "admin", kFleetPassword, replyTo("queued 1"));
    registry.GetStreamCaps(mac(1), "admin", kFleetPassword, replyTo("queued 2"));
    // Waits until the device has the request: the first operation is then running and the other
    // two are still queued when the stop comes.
    ASSERT_TRUE(zyn::test::eventually([&] { return sent(0, "GetDeviceInfo") > 0; }));
    registry.stopSearch();

    // Looked up without waiting: stopSearch has to return only after the running operation and its
    // completion are done.
    const auto running = find(done.all(), "running");
    ASSERT_TRUE(running);
    EXPECT_EQ(running->status, 200);
    // Dropped operations get no completion at all, not even one with an error status. The half
    // second gives a wrong one time to show up.
    EXPECT_FALSE(waitFor("queued 1", 500ms));
    EXPECT_FALSE(find(done.all(), "queued 2"));
    EXPECT_EQ(sent(1, "GetDeviceInfo"), 0u);

    registry.GetDeviceInfo(mac(1), "admin", kFleetPassword, replyTo("after stop"));
    const auto after = waitFor("after stop");
    ASSERT_TRUE(after);
    EXPECT_EQ(after->status, 200);
}

TEST_F(AsyncOperations, StalledFormatGivesUpAndTheNextOperationRuns)
{
    ZYN_RUN_IN_PRIVATE_NETNS();
    startDevices({.count = 1});
    // The device holds the format back for 20000 ms, ten times the stall limit, so only giving up
    // can end the operation early.
    zyn::DeviceManager::setStallLimitOverride(2000);
    fleet->setFormatSdCardDelay(0, 20000);
    const int64_t start = steadyMs();
    registry.formatSDCard(mac(0), "admin", kFleetPassword, statusTo("format"), 2000);
    registry.GetDeviceInfo(mac(0), "admin", kFleetPassword, replyTo("next"));
    const auto format = waitFor("format", 15s);
    ASSERT_TRUE(format);
    EXPECT_EQ(format->status, -1);
    // Half of the device's delay: a result before that shows the worker did not sit it out.
    EXPECT_LT(format->atMs - start, 10000);
    const auto next = waitFor("next");
    ASSERT_TRUE(next);
    EXPECT_EQ(next->status, 200);
}

TEST_F(AsyncOperations, StatusFormsReportTheirResult)
{
    ZYN_RUN_IN_PRIVATE_NETNS();
    startDevices({.count = 2, .activated = false});
    registry.activateDevice(mac(0), "Activated-9z", false, "", 3000, statusTo("activate"));
    registry.formatSDCard(mac(1), "admin", kFleetPassword, statusTo("format"), 1000);
    const auto activate = waitFor("activate");
    const auto format = waitFor("format");
    ASSERT_TRUE(activate && format);
    EXPECT_EQ(activate->status, 200);
    EXPECT_EQ(activate->mac, mac(0));
    EXPECT_EQ(format->status, 401); // not activated: the status read is refused
}

// ---- the password chain --------------------------------------------------------------------

namespace {

// One course of a password change: what the device is told to answer, the status the completion
// must get, and which requests must or must not have reached the device.
struct ChainRow
{
    const char* name;
    bool onvif;
    std::vector<std::pair<std::string, int>> overrides; // API name, status it answers
    int expected;
    std::vector<std::string> sentApis;
    std::vector<std::string> unsentApis;
};
// GoogleTest finds this by the type's namespace and prints the row's name in place of its raw
// bytes.
void PrintTo(const ChainRow& row, std::ostream* os)
{
    *os << row.name;
}

// With the onvif flag the integrate user is changed first, and a refusal such as 401 ends the
// chain there. Next comes the user; a 404 from it leads on to the password request, whose status
// is then the result: 404 followed by 403 reports 403.
const ChainRow kChainRows[] = {
    {"onvif user refused ends the chain",
     true,
     {{"ModifyIntegrateUser", 401}},
     401,
     {"ModifyIntegrateUser"},
     {"ModifyUser", "ModifyPassword"}},
    {"onvif user then user", true, {}, 200, {"ModifyIntegrateUser", "ModifyUser"}, {"ModifyPassword"}},
    {"user missing falls back to the password",
     false,
     {{"ModifyUser", 404}},
     200,
     {"ModifyUser", "ModifyPassword"},
     {"ModifyIntegrateUser"}},
    {"password status reaches the completion",
     false,
     {{"ModifyUser", 404}, {"ModifyPassword", 403}},
     403,
     {"ModifyUser", "ModifyPassword"},
     {}},
};

class PasswordChain : public AsyncOperations, public ::testing::WithParamInterface<ChainRow>
{};

} // namespace

TEST_P(PasswordChain, SendsItsStepsInOrder)
{
    ZYN_RUN_IN_PRIVATE_NETNS();
    const ChainRow& row = GetParam();
    startDevices({.count = 1});
    // Set before the call, since the chain starts as soon as the worker takes it. Requests without
    // an override get the device's normal answer.
    for (const auto& [api, status] : row.overrides)
        fleet->setApiOverride(0, api, status);
    registry.ModifyUser(mac(0), "admin", kFleetPassword, "Changed-4d", row.onvif, replyTo("chain"));
    const auto chain = waitFor("chain");
    ASSERT_TRUE(chain);
    EXPECT_EQ(chain->status, row.expected);
    for (const std::string& api : row.sentApis)
        EXPECT_GE(sent(0, api), 1u) << api;
    for (const std::string& api : row.unsentApis)
        EXPECT_EQ(sent(0, api), 0u) << api;
}

INSTANTIATE_TEST_SUITE_P(Rows, PasswordChain, ::testing::ValuesIn(kChainRows), zyn::test::RowName());

// ---- the log -------------------------------------------------------------------------------

TEST_F(AsyncOperations, LogHoldsNoSecretsNorBodies)
{
    ZYN_RUN_IN_PRIVATE_NETNS();
    startDevices({.count = 2, .versions = {"5.2.0", "5.0.3"}});
    const std::string newPassword = "Changed-5e";
    const std::string answer = "Fluffy-Answer-77";

    CMarkupSTL security;
    ASSERT_EQ(registry.GetSecurityQuestion(mac(0), "admin", kFleetPassword, security), 200);
    std::string withAnswer = security.GetDoc();
    // Finds the first empty CDATA section, which is 12 characters long, nine to open and three to
    // close, and puts one holding the answer in its place.
    const size_t at = withAnswer.find("<![CDATA[]]>");
    ASSERT_NE(at, std::string::npos);
    withAnswer.replace(at, 12, "<![CDATA[" + answer + "]]>");
    EXPECT_EQ(registry.SetSecurityQuestion(mac(0), "admin", kFleetPassword, withAnswer, security), 200);
    registry.GetSecurityQuestion(mac(0), "admin", kFleetPassword, replyTo("question"));
    for (int i = 0; i < 2; ++i)
        registry.ModifyUser(mac(i), "admin", kFleetPassword, newPassword, true,
                            replyTo("chain" + std::to_string(i)));
    // Posted last, so when it has reported, the question and the first chain have too, and the
    // lookups below find their entries.
    ASSERT_TRUE(waitFor("chain1"));
    EXPECT_EQ(find(done.all(), "chain0")->status, 200);
    EXPECT_EQ(find(done.all(), "chain1")->status, 200);
    // From here on the new password is the valid one, as both chains have changed it.
    EXPECT_EQ(registry.loadDefault(mac(0), "admin", newPassword), 200);
    EXPECT_EQ(registry.formatSDCard(mac(1), "admin", newPassword, 1000), 200);

    const std::string log = logText();
    // Shows that the operations did write to the log; on an empty one the searches below would
    // pass without proving anything.
    ASSERT_NE(log.find("format sdcard, timeout"), std::string::npos);
    ASSERT_NE(log.find("GetSecurityQuestion"), std::string::npos);
    // Three values in three forms each, plain, MD5 in upper case and Base64, since an encoded
    // password in the log would give it away too.
    for (const std::string& secret : {kFleetPassword, newPassword, answer}) {
        for (const std::string& form : {secret, zyn::md5Upper(secret), zyn::base64Encode(secret)})
            EXPECT_EQ(log.find(form), std::string::npos) << form;
    }
    // Pieces of request bodies and of the digest login header, none of which belongs in the log.
    for (const char* bodyText :
         {"LoadDefKeepItem", "picPercent", "oldPassword", "Digest username", "response="})
        EXPECT_EQ(log.find(bodyText), std::string::npos) << bodyText;
}
