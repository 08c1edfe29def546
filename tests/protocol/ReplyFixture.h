#pragma once

// A logged-in device object on a simulated device whose data connection the test feeds with
// packets of its choice, and everything the object reports through its event callback.

#include "protocol/FrameRecords.h"
#include "protocol/NetDVSDevice.h"

#include "../support/Eventually.h"
#include "../support/FleetFixture.h"
#include "../support/PrivateNetns.h"

#include "devsim/DataProtocol.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// Reaches the waiting patterns and the events of a device object.
struct CNetDVSDeviceProbe
{
    using ReplyEvent = CNetDVSDevice::ReplyEvent;
    using WaitOutcome = CNetDVSDevice::WaitOutcome;

    static zyn::Event& commandEvent(CNetDVSDevice& d) { return d.m_commandEvent; }
    static int poll(CNetDVSDevice& d, uint32_t code, uint32_t limitMs, int* state)
    {
        return d.PollCommand(code, 0, nullptr, limitMs, state);
    }
    static int sendAndWait(CNetDVSDevice& d, ReplyEvent which, uint32_t code, int64_t timeoutMs,
                           WaitOutcome* outcome)
    {
        return d.SendAndWait(which, code, 0, nullptr, timeoutMs, outcome);
    }
    static int readReply(CNetDVSDevice& d, uint32_t code, std::string* packet, uint32_t eachMs)
    {
        return d.ReadReply(
            packet, [code](const zyn::CommandReply& r) { return r.code == code; }, eachMs);
    }
    static void presetReply(CNetDVSDevice& d, uint32_t code, int value) { d.PresetReply(code, value); }
    static std::vector<uint8_t> secondBlock(CNetDVSDevice& d)
    {
        CSWL_AutoLock guard(d.m_replyLock);
        return d.m_secondBlock;
    }
    static uint8_t value(CNetDVSDevice& d, int index)
    {
        CSWL_AutoLock guard(d.m_replyLock);
        return d.m_valueTable[static_cast<size_t>(index)];
    }
};

namespace zyn::test {

inline constexpr uint16_t kReplyDataPort = 9008;
inline constexpr uint32_t kSentinel = 0x01000103; // event 4 with its data

// One report of the event callback, with copies of what its data pointed to.
struct Seen
{
    int event = -1;
    int length = 0;
    std::string data; // event 2, 4, 5
    int status = 0; // event 6
    std::optional<FrameDescriptor> frame; // event 0
};

class ReplyTest : public ::testing::Test
{
protected:
    void TearDown() override
    {
        device.reset();
        fleet.reset();
    }

    static void onEvent(void* user, CNetDVSDevice*, int event, int length, const void* data)
    {
        Seen s;
        s.event = event;
        s.length = length;
        if (event == CNetDVSDevice::kEventFrame)
            s.frame = *static_cast<const FrameDescriptor*>(data);
        else if (event == CNetDVSDevice::kEventStatus)
            s.status = *static_cast<const int*>(data);
        else if (data && length > 0)
            s.data.assign(static_cast<const char*>(data), static_cast<size_t>(length));
        static_cast<ReplyTest*>(user)->seen.add(std::move(s));
    }

    // Starts one device with the hello's digest mode and device value, connects and (unless
    // told not to) logs in.
    void start(uint8_t digestMode = 0, uint32_t deviceValue = 1193046, bool login = true)
    {
        fleet = startFleet({.count = 1});
        devsim::HelloProfile p = fleet->helloProfile(0);
        p.digestMode = digestMode;
        p.deviceValue = deviceValue;
        fleet->setHelloProfile(0, p);
        int result = -1;
        device = CNetDVSDevice::CreateServerObject(fleet->device(0).mac, fleet->device(0).loopback, "",
                                                   kReplyDataPort, "", 0, &ReplyTest::onEvent, this, &result,
                                                   2000);
        ASSERT_EQ(result, 0);
        ASSERT_TRUE(device);
        if (login) {
            ASSERT_EQ(device->Login("admin", kFleetPassword.c_str(), nullptr, 0), 0);
        }
    }

    devsim::HelloProfile profile() const { return fleet->helloProfile(0); }

    void inject(uint32_t code, const std::string& data = {})
    {
        fleet->injectDataPacket(0, devsim::dataCommandPacket(code, data));
    }
    void injectRaw(const std::string& packet) { fleet->injectDataPacket(0, packet); }

    // Sends the sentinel behind whatever was injected and waits for it: every earlier packet has
    // then been handled. The reports before the sentinel.
    std::vector<Seen> settle()
    {
        const std::string mark = "mark" + std::to_string(++m_marks);
        inject(kSentinel, mark);
        const bool arrived = seen.waitFor(
            [&](const auto& all) {
                for (const Seen& s : all)
                    if (s.event == CNetDVSDevice::kEventReplyData && s.data == mark)
                        return true;
                return false;
            },
            std::chrono::seconds(5));
        EXPECT_TRUE(arrived) << "the sentinel did not arrive";
        std::vector<Seen> before;
        for (const Seen& s : seen.all()) {
            if (s.event == CNetDVSDevice::kEventReplyData && s.data.rfind("mark", 0) == 0)
                continue;
            before.push_back(s);
        }
        seen.clear();
        return before;
    }

    static std::string word(uint32_t v)
    {
        std::string s(4, '\0');
        for (int i = 0; i < 4; ++i)
            s[static_cast<size_t>(i)] = static_cast<char>(v >> (8 * i));
        return s;
    }

    Reports<Seen> seen;
    std::unique_ptr<devsim::Fleet> fleet;
    std::shared_ptr<CNetDVSDevice> device;

private:
    int m_marks = 0;
};

} // namespace zyn::test
