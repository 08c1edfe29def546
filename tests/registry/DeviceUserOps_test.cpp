// The registry's user and password changes, end to end against simulated devices.
#include "registry/DeviceApi.h"
#include "registry/DeviceManager.h"

#include "platform/CMarkupSTL.h"

#include "../support/PrivateNetns.h"
#include "../support/FleetFixture.h"
#include "RegistryTestEnv.h"

#include <gtest/gtest.h>

using zyn::test::kFleetPassword;

namespace {

// Fills in by hand what the tests need to reach a simulated device, so no search has to run first.
// The version goes along because the fleet mixes devices of different versions.
std::shared_ptr<zyn::DeviceInfo> recordOf(const devsim::DeviceState& d)
{
    auto r = std::make_shared<zyn::DeviceInfo>();
    r->mac = d.mac;
    r->ip1 = d.loopback;
    r->httpPort = d.httpPort;
    r->softwareVer = d.softwareVer;
    return r;
}

// A GET with these credentials answers 200.
bool works(const devsim::DeviceState& d, const std::string& user, const std::string& password)
{
    DeviceApi api(d.mac, d.loopback, "", d.httpPort);
    api.setUser(user).setPassword(password).setTimeout(3000);
    CMarkupSTL reply;
    // A refused password and a request that fails both count as not working.
    return api.GetDeviceInfo(reply) == 200;
}

} // namespace

// A record's API object uses ip2 alone when it is a real address, and ip1 when ip2 is 0.0.0.0. The
// record is never added to the registry, so lookups by MAC must give no object.
TEST(DeviceUserOps, ApiObjectsFollowTheRecord)
{
    zyn::DeviceManager reg;
    auto r = std::make_shared<zyn::DeviceInfo>();
    r->mac = "02:00:00:00:00:01";
    r->ip1 = "127.0.0.5";
    r->ip2 = "0.0.0.0";
    r->httpPort = 8080;
    r->https = true;
    auto api = zyn::DeviceManager::getDeviceApi(r, "u", "p", 1234);
    ASSERT_TRUE(api);
    EXPECT_EQ(api->addresses(), std::vector<std::string>{"127.0.0.5"});
    EXPECT_EQ(api->port(), 8080);
    EXPECT_TRUE(api->https());
    EXPECT_EQ(api->timeout(), 1234);
    // The record is changed after the first object was made; a new object has to pick up the
    // second address.
    r->ip2 = "127.0.0.6";
    EXPECT_EQ(zyn::DeviceManager::getDeviceApi(r, "u", "p", 0)->addresses(),
              std::vector<std::string>{"127.0.0.6"});
    EXPECT_FALSE(zyn::DeviceManager::getDeviceApi(zyn::DeviceInfoPtr{}, "u", "p", 0));
    EXPECT_FALSE(reg.getDeviceApi("02:00:00:00:00:01", "u", "p", 0)); // not in the table
    // The overload without an https flag gives plain HTTP.
    EXPECT_FALSE(zyn::DeviceManager::getDeviceApi("u", "p", "127.0.0.7", 80, 0)->https());
    EXPECT_TRUE(zyn::DeviceManager::getDeviceApi("u", "p", "127.0.0.7", 443, true, 0)->https());

    CMarkupSTL reply;
    // With no record for the MAC the result is -1, which cannot be mistaken for an HTTP status.
    EXPECT_EQ(reg.ModifyPassword("02:00:00:00:00:01", "admin", "a", "b", reply), -1);
    EXPECT_EQ(reg.ModifyUser("02:00:00:00:00:01", "admin", "a", "b", false, reply), -1);
    EXPECT_EQ(reg.ModifyIntegrateUser("02:00:00:00:00:01", "admin", "a", "onvif", "b", reply), -1);
}

TEST(DeviceUserOps, PasswordChangesReachTheDevicesAcrossVersions)
{
    // Has to come before the fleet starts, so that the simulated devices open their ports inside
    // the private network.
    ZYN_RUN_IN_PRIVATE_NETNS();
    zyn::test::FleetSetup setup;
    setup.count = 3;
    setup.versions = {"5.2.0", "5.0.3"};
    auto fleet = zyn::test::startFleet(setup);
    zyn::DeviceManager reg;
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(reg.addDevice(recordOf(fleet->device(i)), false));

    const devsim::DeviceState d0 = fleet->device(0); // 5.2.0: MD5 bodies
    const devsim::DeviceState d1 = fleet->device(1); // 5.0.3: Base64 bodies
    CMarkupSTL reply;

    // A wrong current password must be refused by the device and leave the old one working; the
    // next line checks that.
    EXPECT_EQ(reg.ModifyPassword(d0.mac, d0.user, "wrong-one", "Changed-1a", reply), 401);
    EXPECT_TRUE(works(d0, d0.user, kFleetPassword));
    EXPECT_EQ(reg.ModifyPassword(d0.mac, d0.user, kFleetPassword, "Changed-1a", reply), 200);
    EXPECT_TRUE(works(d0, d0.user, "Changed-1a"));
    EXPECT_FALSE(works(d0, d0.user, kFleetPassword));

    for (const auto& d : {fleet->device(0), d1}) {
        // Device 0 already had its password changed above, while device 1 still has the fleet's.
        const std::string current = d.mac == d0.mac ? "Changed-1a" : kFleetPassword;
        EXPECT_EQ(reg.ModifyUser(d.mac, d.user, current, "Changed-2b", true, reply), 200) << d.softwareVer;
        EXPECT_TRUE(works(d, d.user, "Changed-2b")) << d.softwareVer;
    }
    // An old device never gets an empty password through ModifyUser.
    EXPECT_EQ(reg.ModifyUser(d1.mac, d1.user, "Changed-2b", "", false, reply), -1);
    // The -1 alone would not show that the device was left untouched; the old password still
    // working does.
    EXPECT_TRUE(works(d1, d1.user, "Changed-2b"));

    // A device not used so far, so the fleet password is still valid for it.
    const devsim::DeviceState d2 = fleet->device(2);
    EXPECT_EQ(reg.ModifyIntegrateUser(d2.mac, d2.user, kFleetPassword, "onvif", "Onvif-3c", reply), 200);
}
