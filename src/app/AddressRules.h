#pragma once

// The address rules of the network batch and the manual range search: the IPv4 address, mask and
// gateway rules, the range checks, the walk over an IPv4 range and the IPv6 range arithmetic.
//
// Values. A "network-order" value is what inet_addr gives: its first octet is the octet written
// first in the dotted text, whatever the machine's byte order. A "host-order" value is the usual
// number (127.0.0.1 is 0x7F000001), as QHostAddress::toIPv4Address gives it.
//
// The PC's own address (the first IPv4 address of the first adapter) goes through a seam, so that
// tests can place it; by default it is zyn::firstAdapterIp.
//
// Threading: everything here may be called from any thread, except checkIpMaskGateway and
// checkIpMaskGatewayAddresses, which show message boxes (GUI thread). The seam is swapped under a
// lock and called outside it.

#include <QHostAddress>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace zyn {

// The first failing IPv4 address rule: its text key, the octet that leads the message (rules 5
// and 6: the octet's decimal value comes first), and whether it is the different-segment question
// (answered Yes, the check goes on). An empty key: every rule holds.
struct AddressRuleFault
{
    const char* key = nullptr;
    int octet = -1;
    bool question = false;

    bool ok() const { return key == nullptr; }
};

// The rules, in order, over network-order values; see checkIpMaskGateway.
AddressRuleFault ipMaskGatewayFault(uint32_t ip, uint32_t mask, uint32_t gateway);
// The message of a fault: the translation of its key, led by the octet's decimal value when set.
QString addressRuleText(const AddressRuleFault& fault);

// Whether a host-order mask is not 0 and its one bits run without a gap from the top bit.
bool isContiguousMask(uint32_t hostOrderMask);

// Calls visit with every host-order address from start to end inclusive, ascending, until it
// returns false. Counted in 64 bits, so a range that ends at 255.255.255.255 ends too. Returns the
// number of addresses visited (0 when end < start).
uint64_t walkIpv4Range(uint32_t start, uint32_t end, const std::function<bool(uint32_t)>& visit);

// The next address a static IPv4 batch hands out, from `next` up to `end` (host order): the network
// and broadcast addresses of the mask are passed over (the range's two ends alone are checked
// before a batch, so a range may cross a subnet's edge). `next` then points past the address
// given; empty, with `next` past `end`, when the range holds no more.
std::optional<uint32_t> nextHostAddress(uint64_t& next, uint32_t end, uint32_t hostOrderMask);

// The range check of a static IPv4 batch over host-order values: "IDCS_IP_RANGE_ERROR" when
// end < start, "IDCS_IP_RANGE_OVER" when the range holds fewer addresses than devices,
// "IDS_ConflictWithLocalIP" when the PC's address lies within it (both ends included); null when
// the range may be used.
const char* ipv4RangeFault(uint32_t start, uint32_t end, size_t devices, std::optional<uint32_t> pcAddress);
// The IPv6 form: the ranges are the last four bytes of the addresses; there is no PC check.
const char* ipv6RangeFault(uint32_t start32, uint32_t end32, size_t devices);

// Dotted text of a host-order value.
std::string ipv4Text(uint32_t hostOrder);
// Host-order value of a dotted text; empty for anything else.
std::optional<uint32_t> ipv4Value(const std::string& text);
// Bytes 12 to 15 of an IPv6 address read as a big-endian number.
uint32_t ipv6Low32(const QHostAddress& address);
// `start` with bytes 12 to 15 replaced by `low` (big-endian), as lower-case text.
std::string ipv6TextAt(const QHostAddress& start, uint32_t low);

// The PC's own IPv4 address (host order); empty when there is none or it is no IPv4 text.
std::optional<uint32_t> localAdapterIpv4();
// Replaces the seam that gives the PC's address text (false: none); an empty one restores
// zyn::firstAdapterIp.
using AdapterIpProbe = std::function<bool(std::string&)>;
void setAdapterIpProbe(AdapterIpProbe probe);

} // namespace zyn

// The IPv4 rules over network-order values. The first failing rule shows its message in an error
// box without parent and gives false; the different-segment rule asks instead (a warning box with
// close, Yes and No) and gives true only for Yes. GUI thread.
//  1. the mask (host order) 0, not contiguous, or leaving fewer than two host bits (so no host
//     address; 255.255.255.255 and 255.255.255.254): "IDCS_ERROR_MASK_NOT_CONTINE"
//  2. host part all ones (ip | mask == all ones): "IDCS_ERROR_IP_MASK_ALL1"
//  3. host part all zeros (ip & ~mask == 0): "IDCS_ERROR_IP_MASK_ALL0"
//  4. first octet of ip or gateway 127: "IDCS_ERROR_USE_LOOPBACK"
//  5. first octet of ip 0 or above 223: that octet, then "IDCS_ERROR_IP_ROUTE_INVALID"
//  6. first octet of the gateway 0 or above 223: likewise (so 0.0.0.0 is refused)
//  7. ip and gateway in different segments: "IDCS_ERROR_DIFFERENT_SEGMENT", asked
bool checkIpMaskGateway(uint32_t ip, uint32_t mask, uint32_t gateway);
// The three addresses as dotted texts through inet_addr (a text that is no IPv4 address reads as
// 255.255.255.255), then checkIpMaskGateway. GUI thread.
bool checkIpMaskGatewayAddresses(const QHostAddress& address, const QHostAddress& mask,
                                 const QHostAddress& gateway);
