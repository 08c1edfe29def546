/*
 * Lists the host's network adapters and converts IPv4 and MAC addresses between text, bytes and
 * numbers. enumAdapters merges the system's separate entries for an interface into one record,
 * adds the gateway from the route table, and hands the records to a callback until it returns
 * false. The first-adapter helpers and allAdapterIps are such callbacks, so they share its order
 * and its loopback filter, a process-wide atomic flag. The netdetail parsers take file text rather
 * than paths. The MAC conversions to and from numbers build on parseMac and formatMac.
 */
#include "common/NetUtil.h"

#include "platform/TextCore.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <linux/if_packet.h>
#include <net/if.h>
#include <net/route.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <atomic>
#include <climits>
#include <cstring>
#include <fstream>
#include <sstream>

namespace zyn {

namespace {

std::atomic<bool> g_listLoopback{false};

// Streams the file to its end instead of asking for its size first, since files under /proc report
// size 0. A file that cannot be opened gives empty text, which the parsers below treat as having
// no entries.
std::string readWholeFile(const char* path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    if (in)
        text << in.rdbuf();
    return text.str();
}

std::string ipv4Text(const sockaddr* sa)
{
    if (!sa || sa->sa_family != AF_INET)
        return "0.0.0.0";
    return addressText(&reinterpret_cast<const sockaddr_in*>(sa)->sin_addr, AF_INET);
}

} // namespace

namespace netdetail {

// Maps each interface to the gateway of its default route with the lowest metric; on equal metrics
// the earlier line stays.
std::map<std::string, std::string> defaultGateways(const std::string& routeTable)
{
    std::map<std::string, std::pair<unsigned long, std::string>> best;
    std::istringstream lines(routeTable);
    std::string line;
    std::getline(lines, line); // header
    while (std::getline(lines, line)) {
        std::istringstream fields(line);
        std::string iface, destination, gateway, flags, refCount, use, metric, mask;
        if (!(fields >> iface >> destination >> gateway >> flags >> refCount >> use >> metric >> mask))
            continue;
        try {
            const unsigned long flagBits = std::stoul(flags, nullptr, 16);
            // A default route has destination 0 and mask 0; it counts only while it is up and
            // leads through a gateway.
            if (std::stoul(destination, nullptr, 16) != 0 || std::stoul(mask, nullptr, 16) != 0
                || !(flagBits & RTF_UP) || !(flagBits & RTF_GATEWAY))
                continue;
            in_addr address{};
            // The table prints the network-order address as a native hex word, so it is stored
            // without byte swapping: on a little-endian host "0101A8C0" becomes the bytes C0 A8 01
            // 01, that is 192.168.1.1.
            address.s_addr = static_cast<in_addr_t>(std::stoul(gateway, nullptr, 16));
            const unsigned long metricValue = std::stoul(metric);
            auto it = best.find(iface);
            if (it == best.end() || metricValue < it->second.first)
                best[iface] = {metricValue, addressText(&address, AF_INET)};
        } catch (const std::exception&) {
            continue;
        }
    }
    std::map<std::string, std::string> out;
    for (const auto& [iface, entry] : best)
        out[iface] = entry.second;
    return out;
}

std::string firstNameServer(const std::string& resolvConf)
{
    std::istringstream lines(resolvConf);
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream fields(line);
        std::string keyword;
        std::string value;
        if (!(fields >> keyword >> value) || keyword != "nameserver")
            continue;
        // Entries that are not IPv4, such as IPv6 servers, are passed over, so a later IPv4 entry
        // can still be returned.
        in_addr address{};
        if (inet_pton(AF_INET, value.c_str(), &address) == 1)
            return value;
    }
    return std::string();
}

} // namespace netdetail

void setLoopbackAdapterListed(bool listed)
{
    g_listLoopback = listed;
}

bool loopbackAdapterListed()
{
    return g_listLoopback;
}

bool enumAdapters(const AdapterCallback& callback)
{
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0)
        return false;

    // The two vectors run in parallel: loopback[i] belongs to adapters[i], so both must grow
    // together.
    std::vector<AdapterInfo> adapters;
    std::vector<bool> loopback;
    // Finds the interface's record or creates it on first sight. The reference holds only until
    // the next push_back, so the loop below fetches a new one for each entry.
    auto adapterFor = [&](const char* label) -> AdapterInfo& {
        std::string name = label ? label : "";
        const std::size_t colon = name.find(':'); // address labels such as "eth0:1"
        if (colon != std::string::npos)
            name.resize(colon);
        for (AdapterInfo& a : adapters) {
            if (a.adapterName == name)
                return a;
        }
        AdapterInfo info;
        info.adapterName = name;
        info.description = name;
        info.index = if_nametoindex(name.c_str());
        adapters.push_back(info);
        loopback.push_back(false);
        return adapters.back();
    };

    for (ifaddrs* ifa = list; ifa; ifa = ifa->ifa_next) {
        if (!ifa->ifa_name)
            continue;
        // getifaddrs may give an entry without an address; AF_UNSPEC makes the next test skip it.
        const int family = ifa->ifa_addr ? ifa->ifa_addr->sa_family : AF_UNSPEC;
        if (family != AF_PACKET && family != AF_INET)
            continue;
        AdapterInfo& info = adapterFor(ifa->ifa_name);
        if (ifa->ifa_flags & IFF_LOOPBACK)
            loopback[static_cast<std::size_t>(&info - adapters.data())] = true;
        // The hardware address and the IPv4 addresses of one interface arrive as separate entries,
        // and each fills its own part of the same record.
        if (family == AF_PACKET) {
            const auto* ll = reinterpret_cast<const sockaddr_ll*>(ifa->ifa_addr);
            // A hardware address too long for the field is dropped whole, with length 0, instead
            // of being cut.
            const unsigned int n = ll->sll_halen <= sizeof info.address ? ll->sll_halen : 0;
            std::memcpy(info.address, ll->sll_addr, n);
            info.addressLength = n;
        } else {
            info.ipAddresses.push_back({ipv4Text(ifa->ifa_addr), ipv4Text(ifa->ifa_netmask)});
        }
    }
    // The records hold their own copies by now, so the system list can go before any callback
    // runs.
    freeifaddrs(list);

    const std::map<std::string, std::string> gateways =
        netdetail::defaultGateways(readWholeFile("/proc/net/route"));
    // Read once, so a change of the flag during the callbacks cannot split one listing.
    const bool listLoopback = g_listLoopback;
    for (std::size_t i = 0; i < adapters.size(); ++i) {
        AdapterInfo& info = adapters[i];
        if (loopback[i] && !listLoopback)
            continue;
        if (info.ipAddresses.empty())
            info.ipAddresses.push_back({"0.0.0.0", "0.0.0.0"});
        const auto gw = gateways.find(info.adapterName);
        if (gw != gateways.end())
            info.gateway = gw->second;
        // Stopping early is the callback's choice, not a failure: the result is still true.
        if (!callback(info))
            break;
    }
    return true;
}

bool firstAdapterMac(unsigned char mac[6])
{
    bool found = false;
    enumAdapters([&](const AdapterInfo& info) {
        std::memset(mac, 0, 6);
        // A hardware address shorter than six bytes keeps the zeros set above as padding, and a
        // longer one gives its first six. Without any adapter, mac stays untouched.
        std::memcpy(mac, info.address, info.addressLength < 6 ? info.addressLength : 6);
        found = true;
        return false;
    });
    return found;
}

bool firstAdapterIp(std::string& ip)
{
    bool found = false;
    enumAdapters([&](const AdapterInfo& info) {
        if (info.ipAddresses.empty() || info.ipAddresses.front().ipAddress.empty())
            return true;
        ip = info.ipAddresses.front().ipAddress;
        found = true;
        return false;
    });
    return found;
}

bool firstAdapterInfo(std::string& mac, std::string& ip, std::string& mask, std::string& gateway,
                      std::string& dns)
{
    bool found = false;
    enumAdapters([&](const AdapterInfo& info) {
        if (info.ipAddresses.empty() || info.ipAddresses.front().ipAddress.empty())
            return true;
        unsigned char bytes[6] = {};
        std::memcpy(bytes, info.address, info.addressLength < 6 ? info.addressLength : 6);
        mac = formatMac(bytes, ':', false);
        ip = info.ipAddresses.front().ipAddress;
        mask = info.ipAddresses.front().ipMask;
        gateway = info.gateway;
        found = true;
        return false;
    });
    // The name server belongs to the host, not to an adapter, so it is read once after the walk.
    // It becomes empty when no IPv4 server is listed; the outputs are left alone when no adapter
    // was found.
    if (found)
        dns = netdetail::firstNameServer(readWholeFile("/etc/resolv.conf"));
    return found;
}

bool allAdapterIps(std::vector<std::string>& out, bool includeAll)
{
    out.clear();
    return enumAdapters([&](const AdapterInfo& info) {
        for (const AdapterAddress& a : info.ipAddresses) {
            if (includeAll || (!a.ipAddress.empty() && a.ipAddress != "0.0.0.0"))
                out.push_back(a.ipAddress);
        }
        return true;
    });
}

std::string addressText(const void* address, int family)
{
    if (!address || (family != AF_INET && family != AF_INET6))
        return std::string();
    char text[INET6_ADDRSTRLEN] = {};
    if (!inet_ntop(family, address, text, sizeof text))
        return std::string();
    return text;
}

int64_t ipv4ToNumber(const std::string& text, int family)
{
    if (family != AF_INET)
        return -1;
    in_addr address{};
    if (inet_pton(AF_INET, text.c_str(), &address) != 1)
        return -1;
    return static_cast<int64_t>(address.s_addr);
}

bool sameLeadingFields(const std::string& first, const std::string& second, int count)
{
    if (first.find('.') == std::string::npos || second.find('.') == std::string::npos)
        return false;
    std::istringstream a(first);
    std::istringstream b(second);
    for (int i = 0; i < count; ++i) {
        std::string fa;
        std::string fb;
        const bool hasA = static_cast<bool>(std::getline(a, fa, '.'));
        const bool hasB = static_cast<bool>(std::getline(b, fb, '.'));
        if (!hasA || !hasB || fa != fb)
            return false;
    }
    return true;
}

std::string formatMac(const unsigned char mac[6], char separator, bool lowerCase)
{
    const platform::HexCase letters = lowerCase ? platform::HexCase::Lower : platform::HexCase::Upper;
    std::string out;
    for (int i = 0; i < 6; ++i) {
        if (i > 0 && separator)
            out += separator;
        platform::appendHex(out, mac + i, 1, letters);
    }
    return out;
}

bool parseMac(const std::string& text, unsigned char out[6], char separator)
{
    const std::size_t expected = separator ? 17 : 12;
    // The exact length keeps every index below in range: the last pair sits at 15 and 16 with
    // separators, at 10 and 11 without.
    if (text.size() != expected || !out)
        return false;
    unsigned char bytes[6];
    std::size_t pos = 0;
    for (int i = 0; i < 6; ++i) {
        // pos steps over the separator here and over the two digits at the end of the turn.
        if (i > 0 && separator && text[pos++] != separator)
            return false;
        const int high = platform::hexDigitValue(text[pos]);
        const int low = platform::hexDigitValue(text[pos + 1]);
        if (high < 0 || low < 0)
            return false;
        bytes[i] = static_cast<unsigned char>(high * 16 + low);
        pos += 2;
    }
    // Copied only after all six pairs have parsed, so a failure leaves out unchanged.
    std::memcpy(out, bytes, 6);
    return true;
}

bool parseMac(const std::string& text, char separator, unsigned char out[6])
{
    return parseMac(text, out, separator);
}

// Looser than parseMac: twelve bare digits pass even when a separator is given. Separators that do
// occur must start at index 2 and follow every three characters (2, 5, 8 and so on).
bool isMacText(const std::string& text, char separator)
{
    int digits = 0;
    long previous = -1;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (platform::hexDigitValue(c) >= 0) {
            ++digits;
            continue;
        }
        if (!separator || c != separator)
            return false;
        const long at = static_cast<long>(i);
        if (previous < 0 ? at != 2 : at != previous + 3)
            return false;
        previous = at;
    }
    return digits == 12;
}

uint64_t macToUint64(const unsigned char* mac)
{
    if (!mac)
        return 0;
    uint64_t value = 0;
    // The first byte ends up highest: 00:00:00:00:01:02 gives 0x0102, that is 258.
    for (int i = 0; i < 6; ++i)
        value = (value << 8) | mac[i];
    return value;
}

void uint64ToMacBytes(uint64_t value, unsigned char out[6])
{
    for (int i = 0; i < 6; ++i)
        out[i] = static_cast<unsigned char>(value >> (40 - 8 * i));
}

uint64_t macTextToUint64(const std::string& text, char separator)
{
    unsigned char bytes[6];
    // Unreadable text gives 0, the same result as the all-zero address.
    if (!parseMac(text, bytes, separator))
        return 0;
    return macToUint64(bytes);
}

std::string uint64ToMacText(uint64_t value, char separator, bool lowerCase)
{
    unsigned char bytes[6];
    uint64ToMacBytes(value, bytes);
    return formatMac(bytes, separator, lowerCase);
}

} // namespace zyn
