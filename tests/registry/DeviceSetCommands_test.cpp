// The set commands carried by the device-search library: what reaches the device (its journal),
// how MAC texts are read, and the asynchronous forms.
#include "registry/DeviceManager.h"

#include "../support/Eventually.h"
#include "../support/NamedRows.h"
#include "../support/PrivateNetns.h"
#include "SearchedFleet.h"

#include <pugixml.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <string>
#include <vector>

using namespace std::chrono_literals;
using zyn::test::kFleetPassword;

namespace {

// One report of an asynchronous command: the MAC as it was passed in, and whether the command was
// sent.
struct Sent
{
    std::string mac;
    bool sent = false;
};

// Fixture on a fleet that the search has already found, with helpers to read the commands in the
// journal and to collect the reports of the asynchronous forms.
class SetCommands : public zyn::test::SearchedFleetTest
{
protected:
    // The command's one child element, parsed from a journal text.
    pugi::xml_node element(const std::string& text)
    {
        // The returned node points into m_doc, so it is valid only until the next call of element
        // or rootMac, which both clear the document.
        m_doc.reset();
        // A text that does not parse, such as an empty one, gives a null node. Its name and
        // attributes read as empty, so the checks fail without a crash.
        if (!m_doc.load_string(text.c_str()))
            return {};
        return m_doc.document_element().first_child();
    }

    // The device a command is addressed to stands in the root element, apart from the command
    // itself. Calling this invalidates a node obtained from element.
    std::string rootMac(const std::string& text)
    {
        m_doc.reset();
        m_doc.load_string(text.c_str());
        return m_doc.document_element().attribute("mac").value();
    }

    static std::string lowerCase(std::string s)
    {
        // The parameter is an unsigned char because tolower is undefined for negative values,
        // which a plain char may hold.
        std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
        return s;
    }

    // Posts a check and waits for it: everything posted before has run.
    void drain()
    {
        // Set by the registry's worker and read by this thread, hence atomic.
        std::atomic<bool> checked{false};
        // The MAC is a dummy and the result is ignored; only the moment at which the callback runs
        // matters, since the posted work runs in order.
        registry.checkDevice("any", "", "", [&checked](bool) { checked = true; });
        ASSERT_TRUE(zyn::test::eventually([&] { return checked.load(); }, 20s));
    }

    // A callback that stores each report in the order in which it arrives. It refers to the
    // fixture, which must outlive the posted work.
    zyn::DeviceManager::SentCallback collect()
    {
        return [this](const std::string& mac, bool sent) { reports.add({mac, sent}); };
    }

    // Owns the parsed text behind the nodes that element returns.
    pugi::xml_document m_doc;
    zyn::test::Reports<Sent> reports; // outlives the registry's worker
};

} // namespace

// However the caller writes the MAC, with colons in lower case or as twelve bare digits, the
// device receives it in upper case with colons.
TEST_F(SetCommands, RestoreReadsLowerCaseWithColonsAsUpperCaseWithout)
{
    ZYN_RUN_IN_PRIVATE_NETNS();
    startSearched(1);
    const std::string mac = fleet->device(0).mac; // "02:5A:00:00:00:01"
    std::string bare = mac;
    // Turns the MAC into 025A00000001.
    bare.erase(std::remove(bare.begin(), bare.end(), ':'), bare.end());

    EXPECT_TRUE(registry.restoreFactorySettings(lowerCase(mac)));
    const std::string first = waitForCommand("restoreDefault", 1);
    EXPECT_TRUE(registry.restoreFactorySettings(bare));
    // Waits for the second such command; asking for the first again would return the text already
    // checked.
    const std::string second = waitForCommand("restoreDefault", 2);
    // An empty text means that no command arrived in time, and comparing its MAC would only hide
    // that.
    ASSERT_FALSE(first.empty());
    ASSERT_FALSE(second.empty());
    EXPECT_EQ(rootMac(first), mac);
    EXPECT_EQ(rootMac(second), mac);
    // The log keeps the caller's spelling, not the form that was sent.
    EXPECT_TRUE(logged("restore factory settings succeed, mac: " + lowerCase(mac)));
}

// Empty texts and ports of 0 mean "leave unchanged": their attributes are left out altogether and
// not sent as empty values. What remains comes from the DHCP switch and from the device's record.
TEST_F(SetCommands, EmptyNetworkSettingsCarryOnlyTheFixedAttributes)
{
    ZYN_RUN_IN_PRIVATE_NETNS();
    startSearched(1);
    // The record found by the search is the source of the DNS, encryption, type and version values
    // expected below.
    const zyn::DeviceInfoPtr record = registry.getDevice(fleet->device(0).mac);
    ASSERT_TRUE(record);
    EXPECT_TRUE(registry.setNetworkConfig(record->mac, kFleetPassword, "", "", "", 0, 0, false));

    const std::string text = waitForCommand("setConfig");
    ASSERT_FALSE(text.empty());
    EXPECT_EQ(text.find(kFleetPassword), std::string::npos) << "the password never travels";
    const pugi::xml_node e = element(text);
    EXPECT_STREQ(e.name(), "searchSetIP");
    // The library replaces the password by its signed form at the end.
    const std::vector<std::string> expected = {"dhcpSwitch", "dns1",      "dns2",  "encryptType",   "devtype",
                                               "software",   "challenge", "nonce", "passwordDigest"};
    // The comparison covers the order as well as the names, so an attribute that is added, missing
    // or moved fails here.
    EXPECT_EQ(attributeNames(e), expected);
    EXPECT_STREQ(e.attribute("dhcpSwitch").value(), "false");
    EXPECT_EQ(e.attribute("dns1").value(), record->dns1);
    EXPECT_EQ(e.attribute("dns2").value(), record->dns2);
    EXPECT_EQ(e.attribute("encryptType").value(), record->encryptType);
    EXPECT_EQ(e.attribute("devtype").value(), record->productSeries);
    EXPECT_EQ(e.attribute("software").value(), record->softwareVer);
    // The nonce differs from command to command, so only its presence can be checked.
    EXPECT_FALSE(e.attribute("nonce").empty());
    EXPECT_TRUE(logged("encryptType:" + record->encryptType));
}

// With all values given, the five optional attributes come first, followed by the same nine as in
// the command without settings.
TEST_F(SetCommands, FullNetworkSettingsGoInTableOrderAndTheDeviceTakesThem)
{
    ZYN_RUN_IN_PRIVATE_NETNS();
    startSearched(1);
    const std::string mac = fleet->device(0).mac;
    // An address outside 127/8 is payload only for a simulated device: it goes on serving.
    EXPECT_TRUE(registry.setNetworkConfig(mac, kFleetPassword, "10.1.2.3", "255.255.0.0", "10.1.0.1", 9010,
                                          8080, false));
    const std::string text = waitForCommand("setConfig");
    const pugi::xml_node e = element(text);
    const std::vector<std::string> expected = {
        "ipAddr", "maskAddr",    "route",   "dataPort", "httpPort",  "dhcpSwitch", "dns1",
        "dns2",   "encryptType", "devtype", "software", "challenge", "nonce",      "passwordDigest"};
    EXPECT_EQ(attributeNames(e), expected);
    EXPECT_STREQ(e.attribute("dataPort").value(), "9010");
    EXPECT_STREQ(e.attribute("httpPort").value(), "8080");
    // The signature held: the device applied the settings.
    EXPECT_TRUE(zyn::test::eventually([&] { return fleet->device(0).ip == "10.1.2.3"; }, 10s));
}

// The command takes several values from the device's record, so without one the call gives false.
TEST_F(SetCommands, UnknownDeviceGetsNoNetworkSettings)
{
    ZYN_RUN_IN_PRIVATE_NETNS();
    startSearched(1);
    EXPECT_FALSE(registry.setNetworkConfig("02:5A:00:FF:FF:FF", kFleetPassword, "", "", "", 0, 0, false));
}

// The setting overrides the encryption type of the record in both commands that carry one, not
// just in the network settings.
TEST_F(SetCommands, EnabledSabrelReplacesTheEncryptType)
{
    ZYN_RUN_IN_PRIVATE_NETNS();
    startSearched(1);
    zyn::test::setProgramSetting("CONFIG", "EnabledSabrel", "true");
    const std::string mac = fleet->device(0).mac;
    EXPECT_TRUE(registry.setNetworkConfig(mac, kFleetPassword, "", "", "", 0, 0, false));
    EXPECT_STREQ(element(waitForCommand("setConfig")).attribute("encryptType").value(), "Sabrel");
    EXPECT_TRUE(registry.switchTelnet(mac, kFleetPassword, true));
    EXPECT_STREQ(element(waitForCommand("setTelnet")).attribute("encryptType").value(), "Sabrel");
    EXPECT_TRUE(logged("encryptType:Sabrel"));
}

// Checks the command's exact attributes and then the device itself, whose telnet state shows that
// the password digest was accepted.
TEST_F(SetCommands, TelnetSwitchReachesTheDevice)
{
    ZYN_RUN_IN_PRIVATE_NETNS();
    startSearched(1);
    const zyn::DeviceInfoPtr record = registry.getDevice(fleet->device(0).mac);
    ASSERT_TRUE(record);
    EXPECT_TRUE(registry.switchTelnet(record->mac, kFleetPassword, true));
    const pugi::xml_node e = element(waitForCommand("setTelnet"));
    EXPECT_STREQ(e.name(), "searchSetTelnet");
    const std::vector<std::string> expected = {"telnet", "encryptType", "challenge", "nonce",
                                               "passwordDigest"};
    EXPECT_EQ(attributeNames(e), expected);
    EXPECT_STREQ(e.attribute("telnet").value(), "on");
    EXPECT_EQ(e.attribute("encryptType").value(), record->encryptType);
    EXPECT_TRUE(zyn::test::eventually([&] { return fleet->device(0).telnet; }, 10s));
}

// Unlike the network settings, this command goes out without a record, since the MAC is enough to
// address the device. The encryption type, which only the record knows, is left out and not sent
// empty.
TEST_F(SetCommands, TelnetSwitchForADeviceMissingFromTheTableHasNoEncryptType)
{
    ZYN_RUN_IN_PRIVATE_NETNS();
    startSearched(1);
    registry.setManualMode(1); // the active table is the empty manual one
    EXPECT_TRUE(registry.switchTelnet(fleet->device(0).mac, kFleetPassword, false));
    const pugi::xml_node e = element(waitForCommand("setTelnet"));
    const std::vector<std::string> expected = {"telnet", "challenge", "nonce", "passwordDigest"};
    EXPECT_EQ(attributeNames(e), expected);
    EXPECT_STREQ(e.attribute("telnet").value(), "off");
}

// Mend: a MAC text that is no MAC is refused instead of being sent with zero-filled fields (which
// can name another device: "...:00:1" read field by field is "...:00:01").
TEST_F(SetCommands, UnreadableMacIsRefusedNotZeroFilled)
{
    ZYN_RUN_IN_PRIVATE_NETNS();
    // Two devices, because the dashed MAC below must belong to a real device other than the one
    // that gets the telnet switch.
    startSearched(2);
    // The last pair has a single digit, so the text is no complete MAC.
    EXPECT_FALSE(registry.switchTelnet("02:5A:00:00:00:1", kFleetPassword, true));
    EXPECT_TRUE(logged("invalid mac 02:5A:00:00:00:1"));
    // The table finds a device under a dash-separated MAC; the command names that device.
    const std::string dashed = "02-5A-00-00-00-02";
    // Guards the fixed text above: if the fleet numbered its devices differently, the next checks
    // would be about another device.
    ASSERT_EQ(fleet->device(1).mac, "02:5A:00:00:00:02");
    EXPECT_TRUE(registry.setNetworkConfig(dashed, kFleetPassword, "", "", "", 0, 0, false));
    // The command carries the colon form, not the dashed text of the caller.
    EXPECT_EQ(rootMac(waitForCommand("setConfig")), "02:5A:00:00:00:02");
    // A switch sent after the refused one is the first the devices saw.
    EXPECT_TRUE(registry.switchTelnet(fleet->device(0).mac, kFleetPassword, true));
    ASSERT_FALSE(waitForCommand("setTelnet").empty());
    // The refused call came before this one, so anything it had sent would raise the count to 2.
    EXPECT_EQ(commands("setTelnet").size(), 1u);
}

// Several lists are posted one after the other, and the reports must come in the same order, one
// for each entry. An entry that cannot be sent is reported as false and does not stop those after
// it.
TEST_F(SetCommands, AsynchronousRestoreReportsOncePerMacInOrder)
{
    ZYN_RUN_IN_PRIVATE_NETNS();
    startSearched(2);
    const std::string a = fleet->device(0).mac;
    const std::string b = fleet->device(1).mac;
    registry.restoreFactorySettings(std::vector<std::string>{a, "02:5A:00", b}, collect());
    // A null record still gets its report, with an empty MAC, so the caller can count on one
    // report for each entry.
    registry.restoreFactorySettings(std::vector<zyn::DeviceInfoPtr>{registry.getDevice(b), nullptr},
                                    collect());
    registry.restoreFactorySettings(a, collect());
    // Empty lists produce no report at all. The total is therefore 3 + 2 + 1 = 6.
    registry.restoreFactorySettings(std::vector<std::string>{}, collect());
    registry.restoreFactorySettings(std::vector<zyn::DeviceInfoPtr>{}, collect());
    drain();
    const std::vector<Sent> all = reports.all();
    // Stops the test on a wrong count, because the loop below indexes the six expected entries by
    // the number of reports.
    ASSERT_EQ(all.size(), 6u);
    const Sent expected[] = {{a, true}, {"02:5A:00", false}, {b, true}, {b, true}, {"", false}, {a, true}};
    for (size_t i = 0; i < all.size(); ++i) {
        EXPECT_EQ(all[i].mac, expected[i].mac) << i;
        EXPECT_EQ(all[i].sent, expected[i].sent) << i;
    }
}

// The callback gets the same result as the direct call returns: true for the known device, false
// for the unknown one.
TEST_F(SetCommands, AsynchronousNetworkSettingsReportTheResult)
{
    ZYN_RUN_IN_PRIVATE_NETNS();
    startSearched(1);
    // The callbacks refer to this local object, so the drain below has to let them finish while it
    // still exists.
    zyn::test::Reports<bool> results;
    registry.setNetworkConfig(fleet->device(0).mac, kFleetPassword, "", "", "", 0, 0, false,
                              [&results](bool sent) { results.add(sent); });
    registry.setNetworkConfig("02:5A:00:FF:FF:FF", kFleetPassword, "", "", "", 0, 0, false,
                              [&results](bool sent) { results.add(sent); });
    drain();
    EXPECT_EQ(results.all(), (std::vector<bool>{true, false}));
    // The true above says that the command was sent; the journal shows that it also arrived.
    EXPECT_FALSE(waitForCommand("setConfig").empty());
}

// ---- restore: MAC texts refused before anything is sent --------------------------------------

struct MacRow
{
    const char* name;
    const char* mac;
};

void PrintTo(const MacRow& row, std::ostream* os)
{
    *os << row.name;
}

// Each text breaks one rule: the number of pairs or digits, trailing characters, the separator, or
// the hex alphabet. The restore reads the text itself, so it refuses the dashed form that the
// network settings accept by looking the device up in the table.
const MacRow kRefusedMacRows[] = {
    {"three pairs", "02:5A:00"},
    {"empty", ""},
    {"thirteen digits", "025A000000011"},
    {"text after six pairs", "02:5A:00:00:00:01 x"},
    {"dash separated", "02-5A-00-00-00-01"},
    {"not hex", "02:5A:00:00:00:0G"},
};

// Needs a log but no fleet, because a refused MAC ends the call before anything is sent.
class RestoreRefusedMac : public zyn::test::ScratchLog, public ::testing::WithParamInterface<MacRow>
{};

TEST_P(RestoreRefusedMac, LogsAndReturnsFalse)
{
    zyn::DeviceManager registry;
    EXPECT_FALSE(registry.restoreFactorySettings(GetParam().mac));
    // The log quotes the text as it was passed in, so the caller's mistake can be found there.
    EXPECT_TRUE(logged(std::string("invalid mac ") + GetParam().mac));
}

INSTANTIATE_TEST_SUITE_P(Rows, RestoreRefusedMac, ::testing::ValuesIn(kRefusedMacRows), zyn::test::RowName());
