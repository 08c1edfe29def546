// HTTP requests tunnelled through the command link (0x411, reply 0x0100040F), enciphered with
// the payload cipher in the digest modes.
#include "protocol/NetDVSDevice.h"

#include "platform/LogMacros.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>

namespace {

constexpr uint32_t kHttpCommand = 0x411;
constexpr uint32_t kHttpReply = 0x0100040F;
constexpr uint32_t kHttpReplyWaitMs = 5000;
// However many other packets a device sends, the synchronous request gives up after this.
constexpr uint32_t kHttpTotalMs = 10000;
constexpr std::size_t kHeadRoom = 64;
constexpr int kStatusOk = 200;

// The status of "HTTP/1.1 %d " within the bytes (which need not end in a terminator); -1 for none.
int statusOf(const std::vector<uint8_t>& bytes)
{
    const std::string text(bytes.begin(), bytes.end());
    int status = -1;
    if (std::sscanf(text.c_str(), "HTTP/1.1 %d ", &status) != 1)
        return -1;
    return status;
}

} // namespace

std::string CNetDVSDevice::PayloadKey() const
{
    return PayloadKeyText(m_helloFields.deviceValue);
}

// In the digest modes: the bytes enciphered (padded to whole blocks); otherwise unchanged.
// False when the cipher failed.
static bool protect(std::vector<uint8_t>* bytes, bool digest, const std::string& key, bool encipher)
{
    if (!digest || bytes->empty())
        return true;
    std::unique_ptr<uint8_t[]> output;
    int outLength = 0;
    const int length = static_cast<int>(bytes->size());
    const bool fresh = encipher
                           ? CNetDVSDevice::EncryptCmdData(bytes->data(), length, key, &output, &outLength)
                           : CNetDVSDevice::DecryptCmdData(bytes->data(), length, key, &output, &outLength);
    if (outLength < 0)
        return false;
    if (fresh)
        bytes->assign(output.get(), output.get() + outLength);
    return true;
}

// Reads packets on this thread until the tunnelled reply (word 4 = 0) arrives: 0, or 4 when a
// read fails or kHttpTotalMs have passed.
int CNetDVSDevice::ReadHttpReply(std::string* packet)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(kHttpTotalMs);
    std::shared_lock<std::shared_mutex> lock(m_linkMutex);
    for (;;) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return kNetNoReply;
        // Each packet begins within kReadReplyMs; a reply that has begun may use all that is left.
        const auto leftMs = static_cast<uint32_t>(left.count());
        if (RecvOne(packet, std::min(kReadReplyMs, leftMs), {}, leftMs) != kNetOk)
            return kNetNoReply;
        zyn::CommandReply reply;
        if (zyn::parseCommandReply(reinterpret_cast<const uint8_t*>(packet->data()), packet->size(), &reply)
            && reply.code == kHttpReply && reply.word4 == 0)
            return kNetOk;
    }
}

int CNetDVSDevice::HttpRequest(const char* text, int length)
{
    if (!text || length < 0)
        return kNetNoReply;
    if (ReceiveThreadRuns())
        return kNetNotConnected;
    const bool digest = m_helloFields.digestMode != 0;
    std::vector<uint8_t> request(text, text + length);
    if (!protect(&request, digest, PayloadKey(), true))
        return kNetNoReply;
    if (SendPackcmd(kHttpCommand, static_cast<int>(request.size()), request.data()) != kNetOk)
        return kNetNoReply;
    std::string packet;
    if (ReadHttpReply(&packet) != kNetOk)
        return kNetNoReply;
    zyn::CommandReply reply;
    zyn::parseCommandReply(reinterpret_cast<const uint8_t*>(packet.data()), packet.size(), &reply);
    std::vector<uint8_t> answer(reply.data, reply.data + reply.length);
    if (!protect(&answer, digest, PayloadKey(), false))
        return kNetNoReply;
    const int status = statusOf(answer);
    if (status != kStatusOk)
        ZYN_LOGW("tunnelled request status %d, mac: %s", status, m_mac.c_str());
    return status == kStatusOk ? kNetOk : kNetNoReply;
}

int CNetDVSDevice::HttpRequestWithBody(const char* head, int headLength, std::string* reply, int* replyLength,
                                       const char* body, int bodyLength)
{
    if (!head || headLength < 0 || static_cast<std::size_t>(headLength) > kHeadRoom || bodyLength < 0
        || (bodyLength > 0 && !body))
        return kNetNoReply;
    // The head at 0, the body (or the head again) at 64, zero-filled.
    std::vector<uint8_t> request(
        static_cast<std::size_t>(headLength) + static_cast<std::size_t>(bodyLength) + kHeadRoom, 0);
    std::memcpy(request.data(), head, static_cast<std::size_t>(headLength));
    if (bodyLength > 0)
        std::memcpy(request.data() + kHeadRoom, body, static_cast<std::size_t>(bodyLength));
    else
        std::memcpy(request.data() + kHeadRoom, head, static_cast<std::size_t>(headLength));
    const bool digest = m_helloFields.digestMode != 0;
    if (!protect(&request, digest, PayloadKey(), true))
        return kNetNoReply;
    WaitOutcome outcome = WaitOutcome::Failed;
    const int sent = SendAndWait(ReplyEvent::ThirdBlock, kHttpCommand, static_cast<int>(request.size()),
                                 request.data(), kHttpReplyWaitMs, &outcome);
    if (sent != kNetOk || outcome != WaitOutcome::Signalled)
        return kNetNoReply;
    std::vector<uint8_t> answer;
    {
        CSWL_AutoLock guard(m_replyLock);
        answer = m_thirdBlock;
    }
    if (!protect(&answer, digest, PayloadKey(), false))
        return kNetNoReply;
    if (reply)
        reply->assign(answer.begin(), answer.end());
    if (replyLength)
        *replyLength = static_cast<int>(answer.size());
    return statusOf(answer) == kStatusOk ? kNetOk : kNetNoReply;
}
