/*
 * Plays the device's side of a data connection: it builds the hello, cuts incoming bytes into
 * commands, checks logins and frames the replies, bent by the knobs where a test asks for it.
 * feed() drives a session: each whole packet becomes a DataCommand, answer() turns it into wire
 * bytes through frame(), and delayed answers are queued for takeLater(). The login check builds
 * the two fields the device expects under its hello profile and compares them with the bytes
 * received. The session keeps the command count, the packet id and slot for fragments, and a
 * learnt password. The last functions turn commands into journal entries and back.
 */
#include "devsim/DataProtocol.h"

#include "devsim/Fleet.h"
#include "devsim/Http.h"

#include <openssl/sha.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <utility>

namespace devsim {

namespace {

constexpr uint32_t kLoginCode = 0x101;
constexpr uint32_t kCameraAccepted = 0x01000101;
constexpr uint32_t kCameraRefused = 0x01000102;
constexpr uint32_t kRecorderAccepted = 0x00010001;
constexpr uint32_t kRecorderRefused = 0x00010002;
constexpr size_t kCameraLoginBytes = 116;
constexpr size_t kRecorderLoginBytes = 120;
constexpr int kWrongCredentials = 2; // the device's error code for a bad user or password
constexpr uint32_t kMaxPacket = 1u << 20;
constexpr size_t kHeadBytes = 8;

// Grows the string with zeros when the word does not fit yet, which lets le() start from an empty
// one; otherwise it overwrites in place.
void putWord(std::string& s, size_t at, uint32_t v)
{
    if (s.size() < at + 4)
        s.resize(at + 4, '\0');
    for (int i = 0; i < 4; ++i)
        s[at + i] = static_cast<char>(v >> (8 * i));
}

// Bytes past the end count as 0, so a packet shorter than its header can be read without a length
// check. The uint8_t cast keeps a byte of 0x80 or more from spreading its sign over the higher
// bytes.
uint32_t getWord(const std::string& s, size_t at)
{
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i)
        if (at + i < s.size())
            v |= uint32_t(static_cast<uint8_t>(s[at + i])) << (8 * i);
    return v;
}

std::string le(uint32_t v)
{
    std::string s;
    putWord(s, 0, v);
    return s;
}

// The length is signed because -1 marks a fragment, whose real size stands in the words that
// follow. `magic` must hold at least four characters.
std::string head(int32_t length, const char* magic = "1111")
{
    return std::string(magic, 4) + le(static_cast<uint32_t>(length));
}

std::string command(uint32_t code, const std::string& data)
{
    return le(code) + le(0) + le(0) + le(static_cast<uint32_t>(data.size())) + data;
}

// The field's bytes: the text cut to the field, zero-filled.
std::string field(const std::string& text, size_t size)
{
    std::string f = text.substr(0, size);
    f.resize(size, '\0');
    return f;
}

// Applying it twice restores the bytes, so the same call ciphers an expected field and deciphers a
// received one. `count` must not exceed the string's size.
void xorWithKey(std::string& bytes, size_t count, const std::array<uint8_t, 4>& key)
{
    for (size_t i = 0; i < count; ++i)
        bytes[i] = static_cast<char>(bytes[i] ^ key[i % key.size()]);
}

// SHA-1 over the password, cut to 32 bytes, and the device value as 8 decimal digits (7919 gives
// 00007919). The 20 digest bytes are then filled with 12 zeros to the width of a camera's field.
std::string digestField(const std::string& password, uint32_t value)
{
    char digits[16];
    std::snprintf(digits, sizeof digits, "%08u", value & 0xFFFFFF);
    const std::string text = password.substr(0, 32) + digits;
    unsigned char md[SHA_DIGEST_LENGTH];
    SHA1(reinterpret_cast<const unsigned char*>(text.data()), text.size(), md);
    std::string out(reinterpret_cast<const char*>(md), sizeof md);
    out.resize(32, '\0');
    return out;
}

// Here the digits carry no leading zeros, unlike in digestField: 7919 masks with "7919", repeated
// along the field. Zero bytes are skipped so that the fill behind the name stays zero.
void maskUser(std::string& user, uint32_t value)
{
    const std::string digits = std::to_string(value & 0xFFFFFF);
    for (size_t i = 0; i < user.size(); ++i)
        if (user[i] != 0)
            user[i] = static_cast<char>(user[i] ^ digits[i % digits.size()]);
}

// Parts that are missing or unreadable stay 0: "5.2" gives 5, 2, 0.
std::array<int, 3> versionParts(const std::string& text)
{
    std::array<int, 3> parts{};
    std::sscanf(text.c_str(), "%d.%d.%d", &parts[0], &parts[1], &parts[2]);
    return parts;
}

// Leaves `out` untouched unless all six parts were read.
bool macBytes(const std::string& text, std::string& out)
{
    unsigned b[6];
    if (std::sscanf(text.c_str(), "%x:%x:%x:%x:%x:%x", &b[0], &b[1], &b[2], &b[3], &b[4], &b[5]) != 6)
        return false;
    out.clear();
    for (unsigned v : b)
        out += static_cast<char>(v);
    return true;
}

// The password a login is checked against: the device's own, or, where it knows only the digest,
// the one the login carries when its MD5 is that digest (nullopt: none can match).
std::optional<std::string> passwordToCheck(const std::string& body, const DataDevice& device,
                                           const HelloProfile& profile)
{
    if (!device.password.empty() || device.passwordMd5.empty())
        return device.password;
    // The digest modes give nullopt here, so a device that knows only the MD5 refuses such logins.
    // An empty carried password is turned down too.
    std::optional<std::string> carried = carriedLoginPassword(body, profile);
    if (!carried || carried->empty() || !constantTimeEquals(md5HexUpper(*carried), device.passwordMd5))
        return std::nullopt;
    return carried;
}

} // namespace

// Everything follows from the device index, so a device gets the same profile on each call and two
// devices normally differ in identity, key and value. The multiplication wraps in 32 bits. Index 0
// gives the key 9E 37 79 B9 and the value 123457; index 1 gives the value 131376.
HelloProfile defaultHelloProfile(const DeviceState& device)
{
    HelloProfile p;
    const bool recorder = device.type == "Zyn_NVR" || device.type == "Zyn_DVR";
    p.deviceType = recorder ? 2 : 1;
    p.productType = recorder ? 0x3300 : 0x2200;
    p.identity = 0x100 + static_cast<uint32_t>(device.index);
    const uint32_t seed = 0x9E3779B9u * static_cast<uint32_t>(device.index + 1);
    // Setting the lowest bit keeps the last key byte from ever being 0.
    p.key = {static_cast<uint8_t>(seed >> 24), static_cast<uint8_t>(seed >> 16),
             static_cast<uint8_t>(seed >> 8), static_cast<uint8_t>(seed | 1)};
    p.deviceValue = (123457u + 7919u * static_cast<uint32_t>(device.index)) & 0xFFFFFF;
    return p;
}

// A stored profile replaces the default one whole; nothing is merged.
HelloProfile DataSettings::profile(const DeviceState& device) const
{
    auto it = profiles.find(device.index);
    return it != profiles.end() ? it->second : defaultHelloProfile(device);
}

DataKnobs DataSettings::knobsOf(int index) const
{
    auto it = knobs.find(index);
    return it != knobs.end() ? it->second : defaults;
}

std::string DataSession::greeting(const HelloProfile& p, const DataKnobs& knobs)
{
    if (knobs.noHello)
        return "";
    // Starts as zeros, so the offsets not written below stay 0.
    std::string h(64, '\0');
    putWord(h, 4, p.deviceType);
    putWord(h, 8, p.productType);
    putWord(h, 12, p.version);
    putWord(h, 16, p.identity);
    putWord(h, 24, p.encryptType);
    std::memcpy(&h[28], p.key.data(), p.key.size());
    // Only three bytes, low one first, as the device value has 24 bits.
    for (int i = 0; i < 3; ++i)
        h[45 + i] = static_cast<char>(p.deviceValue >> (8 * i));
    h[52] = static_cast<char>(p.digestMode);
    return h;
}

// The received bytes are compared with these over the full field, so the fill matters as much as
// the text. A recorder has no digest form: under a digest mode its fields are expected in clear.
std::pair<std::string, std::string> expectedLoginFields(const std::string& user, const std::string& password,
                                                        const HelloProfile& p, bool recorder)
{
    const size_t size = recorder ? 36 : 32;
    std::string u = field(user, size);
    std::string w = field(password, size);
    if (p.version > 3)
        return {u, w};
    if (p.encryptType == kDataEncryptXor) {
        // The user name is ciphered only up to its first zero, the password over the whole field:
        // "admin" has 6 of its 32 bytes changed, and the rest stay zero.
        xorWithKey(u, std::min(size, user.size() + 1), p.key);
        xorWithKey(w, size, p.key);
    } else if (p.encryptType == 0 && p.digestMode != 0 && !recorder) {
        w = digestField(password, p.deviceValue);
        if (p.digestMode == 2)
            maskUser(u, p.deviceValue);
    }
    return {u, w};
}

std::optional<std::string> carriedLoginPassword(const std::string& body, const HelloProfile& p)
{
    const bool recorder = body.size() == kRecorderLoginBytes;
    if (!recorder && body.size() != kCameraLoginBytes)
        return std::nullopt;
    const size_t size = recorder ? 36 : 32;
    // The password field follows the user field: it starts at 4 + 32 = 36 for a camera and at 8 +
    // 36 = 44 for a recorder. The size check above guarantees that the body reaches that far.
    std::string password = body.substr((recorder ? 8 : 4) + size, size);
    if (p.version <= 3 && p.encryptType == kDataEncryptXor)
        xorWithKey(password, size, p.key);
    else if (p.version <= 3 && p.encryptType == 0 && p.digestMode != 0 && !recorder)
        return std::nullopt;
    // With no zero byte, find() gives npos and the whole field is the password.
    return password.substr(0, password.find('\0'));
}

std::string cameraLoginReplyData(const DataDevice& device)
{
    std::string d(128, '\0');
    putWord(d, 0, 1);
    for (uint32_t k = 0; k < 5; ++k)
        putWord(d, 4 + 4 * k, 0x100 + k);
    // Pairs of offset and value, one byte each.
    const uint8_t bytes[][2] = {{24, 1}, {25, 1}, {26, 2}, {27, 3}, {29, 1}, {31, 1}, {32, 1},
                                {34, 7}, {35, 9}, {96, 1}, {97, 2}, {98, 3}, {99, 4}};
    for (const auto& b : bytes)
        d[b[0]] = static_cast<char>(b[1]);
    putWord(d, 36, 8000);
    putWord(d, 40, 1);
    const std::array<int, 3> v = versionParts(device.softwareVer);
    // "5.2.0" becomes 0x05020000; the lowest byte stays 0.
    putWord(d, 44, uint32_t(v[0] & 255) << 24 | uint32_t(v[1] & 255) << 16 | uint32_t(v[2] & 255) << 8);
    putWord(d, 48, static_cast<uint32_t>(device.build));
    std::string mac;
    // A MAC that cannot be read leaves its six bytes zero. The replacement is as long as what it
    // replaces, so the data keeps its 128 bytes.
    if (macBytes(device.mac, mac))
        d.replace(52, 6, mac);
    putWord(d, 92, 0x5C);
    return d;
}

// Each fragment has a head of length -1, then six words: packet id, fragment count, whole length,
// number from 1, length of this part, and slot. A 10-byte body with fragmentBytes 4 gives three
// parts of 4, 4 and 2 bytes. Id and slot are shared by all fragments of a packet; the slot
// alternates between 0 and 1.
std::string DataSession::frame(const std::string& body, const DataKnobs& knobs)
{
    if (knobs.fragmentBytes == 0 || body.size() <= knobs.fragmentBytes)
        return head(static_cast<int32_t>(body.size())) + body;
    const uint32_t id = m_nextPacketId++;
    const uint32_t slot = m_nextSlot;
    m_nextSlot ^= 1;
    // Rounds up, so a shorter last part gets its own fragment.
    const uint32_t count =
        static_cast<uint32_t>((body.size() + knobs.fragmentBytes - 1) / knobs.fragmentBytes);
    std::string out;
    for (uint32_t i = 0; i < count; ++i) {
        const std::string part = body.substr(size_t(i) * knobs.fragmentBytes, knobs.fragmentBytes);
        out += head(-1) + le(id) + le(count) + le(static_cast<uint32_t>(body.size())) + le(i + 1)
               + le(static_cast<uint32_t>(part.size())) + le(slot) + part;
    }
    return out;
}

// The framed login reply as the knobs shape it; "" for none.
std::string DataSession::answer(const DataCommand& c, const DataDevice& device, const HelloProfile& profile,
                                const DataKnobs& knobs)
{
    // Other commands leave here, so the reply knobs further down bend only the login reply.
    if (c.code != kLoginCode) {
        std::string wire;
        for (const std::string& packet : commandAnswers(c, profile, knobs))
            wire += frame(packet, knobs);
        return wire;
    }
    // The body size alone tells a recorder's login from a camera's, whatever type the device
    // itself has.
    const bool recorder = c.body.size() == kRecorderLoginBytes;
    if (c.code != kLoginCode || knobs.ignoreLogin || (!recorder && c.body.size() != kCameraLoginBytes))
        return "";
    std::string reply;
    if (knobs.unexpectedReply != 0) {
        reply = command(knobs.unexpectedReply, "");
    } else {
        const std::optional<std::string> checked = passwordToCheck(c.body, device, profile);
        const auto [user, password] =
            expectedLoginFields(device.user, checked.value_or(""), profile, recorder);
        const size_t at = recorder ? 8 : 4;
        const size_t size = user.size();
        // `checked` must be tested first: without a password to check, the expected fields were
        // built from an empty one and must not count as a match.
        const bool match =
            checked && c.body.compare(at, size, user) == 0 && c.body.compare(at + size, size, password) == 0;
        // The refusal knob wins over the real outcome, so even a correct login gets its code.
        const int refusal =
            knobs.refusal != 0 ? knobs.refusal : (!match || device.wrongPassword ? kWrongCredentials : 0);
        // Only an accepted login teaches the password, and only to a device that has none in
        // plain; it waits for takeLearntPassword().
        if (refusal == 0 && device.password.empty())
            m_learntPassword = checked.value_or("");
        if (refusal != 0)
            reply = command(recorder ? kRecorderRefused : kCameraRefused, le(static_cast<uint32_t>(refusal)));
        else
            reply = recorder ? command(kRecorderAccepted, le(0))
                             : command(kCameraAccepted, cameraLoginReplyData(device));
    }
    std::string wire = frame(reply, knobs);
    // The cut reply is framed anew in one piece, even when fragments were asked for. An accepted
    // camera reply has 16 + 128 = 144 bytes; with replyBytes 20 the head announces 20, while the
    // command's own length word still says 128.
    if (knobs.replyBytes >= 0 && static_cast<size_t>(knobs.replyBytes) < reply.size())
        wire = head(static_cast<int32_t>(knobs.replyBytes))
               + reply.substr(0, static_cast<size_t>(knobs.replyBytes));
    // This and the next knob change the first 8 bytes of the wire, so of a fragmented reply only
    // the first head is altered.
    if (knobs.badMagic)
        wire.replace(0, 4, "2222");
    if (knobs.overLongLength)
        putWord(wire, 4, 0x7FFFFFF0);
    return wire;
}

// With step 0 this holds before any command has come. feed() counts a command before it asks, so
// step n already covers the answer to the n-th.
bool DataSession::hostile(const DataKnobs& knobs) const
{
    return knobs.hostileStep >= 0 && m_commands >= knobs.hostileStep;
}

// Adds whole units until 4096 bytes are reached, so a batch may run a little over: unwanted
// packets of 28 bytes end at 147 of them, 4116 bytes.
std::string DataSession::floodBatch(const DataKnobs& knobs)
{
    constexpr size_t kBatchBytes = 4096;
    constexpr uint32_t kOrphanBytes = 32;
    std::string out;
    while (out.size() < kBatchBytes) {
        switch (knobs.flood) {
        // Has to return rather than break: nothing is added without a flood, and the loop would
        // not end.
        case DataFlood::None: return out;
        case DataFlood::KeepAlives: out += head(0); break;
        case DataFlood::OrphanFragments:
            // Fragment 2 of 2 of a packet whose first fragment never came.
            out += head(-1) + le(0xFFFF0000u | m_nextPacketId++) + le(2) + le(2 * kOrphanBytes) + le(2)
                   + le(kOrphanBytes) + le(m_nextSlot ^= 1) + std::string(kOrphanBytes, 'x');
            break;
        case DataFlood::UnwantedPackets: out += frame(command(0x01000FF0, le(0)), knobs); break;
        }
    }
    return out;
}

// Bytes of an unfinished packet stay in `in` for the next call. When it returns false, commands
// and answers from earlier packets of the same call are already in the output lists.
bool DataSession::feed(std::string& in, std::string& out, std::vector<DataCommand>& commands,
                       const DataDevice& device, const HelloProfile& profile, const DataKnobs& knobs)
{
    while (in.size() >= kHeadBytes) {
        if (in.compare(0, 4, "1111") != 0)
            return false;
        const int32_t length = static_cast<int32_t>(getWord(in, 4));
        // Fragments, announced with -1, are not accepted in this direction. The sign is tested
        // before the cast, which would turn a negative length into a huge one.
        if (length < 0 || static_cast<uint32_t>(length) > kMaxPacket)
            return false;
        if (in.size() < kHeadBytes + static_cast<size_t>(length))
            return true;
        const std::string packet = in.substr(kHeadBytes, static_cast<size_t>(length));
        in.erase(0, kHeadBytes + static_cast<size_t>(length));
        if (length == 0)
            continue; // keep-alive
        // substr() throws when its start lies past the end, hence the size test. The data is cut
        // to the length in the header; if that promises more than came, the body is what there is.
        DataCommand c{getWord(packet, 0), getWord(packet, 4), getWord(packet, 8),
                      packet.size() > 16 ? packet.substr(16, getWord(packet, 12)) : std::string(),
                      m_connection};
        // Recorded before any knob is looked at, so the caller also sees commands that get no
        // answer.
        commands.push_back(c);
        ++m_commands;
        // Only a flood silences the answers, the delayed ones included; a hostile step that merely
        // trickles still gets them here.
        if (hostile(knobs) && knobs.flood != DataFlood::None)
            continue;
        out += answer(c, device, profile, knobs);
        if (LaterAnswers later = laterAnswers(c, knobs); !later.packets.empty())
            m_later.push_back(std::move(later));
    }
    return true;
}

// Moves the list out and leaves an empty one, so no answer is handed over twice.
std::vector<LaterAnswers> DataSession::takeLater()
{
    return std::exchange(m_later, {});
}

std::string DataSession::takeLearntPassword()
{
    return std::exchange(m_learntPassword, {});
}

JournalEntry journalEntryOf(int device, const DataCommand& c)
{
    char code[16];
    std::snprintf(code, sizeof code, "0x%08x", c.code);
    JournalEntry e{device, "data", code, std::to_string(c.word4) + " " + std::to_string(c.word8), {}, c.body};
    e.connection = c.connection;
    return e;
}

// Reverses journalEntryOf: the method is read back as hexadecimal with its 0x prefix, the path as
// two decimal words. Entries of other services are skipped.
std::vector<DataCommand> dataCommands(const std::vector<JournalEntry>& journal, int device)
{
    std::vector<DataCommand> out;
    for (const JournalEntry& e : journal) {
        if (e.service != "data" || e.device != device)
            continue;
        DataCommand c;
        c.code = static_cast<uint32_t>(std::strtoul(e.method.c_str(), nullptr, 16));
        std::sscanf(e.path.c_str(), "%u %u", &c.word4, &c.word8);
        c.body = e.body;
        c.connection = e.connection;
        out.push_back(std::move(c));
    }
    return out;
}

} // namespace devsim
