/*
 * Checks the device record as a plain value: how it starts, what clearing it leaves, when two
 * records count as different, and how its version and product series are interpreted. A fresh
 * record serves as the reference, so the reset test relies on isDifferent, which has tests of its
 * own. Those change one field at a time, then try the fields that must not count. The version rule
 * runs on raw values and again through a record, so that both ways in agree.
 */
#include "registry/DeviceInfo.h"

#include <gtest/gtest.h>

#include <functional>

using zyn::DeviceInfo;

TEST(DeviceInfoTest, ConstructionFromMacText)
{
    // A null text gives an empty MAC; any other is kept with its letter case unchanged.
    EXPECT_EQ(DeviceInfo(nullptr).mac, "");
    EXPECT_EQ(DeviceInfo("aa:Bb:0c:DD:ee:01").mac, "aa:Bb:0c:DD:ee:01");
    const DeviceInfo d;
    EXPECT_EQ(d.dataPort, 9008);
    EXPECT_EQ(d.httpPort, 80);
    EXPECT_EQ(d.build, -1);
    // Starts at -1 and not 0, so a new record differs from one where the field was set to 0.
    EXPECT_EQ(d.activated, -1);
    EXPECT_EQ(d.passwordLevel, 1);
    EXPECT_EQ(d.bootTime, -1);
    EXPECT_EQ(d.runningTime, -1);
    EXPECT_EQ(d.versionFlag, 0);
    EXPECT_EQ(d.updateType, 0);
    EXPECT_FALSE(d.https);
    EXPECT_FALSE(d.dhcpSwitch);
}

TEST(DeviceInfoTest, ResetKeepsOnlyEncryptType)
{
    DeviceInfo d("AA:BB:CC:DD:EE:FF");
    d.devName = "cam";
    d.ip1 = "127.0.0.2";
    d.httpPort = 8080;
    d.activated = 0;
    d.https = true;
    d.updateType = 7;
    d.encryptType = "md5";
    d.reset();
    EXPECT_EQ(d.encryptType, "md5");
    DeviceInfo expected;
    expected.encryptType = "md5";
    // isDifferent ignores encryptType, updateType and https, so those are checked on their own
    // around it.
    EXPECT_FALSE(d.isDifferent(&expected));
    EXPECT_EQ(d.mac, "");
    EXPECT_EQ(d.httpPort, 80);
    EXPECT_EQ(d.updateType, 0);
    EXPECT_FALSE(d.https);
}

// Each compared field, changed alone, makes two records different.
TEST(DeviceInfoTest, EveryComparedFieldCounts)
{
    // Each entry has to set a value other than the one in the base record, or the change would go
    // unseen. The MAC differs only in letter case.
    const std::function<void(DeviceInfo&)> changes[] = {
        [](DeviceInfo& d) { d.devName = "Cam"; }, // letter case counts
        [](DeviceInfo& d) { d.mac = "aa:bb:cc:dd:ee:ff"; },
        [](DeviceInfo& d) { d.ip1 = "127.0.0.3"; },
        [](DeviceInfo& d) { d.ip2 = "0.0.0.0"; },
        [](DeviceInfo& d) { d.mask1 = "255.0.0.0"; },
        [](DeviceInfo& d) { d.mask2 = "255.0.0.0"; },
        [](DeviceInfo& d) { d.gateway = "127.0.0.1"; },
        [](DeviceInfo& d) { d.dhcpSwitch = true; },
        [](DeviceInfo& d) { d.dns1 = "x"; },
        [](DeviceInfo& d) { d.dns2 = "x"; },
        [](DeviceInfo& d) { d.dataPort = 1; },
        [](DeviceInfo& d) { d.httpPort = 1; },
        [](DeviceInfo& d) { d.productSeries = "Zyn_NVR"; },
        [](DeviceInfo& d) { d.productModel = "x"; },
        [](DeviceInfo& d) { d.softwareVer = "x"; },
        [](DeviceInfo& d) { d.softBuildDate = 1; },
        [](DeviceInfo& d) { d.kernelVer = "x"; },
        [](DeviceInfo& d) { d.hardwareVer = "x"; },
        [](DeviceInfo& d) { d.Manufacturery = "x"; },
        [](DeviceInfo& d) { d.build = 1; },
        [](DeviceInfo& d) { d.activated = 0; },
        [](DeviceInfo& d) { d.passwordLevel = 3; },
        [](DeviceInfo& d) { d.versionFlag = 1; },
        [](DeviceInfo& d) { d.bootTime = 1; },
        [](DeviceInfo& d) { d.runningTime = 61; },
    };
    DeviceInfo base("AA:BB:CC:DD:EE:FF");
    base.devName = "cam";
    int i = 0;
    for (const auto& change : changes) {
        // A new copy for each round, so that changes do not add up and hide a field that is not
        // compared.
        DeviceInfo other = base;
        change(other);
        EXPECT_TRUE(base.isDifferent(&other)) << "change " << i;
        EXPECT_TRUE(other.isDifferent(&base)) << "change " << i;
        ++i;
    }
}

TEST(DeviceInfoTest, FieldsOutsideTheChangeTestAndSelfAndNull)
{
    auto a = std::make_shared<DeviceInfo>("AA:BB:CC:DD:EE:FF");
    DeviceInfo b = *a;
    b.encryptType = "aes";
    b.updateType = 5;
    b.https = true;
    EXPECT_FALSE(a->isDifferent(&b));
    EXPECT_FALSE(a->isDifferent(a));
    // Null counts as no difference, through the shared pointer and through the plain one.
    EXPECT_FALSE(a->isDifferent(zyn::DeviceInfoPtr()));
    EXPECT_FALSE(a->isDifferent(static_cast<const DeviceInfo*>(nullptr)));
}

TEST(DeviceInfoTest, NewProtocolTest)
{
    // Flags 1 and 254 decide without a version. With flag 0 the text decides, character by
    // character: "5.10" fails because '1' sorts before '2', and "10.0" because '1' sorts before
    // '5'.
    const struct
    {
        int flag;
        const char* version;
        bool expected;
    } cases[] = {
        {255, "", false},     {0, nullptr, false}, {1, nullptr, true}, {254, nullptr, true},
        {-1, nullptr, false}, {0, "5.2", true},    {0, "5.2.1", true}, {0, "6.0", true},
        {0, "5.10", false},   {0, "10.0", false},  {0, "4.9", false},  {0, "5.1.9", false},
        {0, "\xff", true}, // bytes compare unsigned
    };
    for (const auto& c : cases) {
        EXPECT_EQ(zyn::isNewVersion(c.flag, c.version), c.expected)
            << c.flag << " " << (c.version ? c.version : "(null)");
        auto d = std::make_shared<DeviceInfo>();
        d->versionFlag = c.flag;
        // The record's string cannot hold null, so a missing version becomes empty and must give
        // the same result.
        d->softwareVer = c.version ? c.version : "";
        EXPECT_EQ(zyn::isNewVersionDevice(d), c.expected);
    }
    EXPECT_FALSE(zyn::isNewVersionDevice(nullptr));
}

TEST(DeviceInfoTest, TypeTranslationKeys)
{
    EXPECT_STREQ(zyn::deviceTypeTranslationKey("Zyn_IPC"), "IDCS_DEVICE_TYPE_IPC");
    EXPECT_STREQ(zyn::deviceTypeTranslationKey("ONVIF"), "IDS_DEVICE_TYPE_ONVIF");
    EXPECT_STREQ(zyn::deviceTypeTranslationKey("Zyn_EDGEBOX"), "IDCS_DEVICE_TYPE_EDGEBOX");
    // The series is matched with its letter case, and an unknown one gives an empty text, not
    // null.
    EXPECT_STREQ(zyn::deviceTypeTranslationKey("zyn_ipc"), "");
}
