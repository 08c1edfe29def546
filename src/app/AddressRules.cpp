/*
 * Decides whether IPv4 settings and address ranges may be used, and converts addresses between
 * text, numbers and Qt's type. The gateway rules take network-order values and swap them only
 * where a numeric mask or an octet is needed, while the range functions take host-order numbers,
 * so the two kinds must not be mixed. A failed rule travels as a text key and becomes words or a
 * message box only at the end. The one shared state is the probe slot, which is reached under its
 * mutex.
 */
#include "app/AddressRules.h"

#include "app/AppText.h"

#include "common/NetUtil.h"
#include "widgets/MsgBox.h"

#include <arpa/inet.h>

#include <cstring>
#include <mutex>

namespace zyn {

namespace {

constexpr uint32_t kAllOnes = 0xFFFFFFFFu;

// The octet written first in the dotted text of a network-order value.
int firstOctet(uint32_t networkOrder)
{
    return static_cast<int>(ntohl(networkOrder) >> 24);
}

bool routable(int octet)
{
    // 224 and above are multicast and reserved addresses. 127 passes here, so the loopback rule
    // has to run before this one.
    return octet != 0 && octet <= 223;
}

std::mutex& probeMutex()
{
    static std::mutex mutex;
    return mutex;
}

std::shared_ptr<const AdapterIpProbe>& probeSlot()
{
    static std::shared_ptr<const AdapterIpProbe> slot;
    return slot;
}

} // namespace

AddressRuleFault ipMaskGatewayFault(uint32_t ip, uint32_t mask, uint32_t gateway)
{
    // The mask first: a refused mask is named as such, not as the host part it leaves.
    if (!isContiguousMask(ntohl(mask)) || (ntohl(mask) & 0x3u) != 0)
        return {"IDCS_ERROR_MASK_NOT_CONTINE"};
    if ((ip | mask) == kAllOnes)
        return {"IDCS_ERROR_IP_MASK_ALL1"};
    if ((ip & ~mask) == 0)
        return {"IDCS_ERROR_IP_MASK_ALL0"};
    if (firstOctet(ip) == 127 || firstOctet(gateway) == 127)
        return {"IDCS_ERROR_USE_LOOPBACK"};
    if (!routable(firstOctet(ip)))
        return {"IDCS_ERROR_IP_ROUTE_INVALID", firstOctet(ip)};
    if (!routable(firstOctet(gateway)))
        return {"IDCS_ERROR_IP_ROUTE_INVALID", firstOctet(gateway)};
    if ((ip & mask) != (gateway & mask))
        return {"IDCS_ERROR_DIFFERENT_SEGMENT", -1, true};
    return {};
}

QString addressRuleText(const AddressRuleFault& fault)
{
    if (fault.ok())
        return {};
    const QString text = translated(fault.key);
    return fault.octet < 0 ? text : QString::number(fault.octet) + text;
}

bool isContiguousMask(uint32_t hostOrderMask)
{
    // Ones from the top bit without a gap: the complement plus one is a power of two (or 0 for
    // all ones).
    const uint32_t hostPart = ~hostOrderMask;
    // 0xFFFFFF00 leaves 0xFF, and 0xFF & 0x100 is 0, so it passes. 0xFF00FF00 leaves 0x00FF00FF,
    // and the AND with 0x00FF0100 gives 0x00FF0000, so it is refused.
    return hostOrderMask != 0 && (hostPart & (hostPart + 1)) == 0;
}

uint64_t walkIpv4Range(uint32_t start, uint32_t end, const std::function<bool(uint32_t)>& visit)
{
    uint64_t visited = 0;
    for (uint64_t a = start; a <= end; ++a) {
        // Counted before the call, so the address at which visit returns false is included.
        ++visited;
        if (!visit(static_cast<uint32_t>(a)))
            break;
    }
    return visited;
}

std::optional<uint32_t> nextHostAddress(uint64_t& next, uint32_t end, uint32_t hostOrderMask)
{
    const uint32_t hostPart = ~hostOrderMask;
    for (; next <= end; ++next) {
        const auto address = static_cast<uint32_t>(next);
        // A mask that leaves one host bit or none has no network or broadcast address.
        if (hostPart > 1 && ((address & hostPart) == 0 || (address & hostPart) == hostPart))
            continue;
        // The return skips the loop's own increment; without this step the next call would hand
        // out the same address again.
        ++next;
        return address;
    }
    return std::nullopt;
}

const char* ipv4RangeFault(uint32_t start, uint32_t end, size_t devices, std::optional<uint32_t> pcAddress)
{
    if (const char* fault = ipv6RangeFault(start, end, devices))
        return fault;
    if (pcAddress && *pcAddress >= start && *pcAddress <= end)
        return "IDS_ConflictWithLocalIP";
    return nullptr;
}

const char* ipv6RangeFault(uint32_t start32, uint32_t end32, size_t devices)
{
    if (end32 < start32)
        return "IDCS_IP_RANGE_ERROR";
    // Widened first, since the full range 0 to 0xFFFFFFFF would wrap to a count of 0 in 32 bits.
    // The test above keeps the subtraction from going below zero. 10 to 12 holds 3 addresses:
    // enough for 3 devices, not for 4.
    if (uint64_t{end32} - start32 + 1 < devices)
        return "IDCS_IP_RANGE_OVER";
    return nullptr;
}

std::string ipv4Text(uint32_t hostOrder)
{
    in_addr a{};
    a.s_addr = htonl(hostOrder);
    return addressText(&a, AF_INET);
}

std::optional<uint32_t> ipv4Value(const std::string& text)
{
    in_addr a{};
    if (inet_pton(AF_INET, text.c_str(), &a) != 1)
        return std::nullopt;
    return ntohl(a.s_addr);
}

uint32_t ipv6Low32(const QHostAddress& address)
{
    const Q_IPV6ADDR bytes = address.toIPv6Address();
    return (uint32_t{bytes[12]} << 24) | (uint32_t{bytes[13]} << 16) | (uint32_t{bytes[14]} << 8) | bytes[15];
}

std::string ipv6TextAt(const QHostAddress& start, uint32_t low)
{
    Q_IPV6ADDR bytes = start.toIPv6Address();
    for (int i = 0; i < 4; ++i)
        bytes[12 + i] = static_cast<quint8>(low >> (24 - 8 * i));
    return QHostAddress(bytes).toString().toLower().toStdString();
}

std::optional<uint32_t> localAdapterIpv4()
{
    // This copy of the pointer keeps the probe alive while it runs, even if another thread
    // replaces the slot meanwhile.
    std::shared_ptr<const AdapterIpProbe> probe;
    {
        std::lock_guard<std::mutex> guard(probeMutex());
        probe = probeSlot();
    }
    std::string text;
    const bool found = probe ? (*probe)(text) : firstAdapterIp(text);
    return found ? ipv4Value(text) : std::nullopt;
}

void setAdapterIpProbe(AdapterIpProbe probe)
{
    // An empty function becomes a null pointer, which is what localAdapterIpv4 tests to fall back
    // to firstAdapterIp.
    auto next = probe ? std::make_shared<const AdapterIpProbe>(std::move(probe)) : nullptr;
    std::lock_guard<std::mutex> guard(probeMutex());
    probeSlot() = std::move(next);
}

} // namespace zyn

bool checkIpMaskGateway(uint32_t ip, uint32_t mask, uint32_t gateway)
{
    const zyn::AddressRuleFault fault = zyn::ipMaskGatewayFault(ip, mask, gateway);
    if (fault.ok())
        return true;
    if (fault.question)
        return showWarningBox(zyn::addressRuleText(fault), 25, nullptr) == MsgBox::Yes;
    showErrorBox(zyn::addressRuleText(fault));
    return false;
}

bool checkIpMaskGatewayAddresses(const QHostAddress& address, const QHostAddress& mask,
                                 const QHostAddress& gateway)
{
    const auto value = [](const QHostAddress& a) {
        // inet_addr already gives network order, so no swap follows. A mask it cannot read becomes
        // all ones and fails the first rule.
        return static_cast<uint32_t>(inet_addr(a.toString().toStdString().c_str()));
    };
    return checkIpMaskGateway(value(address), value(mask), value(gateway));
}
