#pragma once

// The PC's network adapters (from getifaddrs, /proc/net/route and /etc/resolv.conf) and MAC
// address conversions between 6 bytes, text and a 64-bit number.

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace zyn {

struct AdapterAddress
{
    std::string ipAddress; // dotted IPv4 text
    std::string ipMask; // dotted IPv4 text
};

// One network adapter. The loopback adapter is left out unless setLoopbackAdapterListed(true).
struct AdapterInfo
{
    std::string adapterName; // the system's name of the adapter ("eth0")
    std::string description; // the text shown to the user (the system name on this platform)
    unsigned int index = 0; // the system's interface index
    unsigned char address[8] = {}; // hardware address
    unsigned int addressLength = 0; // bytes of `address` in use (6 for Ethernet; 0 for none)
    // IPv4 addresses in the system's order; an adapter without IPv4 has the single entry
    // "0.0.0.0" / "0.0.0.0".
    std::vector<AdapterAddress> ipAddresses;
    std::string gateway = "0.0.0.0"; // first IPv4 gateway of the adapter's default routes
};

// Called once per adapter in the system's order; return false to stop.
using AdapterCallback = std::function<bool(const AdapterInfo&)>;

// False when the adapter list cannot be read; true otherwise.
bool enumAdapters(const AdapterCallback& callback);

// Whether the loopback adapter ("lo") is listed. Off by default, as the PC's adapters are what
// the user chooses from; tests that work on 127.0.0.x turn it on.
void setLoopbackAdapterListed(bool listed);
bool loopbackAdapterListed();

// The first adapter's hardware address (6 bytes); false when there is no adapter.
bool firstAdapterMac(unsigned char mac[6]);
// The first IPv4 address text of the first adapter whose first address text is not empty (this
// may be "0.0.0.0"); false, `ip` unchanged, when there is none.
bool firstAdapterIp(std::string& ip);
// For the first adapter whose first IPv4 address text is not empty: its MAC (colon-separated,
// upper case), first address and mask and gateway; the DNS server is the first IPv4 name server
// of the system ("" when there is none). False, outputs unchanged, when there is no adapter.
bool firstAdapterInfo(std::string& mac, std::string& ip, std::string& mask, std::string& gateway,
                      std::string& dns);
// Replaces `out` by every IPv4 address text of every adapter in order; without includeAll,
// empty texts and "0.0.0.0" are skipped. The result is that of enumAdapters.
bool allAdapterIps(std::vector<std::string>& out, bool includeAll);

// Text of an in_addr (AF_INET) or in6_addr (AF_INET6); "" for any other family.
std::string addressText(const void* address, int family);
// For AF_INET and a valid dotted text, the address as stored in network byte order (s_addr);
// otherwise -1.
int64_t ipv4ToNumber(const std::string& text, int family);
// True when both texts hold a '.' and their first `count` dot-separated fields are equal.
bool sameLeadingFields(const std::string& first, const std::string& second, int count);

// ---- MAC conversions ----

// "%02X" six times (or "%02x" when lowerCase), separated by `separator` unless it is 0.
std::string formatMac(const unsigned char mac[6], char separator, bool lowerCase);
// Reads exactly six two-digit hex fields (either case) separated by exactly one `separator`
// (none when it is 0) and nothing else; `out` is written only on success.
bool parseMac(const std::string& text, unsigned char out[6], char separator);
bool parseMac(const std::string& text, char separator, unsigned char out[6]);
// Exactly 12 hex digits, every other character the separator, the first separator at index 2 and
// each further one three characters after the previous. Looser than parseMac on purpose: it tells
// whether a text looks like a MAC typed with or without its separators, and takes them as optional
// after any field ("001A2B3C4D5E" and "00:1A2B3C4D5E" pass with ':'), so it does not say the text
// parses. To read a MAC, use parseMac or MacAddress::fromText, which want the one form.
bool isMacText(const std::string& text, char separator);
// Bytes as a number, the first byte in bits 40-47; 0 for null.
uint64_t macToUint64(const unsigned char* mac);
void uint64ToMacBytes(uint64_t value, unsigned char out[6]);
// macToUint64(parseMac(text)); 0 when the text does not parse.
uint64_t macTextToUint64(const std::string& text, char separator);
std::string uint64ToMacText(uint64_t value, char separator, bool lowerCase);

namespace netdetail {
// Interface name -> first gateway of its default routes (lowest metric first), from the text of
// /proc/net/route.
std::map<std::string, std::string> defaultGateways(const std::string& routeTable);
// The first IPv4 "nameserver" of a resolv.conf text; "" when there is none.
std::string firstNameServer(const std::string& resolvConf);
} // namespace netdetail

} // namespace zyn
