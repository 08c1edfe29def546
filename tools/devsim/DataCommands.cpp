// What a simulated device answers to the commands of its data port other than the login.
#include "devsim/DataProtocol.h"

#include <utility>

namespace devsim {

namespace {

constexpr uint32_t kUpgradeMode = 0xA06;
constexpr uint32_t kFormat = 0x504;
constexpr uint32_t kActivate = 0x213;
constexpr uint32_t kQrCode = 0x212;
constexpr uint32_t kHttp = 0x411;

// The format's result, when it comes at all.
std::vector<std::string> formatResult(const DataKnobs& k)
{
    // A negative knob means the device stays silent, here and in the other answers that take one.
    if (k.formatResult < 0)
        return {};
    return {dataCommandPacket(0x01000505, word(static_cast<uint32_t>(k.formatResult)))};
}

// The start and the percentages, and the result unless it is due later.
std::vector<std::string> formatAnswers(const DataKnobs& k)
{
    std::vector<std::string> out{dataCommandPacket(0x01000504, word(0)),
                                 dataCommandPacket(0x01000506, word(50)),
                                 dataCommandPacket(0x01000506, word(100))};
    // With a positive delay the result is left out here, and laterAnswers() returns it with that
    // delay. The two conditions must stay opposite, or the result is sent twice or not at all.
    if (k.formatResultDelayMs <= 0)
        for (std::string& packet : formatResult(k))
            out.push_back(std::move(packet));
    return out;
}

// The tunnelled request read as the device reads it, and its reply.
std::vector<std::string> httpAnswers(const DataCommand& c, const HelloProfile& p, const DataKnobs& k)
{
    if (k.httpStatus < 0)
        return {};
    // Deciphering works in place, so it needs a copy of the command's body.
    std::string request = c.body;
    if (p.digestMode != 0)
        decipherPayload(request, request.size(), p.deviceValue);
    // A request that does not read as HTTP/1.1, for instance because it was enciphered with
    // another value, gets 400 whatever the knob says. A status of 0 yields a reply without a
    // status line.
    const int status = request.find("HTTP/1.1") == std::string::npos ? 400 : k.httpStatus;
    std::string text = status == 0
                           ? std::string("no status line here\r\n\r\n")
                           : "HTTP/1.1 " + std::to_string(status) + " Status\r\nContent-Length: 0\r\n\r\n";
    if (p.digestMode != 0) {
        // The length is rounded up to a multiple of 16 before enciphering and filled with zero
        // bytes. The reply for status 200 has 42 bytes and grows to 48.
        text.resize((text.size() + 15) / 16 * 16, '\0');
        encipherPayload(text, text.size(), p.deviceValue);
    }
    return {dataCommandPacket(0x0100040F, text)};
}

} // namespace

std::vector<std::string> commandAnswers(const DataCommand& c, const HelloProfile& p, const DataKnobs& k)
{
    // Answers configured for a code come before everything else, including the body checks. An
    // empty list makes the device ignore that command.
    if (auto it = k.answers.find(c.code); it != k.answers.end())
        return it->second;
    switch (c.code) {
    case kUpgradeMode:
        // A body of the wrong size is met with silence, not with an error packet.
        if (k.upgradeModeAnswer < 0 || c.body.size() != 4)
            return {};
        return {dataCommandPacket(0x01000A06, word(static_cast<uint32_t>(k.upgradeModeAnswer)))};
    case kFormat: return formatAnswers(k);
    case kActivate:
        if (k.activateAnswer < 0 || c.body.size() != 68)
            return {};
        return {dataCommandPacket(0x01000211, word(static_cast<uint32_t>(k.activateAnswer)))};
    case kQrCode:
        if (k.qrReply == 0)
            return {};
        return {dataCommandPacket(k.qrReply, word(k.qrValue))};
    case kHttp: return httpAnswers(c, p, k);
    default: return {};
    }
}

LaterAnswers laterAnswers(const DataCommand& c, const DataKnobs& k)
{
    // Only the format command has a late part, and not when configured answers replaced its normal
    // ones. With a negative result knob the packet list is empty but the delay is still returned.
    if (c.code != kFormat || k.formatResultDelayMs <= 0 || k.answers.count(c.code) != 0)
        return {};
    return {formatResult(k), k.formatResultDelayMs};
}

} // namespace devsim
