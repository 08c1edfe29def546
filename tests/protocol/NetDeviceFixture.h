#pragma once

// A simulated fleet on 127.0.0.x (inside the test's private network namespace) and device
// objects connected to it, with the events they report collected until the objects are gone.

#include "protocol/NetDVSDevice.h"

#include "../support/Eventually.h"
#include "../support/FleetFixture.h"
#include "../support/NamedRows.h"
#include "../support/PrivateNetns.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace zyn::test {

inline constexpr uint16_t kDataPort = 9008;

class NetDeviceTest : public ::testing::Test
{
protected:
    void TearDown() override
    {
        device.reset(); // joins the link's threads before the collector goes
        fleet.reset();
    }

    static void onEvent(void* user, CNetDVSDevice*, int event, int, const void*)
    {
        static_cast<NetDeviceTest*>(user)->events.add(event);
    }

    void startDevices(int count = 2, std::vector<std::string> types = {})
    {
        fleet = startFleet({.count = count, .types = std::move(types)});
    }

    std::string addressOf(int index) const { return fleet->device(index).loopback; }

    // CreateServerObject to device `index` as its first address; the result code.
    int connectTo(int index, uint32_t timeoutMs = 2000)
    {
        int result = -1;
        device = CNetDVSDevice::CreateServerObject(fleet->device(index).mac, addressOf(index), "", kDataPort,
                                                   "", 0, &NetDeviceTest::onEvent, this, &result, timeoutMs);
        return result;
    }

    void setProfile(int index, uint32_t encryptType, uint8_t digestMode)
    {
        devsim::HelloProfile p = fleet->helloProfile(index);
        p.encryptType = encryptType;
        p.digestMode = digestMode;
        fleet->setHelloProfile(index, p);
    }

    Reports<int> events;
    std::unique_ptr<devsim::Fleet> fleet;
    std::shared_ptr<CNetDVSDevice> device;
};

} // namespace zyn::test
