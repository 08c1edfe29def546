// Logging device objects in against simulated devices that check the login bytes.
#include "NetDeviceFixture.h"

#include "LoopbackPeer.h"

#include "common/Cipher.h"
#include "common/MacAddress.h"

#include <chrono>
#include <cstring>

namespace zyn::test {
namespace {

using namespace std::chrono_literals;

// Logs device objects in against one simulated device per test and checks the result code, the
// login state and the bytes the device received. A test starts the device, shapes its replies
// through knobs or its hello profile, connects, and only then logs in, since the login helpers use
// the connected object. What the device saw is read back from the fleet's journal, what the client
// learned from the filled record. The table tests build on the same fixture and run this path once
// per row.
class Login : public NetDeviceTest
{
protected:
    // Starts one device (of `type`), shapes its data port and connects to it.
    void connectWith(const devsim::DataKnobs& knobs, const char* type = "Zyn_IPC")
    {
        // The order is fixed: starting creates the fleet that takes the knobs, and the knobs are
        // in place before the device gets its connection.
        startDevices(1, {type});
        fleet->setDataKnobs(0, knobs);
        // An ASSERT_ macro returns from the function it stands in without a value, so this helper
        // has to return void.
        ASSERT_EQ(connectTo(0), 0);
        ASSERT_TRUE(device);
    }
    // Goes through the camera login and leaves the parsed reply in the record member, where the
    // test can inspect it after checking the result code.
    int login(const std::string& password = kFleetPassword)
    {
        return device->Login("admin", password.c_str(), &record, 0);
    }
    std::vector<devsim::DataCommand> commands() const { return devsim::dataCommands(fleet->journal(), 0); }

    NetDeviceRecord record;
};

// One hello profile and one password choice; the expected results are worked out in the test body.
struct ProtectionRow
{
    const char* name;
    uint32_t encryptType;
    uint8_t digestMode;
    bool rightPassword;
};
// GoogleTest finds this overload through the row type's namespace and shows the name in failure
// messages instead of the row's raw bytes.
void PrintTo(const ProtectionRow& row, std::ostream* os)
{
    *os << row.name;
}
// Six protection modes, each with the right and a wrong password, so a device that accepted
// everything would fail half the rows.
const ProtectionRow kProtectionRows[] = {
    {"clear right", 0, 0, true},
    {"clear wrong", 0, 0, false},
    {"digest right", 0, 1, true},
    {"digest wrong", 0, 1, false},
    {"digest masked right", 0, 2, true},
    {"digest masked wrong", 0, 2, false},
    {"xor right", kEncryptTypeXor, 0, true},
    {"xor wrong", kEncryptTypeXor, 0, false},
    {"xor over digest 1 right", kEncryptTypeXor, 1, true},
    {"xor over digest 1 wrong", kEncryptTypeXor, 1, false},
    {"xor over digest 2 right", kEncryptTypeXor, 2, true},
    {"xor over digest 2 wrong", kEncryptTypeXor, 2, false},
};

// The base fixture already derives from ::testing::Test, so the parameter comes through
// WithParamInterface; TestWithParam would bring in a second Test base.
class LoginProtection : public Login, public ::testing::WithParamInterface<ProtectionRow>
{};

TEST_P(LoginProtection, DeviceChecksTheBytes)
{
    ZYN_RUN_IN_PRIVATE_NETNS();
    const ProtectionRow& row = GetParam();
    startDevices(1);
    // Reads the device's current profile and changes two fields, so the fleet must be running;
    // done before connecting so that the login meets the new mode.
    setProfile(0, row.encryptType, row.digestMode);
    ASSERT_EQ(connectTo(0), 0);
    // A wrong password gives 1, the same result that device code 2 is mapped to in the refusal
    // table.
    EXPECT_EQ(login(row.rightPassword ? kFleetPassword : "not-it"), row.rightPassword ? 0 : 1);
    EXPECT_EQ(device->loginState(), row.rightPassword ? kLoginStateLoggedIn : kLoginStateLoggedOut);

    const auto sent = commands();
    // The assertions on count and size guard the indexing and the fixed offsets read below.
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].code, kCmdLogin);
    ASSERT_EQ(sent[0].body.size(), size_t(kCameraLoginSize));
    // The digest mode counts only without encryption: "xor over digest 2 right" has digestMode 2
    // but still expects a zero nonce.
    const bool digest = row.encryptType == 0 && row.digestMode != 0;
    uint32_t nonce = 0;
    // The nonce is the four bytes at offset 68 of the body; memcpy avoids an unaligned read
    // through a cast pointer.
    std::memcpy(&nonce, sent[0].body.data() + 68, 4);
    EXPECT_EQ(nonce != 0, digest) << "the nonce is set in the digest modes only";
    const bool clear = row.encryptType == 0 && row.digestMode == 0;
    // The password field starts at byte 36. Only "clear right" may show the fleet password there:
    // "clear wrong" carries "not-it", and the other modes must not send it readable.
    EXPECT_EQ(sent[0].body.substr(36, kFleetPassword.size()) == kFleetPassword, clear && row.rightPassword);
}

INSTANTIATE_TEST_SUITE_P(Rows, LoginProtection, ::testing::ValuesIn(kProtectionRows), RowName());

struct RefusalRow
{
    const char* name;
    int deviceCode;
    int result;
};
void PrintTo(const RefusalRow& row, std::ostream* os)
{
    *os << row.name;
}
// Four codes are translated, such as 3 to 19 and 13 to 5, while 30 and 20 come through unchanged.
const RefusalRow kRefusalRows[] = {
    {"2 wrong credentials", 2, 1}, {"3", 3, 19},          {"4", 4, 6}, {"13", 13, 5},
    {"30 kept", 30, 30},           {"20 passed", 20, 20},
};

class LoginRefusal : public Login, public ::testing::WithParamInterface<RefusalRow>
{};

// The password sent is the right one, so the refusal comes from the knob alone.
TEST_P(LoginRefusal, MapsTheDeviceError)
{
    ZYN_RUN_IN_PRIVATE_NETNS();
    devsim::DataKnobs knobs;
    knobs.refusal = GetParam().deviceCode;
    connectWith(knobs);
    EXPECT_EQ(login(), GetParam().result);
    EXPECT_EQ(device->loginState(), kLoginStateLoggedOut);
}

INSTANTIATE_TEST_SUITE_P(Rows, LoginRefusal, ::testing::ValuesIn(kRefusalRows), RowName());

TEST_F(Login, AcceptedReplyFillsTheRecord)
{
    ZYN_RUN_IN_PRIVATE_NETNS();
    connectWith({});
    EXPECT_EQ(login(), 0);
    EXPECT_EQ(device->loginState(), kLoginStateLoggedIn);
    EXPECT_EQ(record.softwareVersion, 0x05020000u) << "5.2.0, major in the top byte";
    EXPECT_EQ(MacAddress(record.mac).text(), fleet->device(0).mac);
    EXPECT_EQ(record.word0, 1u);
    EXPECT_EQ(record.words4To20[4], 0x104u);
    EXPECT_EQ(record.kind, 15);
    EXPECT_EQ(record.byte35WhenByte31, 9);
    EXPECT_EQ(record.bytes96To99[3], 4);
    EXPECT_EQ(record.word92, 0x5Cu);
    EXPECT_EQ(record.minusOne, -1);
    EXPECT_EQ(record.fifteen, 15);
    EXPECT_EQ(record.byte24Set, 1);
    // The device object keeps the login data too, not only the record handed to the caller.
    EXPECT_EQ(device->deviceRecord().softwareVersion, record.softwareVersion);
    int word36 = 0;
    int byte34 = 0;
    int byte35 = 0;
    int fourth = 0;
    device->GetLoginValues(&word36, &byte34, &byte35, &fourth);
    EXPECT_EQ(word36, 8000);
    EXPECT_EQ(byte34, 7);
    EXPECT_EQ(byte35, 9);
    EXPECT_EQ(fourth, 324);
}

// With a 16-byte header and 128 data bytes, 40-byte fragments split the reply into four pieces of
// 40, 40, 40 and 24 bytes.
TEST_F(Login, FragmentedReplyIsReassembled)
{
    ZYN_RUN_IN_PRIVATE_NETNS();
    devsim::DataKnobs knobs;
    knobs.fragmentBytes = 40;
    connectWith(knobs);
    EXPECT_EQ(login(), 0);
    EXPECT_EQ(MacAddress(record.mac).text(), fleet->device(0).mac);
}

// Ten data bytes fill the words at 0 and 4 but only half of the one at 8. A partly received word
// reads as 0, not as the bytes that did arrive.
TEST_F(Login, ShortAcceptedReplyReadsMissingBytesAsZero)
{
    ZYN_RUN_IN_PRIVATE_NETNS();
    devsim::DataKnobs knobs;
    knobs.replyBytes = 16 + 10; // the header still announces 128 data bytes
    connectWith(knobs);
    EXPECT_EQ(login(), 0);
    EXPECT_EQ(record.word0, 1u);
    EXPECT_EQ(record.words4To20[0], 0x100u);
    EXPECT_EQ(record.words4To20[1], 0u) << "bytes 8..11 are only partly there";
    EXPECT_EQ(record.softwareVersion, 0u);
    EXPECT_EQ(MacAddress(record.mac).text(), "00:00:00:00:00:00");
    // Missing bytes do not make this field zero: it is 12 here and 15 after the full reply.
    EXPECT_EQ(record.kind, 12);
}

struct BrokenReplyRow
{
    const char* name;
    // Is -1 in the rows that break something other than the size.
    int replyBytes;
    bool badMagic;
    bool overLongLength;
};
void PrintTo(const BrokenReplyRow& row, std::ostream* os)
{
    *os << row.name;
}
const BrokenReplyRow kBrokenReplyRows[] = {
    {"packet under 16 bytes", 8, false, false},
    {"bad magic", -1, true, false},
    {"over-long length", -1, false, true},
};

class LoginBrokenReply : public Login, public ::testing::WithParamInterface<BrokenReplyRow>
{};

// A malformed reply ends like silence, with kNetNoReply, and never as a refusal by the device.
TEST_P(LoginBrokenReply, GivesNoReply)
{
    ZYN_RUN_IN_PRIVATE_NETNS();
    devsim::DataKnobs knobs;
    knobs.replyBytes = GetParam().replyBytes;
    knobs.badMagic = GetParam().badMagic;
    knobs.overLongLength = GetParam().overLongLength;
    connectWith(knobs);
    EXPECT_EQ(login(), kNetNoReply);
    EXPECT_EQ(device->loginState(), kLoginStateLoggedOut);
}

INSTANTIATE_TEST_SUITE_P(Rows, LoginBrokenReply, ::testing::ValuesIn(kBrokenReplyRows), RowName());

TEST_F(Login, SilenceGivesNoReplyAfterFiveSeconds)
{
    ZYN_RUN_IN_PRIVATE_NETNS();
    devsim::DataKnobs knobs;
    knobs.ignoreLogin = true;
    connectWith(knobs);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(login(), kNetNoReply);
    // The bound sits 100 ms under five seconds to allow for timer tolerance; there is no upper
    // bound, so a slow machine does not fail the test.
    EXPECT_GE(std::chrono::steady_clock::now() - start, 4900ms);
    EXPECT_EQ(commands().size(), 1u) << "the device got the login";
}

// Result 0 alone does not prove a login: a caller has to look at loginState() as well.
TEST_F(Login, UnexpectedReplyCodeGivesZeroButStaysLoggedOut)
{
    ZYN_RUN_IN_PRIVATE_NETNS();
    devsim::DataKnobs knobs;
    knobs.unexpectedReply = 0x01000999;
    connectWith(knobs);
    EXPECT_EQ(login(), 0);
    EXPECT_EQ(device->loginState(), kLoginStateLoggedOut);
}

TEST_F(Login, LinkLossAfterLoginLogsOut)
{
    ZYN_RUN_IN_PRIVATE_NETNS();
    connectWith({});
    ASSERT_EQ(login(), 0);
    fleet->closeDataConnections(0);
    // The loss is reported asynchronously, so the test waits up to five seconds for the event
    // before it reads the state.
    EXPECT_TRUE(events.waitFor([](const auto& all) { return !all.empty(); }, 5s));
    EXPECT_EQ(events.all().front(), CNetDVSDevice::kEventLinkLost);
    EXPECT_EQ(device->loginState(), kLoginStateLoggedOut);
}

TEST_F(Login, ReleaseClosesAtOnceAndTheObjectLives)
{
    ZYN_RUN_IN_PRIVATE_NETNS();
    connectWith({});
    ASSERT_EQ(login(), 0);
    // The second shared_ptr shows that Release() closes the link without ending the object's life:
    // later calls still return, with kNetNoReply.
    std::shared_ptr<CNetDVSDevice> other = device;
    device->Release();
    EXPECT_EQ(other->loginState(), kLoginStateLoggedOut);
    EXPECT_EQ(other->SendPackcmd(0x205, 0, nullptr), kNetNoReply);
    EXPECT_EQ(other->Login("admin", kFleetPassword.c_str(), nullptr, 0), kNetNoReply);
    EXPECT_EQ(events.size(), 0u) << "a release is no link loss";
}

struct RecorderRow
{
    const char* name;
    uint32_t encryptType;
    // 0 forces no refusal, so the password decides the answer.
    int refusal;
    bool rightPassword;
    int result;
};
void PrintTo(const RecorderRow& row, std::ostream* os)
{
    *os << row.name;
}
const RecorderRow kRecorderRows[] = {
    {"clear accepted", 0, 0, true, 0},
    {"xor accepted", kEncryptTypeXor, 0, true, 0},
    {"wrong password", 0, 0, false, 1},
    {"refused 4", kEncryptTypeXor, 4, true, 6},
};

class LoginRecorder : public Login, public ::testing::WithParamInterface<RecorderRow>
{};

// Recorders have their own login call and body size, but refusals map as for cameras: device code
// 4 gives 6 in both tables.
TEST_P(LoginRecorder, GivesTheAnswer)
{
    ZYN_RUN_IN_PRIVATE_NETNS();
    const RecorderRow& row = GetParam();
    devsim::DataKnobs knobs;
    knobs.refusal = row.refusal;
    // Spelled out instead of using connectWith, because the profile has to be set between starting
    // the device and connecting to it.
    startDevices(1, {"Zyn_NVR"});
    fleet->setDataKnobs(0, knobs);
    setProfile(0, row.encryptType, 2); // recorders ignore the digest mode
    ASSERT_EQ(connectTo(0), 0);
    EXPECT_EQ(device->LoginRecorder("admin", row.rightPassword ? kFleetPassword.c_str() : "nope"),
              row.result);
    EXPECT_EQ(device->loginState(), row.result == 0 ? kLoginStateLoggedIn : kLoginStateLoggedOut);
    const auto sent = commands();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].body.size(), size_t(kRecorderLoginSize));
}

INSTANTIATE_TEST_SUITE_P(Rows, LoginRecorder, ::testing::ValuesIn(kRecorderRows), RowName());

} // namespace
} // namespace zyn::test
