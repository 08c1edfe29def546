// devsim: a fleet of simulated devices on loopback addresses, for trying the tool by hand.
//   devsim --count 20 --base 127.0.0.10 [options]
//   devsim --make-package FILE [--types TYPE]   a firmware package the devices take

#include "devsim/Fleet.h"
#include "devsim/FirmwareUpgrade.h"
#include "devsim/FleetProcesses.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <utility>
#include <vector>
#include <unistd.h>

namespace {

// Turns the command line into a FleetOptions and then does one of three jobs: writes a firmware
// package file, runs the fleet in this process, or splits it over several processes. The table
// kOptions drives both the parsing and the help; its entries write straight into the options,
// apart from two settings kept in globals. Both fleet paths start the fleet, print how to reach
// it, block in waitForSignal and then stop it. The flag below ends that wait: the signal handler
// sets it and the loop reads it.
volatile std::sig_atomic_t g_stop = 0;

// Does no more than set the flag. A handler can interrupt any code, so it must not print, allocate
// or stop the fleet, while a store to a volatile sig_atomic_t is allowed there. The shutdown
// itself runs on the normal path once waitForSignal returns.
void onSignal(int)
{
    g_stop = 1;
}

// Splits at commas and drops empty pieces: "a,,b," gives a and b, while an empty text or "," gives
// an empty list. Spaces stay part of a piece. A caller that needs at least one entry has to check
// for that itself.
std::vector<std::string> splitList(const std::string& text)
{
    std::vector<std::string> out;
    size_t start = 0;
    // With "a,b" the pieces start at 0 and 2, then start becomes 4, past the size of 3, and the
    // loop ends. After a trailing comma start equals the size; that round finds an empty piece,
    // drops it and ends the loop.
    while (start <= text.size()) {
        size_t comma = text.find(',', start);
        if (comma == std::string::npos)
            comma = text.size();
        if (comma > start)
            out.push_back(text.substr(start, comma - start));
        start = comma + 1;
    }
    return out;
}

// One command-line option: its name, whether it takes a value, what it does with the options
// (false for a bad value), and its help line.
struct Option
{
    const char* name;
    const char* value; // shown in the help; null for a switch
    const char* help;
    // A plain function pointer, so the lambdas in kOptions cannot capture anything; a setting that
    // has no place in FleetOptions has to go to a global. A switch is called with an empty string
    // as its value, not with null.
    bool (*apply)(devsim::FleetOptions& o, const char* value);
};

// Takes 1 to 65535 with nothing after the digits, and leaves *out alone on failure. An empty text
// converts to 0 and fails the lower bound; a number too large for long comes back as LONG_MAX and
// fails the upper one.
bool parsePort(const char* text, uint16_t* out)
{
    char* end = nullptr;
    const long v = std::strtol(text, &end, 10);
    if (!end || *end || v < 1 || v > 65535)
        return false;
    *out = static_cast<uint16_t>(v);
    return true;
}

// The same scheme as parsePort with a range of 1 to 100000. Refusing 0 matters for --count,
// because printFleet reads device 0 without asking whether there is one.
bool parseCount(const char* text, int* out)
{
    char* end = nullptr;
    const long v = std::strtol(text, &end, 10);
    if (!end || *end || v < 1 || v > 100000)
        return false;
    *out = static_cast<int>(v);
    return true;
}

// "1,0,1": one entry per device, cycled; each "1"/"yes"/"true" or "0"/"no"/"false".
bool parseActivated(const char* text, std::vector<bool>* out)
{
    // Emptied first, so that a repeated option replaces the earlier list instead of adding to it.
    // A bad item leaves the items before it stored, which does not matter because parseOptions
    // ends the program on false.
    out->clear();
    for (const std::string& item : splitList(text)) {
        if (item == "1" || item == "yes" || item == "true")
            out->push_back(true);
        else if (item == "0" || item == "no" || item == "false")
            out->push_back(false);
        else
            return false;
    }
    return !out->empty();
}

// "3,9": the numbers of the devices that are dome cameras.
bool parseDomes(const char* text, std::vector<int>* out)
{
    out->clear();
    for (const std::string& item : splitList(text)) {
        char* end = nullptr;
        // Device numbers count from 0, as in the "#" column of printFleet, so 99999 is the last
        // number a fleet of the largest size can have. The number is not compared with --count
        // here, since that option may still follow on the command line.
        const long v = std::strtol(item.c_str(), &end, 10);
        if (!end || *end || v < 0 || v >= 100000)
            return false;
        out->push_back(static_cast<int>(v));
    }
    return !out->empty();
}

// Accepts 0, unlike parsePort and parseCount, so an empty text, which converts to 0 as well, needs
// the extra *text test. The wide type lets 4294967296 be seen as too large instead of being cut to
// 0; 4294967295 is the largest value taken.
bool parseNumber(const char* text, uint32_t* out)
{
    char* end = nullptr;
    const unsigned long long v = std::strtoull(text, &end, 10);
    if (!end || *end || !*text || v > 0xFFFFFFFFull)
        return false;
    *out = static_cast<uint32_t>(v);
    return true;
}

// --interface given once replaces the default list; further ones add to it.
bool g_interfacesGiven = false;

// --make-package: the file to write the package to (no fleet is started).
std::string g_packagePath;

// The hostile-timing knobs of the data port start at the login unless --hostile-step says otherwise.
void hostileFromLoginByDefault(devsim::DataKnobs& k)
{
    // A negative step means that none was chosen. This makes the order of the options irrelevant:
    // "--hostile-step 0 --trickle-ms 5" keeps the 0, and the other way round the 1 set here is
    // overwritten by the 0.
    if (k.hostileStep < 0)
        k.hostileStep = 1;
}

bool parseFlood(const char* text, devsim::DataKnobs& k)
{
    static const std::pair<const char*, devsim::DataFlood> kFloods[] = {
        {"keepalive", devsim::DataFlood::KeepAlives},
        {"orphan", devsim::DataFlood::OrphanFragments},
        {"unwanted", devsim::DataFlood::UnwantedPackets}};
    // An unknown word leaves the knobs untouched, since both the flood kind and the default step
    // are set only on a match.
    for (const auto& [name, flood] : kFloods)
        if (std::strcmp(text, name) == 0) {
            k.flood = flood;
            hostileFromLoginByDefault(k);
            return true;
        }
    return false;
}

// Names must be unique, because parseOptions keeps the last match. The order of the entries is the
// order of the help. Many lambdas store and report success in one expression: "o.base = v, true"
// yields true after the store, and "!(o.highPorts = false)" stores false and yields true.
const Option kOptions[] = {
    {"--count", "N", "number of devices (default 20)",
     [](devsim::FleetOptions& o, const char* v) { return parseCount(v, &o.count); }},
    {"--base", "ADDRESS", "address of the first device, inside 127.0.0.0/8 (default 127.0.0.10)",
     [](devsim::FleetOptions& o, const char* v) { return o.base = v, true; }},
    {"--types", "LIST", "device types, cycled (default Zyn_IPC; also Zyn_NVR, Zyn_DVR, ONVIF, ...)",
     [](devsim::FleetOptions& o, const char* v) { return o.types = splitList(v), true; }},
    {"--model-group", "N",
     "devices of one type share a model in groups of N, so that batches of one model can be tried "
     "(default 1: every device its own model)",
     [](devsim::FleetOptions& o, const char* v) { return parseCount(v, &o.modelGroup); }},
    {"--make-package", "FILE",
     "write to FILE a firmware package (application software) that the devices of the first --types "
     "type take as an ordinary upgrade, then exit (cameras by default; --types Zyn_NVR: recorders)",
     [](devsim::FleetOptions&, const char* v) { return g_packagePath = v, !g_packagePath.empty(); }},
    {"--versions", "LIST", "software versions, cycled (default 5.2.0)",
     [](devsim::FleetOptions& o, const char* v) { return o.versions = splitList(v), true; }},
    {"--http-port", "P", "HTTP port (default 80)",
     [](devsim::FleetOptions& o, const char* v) { return parsePort(v, &o.httpPort); }},
    {"--data-port", "P", "data port (default 9008)",
     [](devsim::FleetOptions& o, const char* v) { return parsePort(v, &o.dataPort); }},
    {"--rtsp-port", "P", "RTSP port of the devices whose manufacturer is ZE_DIVU (default 554)",
     [](devsim::FleetOptions& o, const char* v) { return parsePort(v, &o.rtspPort); }},
    {"--https", nullptr, "also serve HTTPS (certificate made at start)",
     [](devsim::FleetOptions& o, const char*) { return o.https = true; }},
    {"--https-port", "P", "HTTPS port (default 443)",
     [](devsim::FleetOptions& o, const char* v) { return parsePort(v, &o.httpsPort); }},
    {"--high-ports", nullptr, "move ports below 1024 up by 8000 (default when not run as root)",
     [](devsim::FleetOptions& o, const char*) { return o.highPorts = true; }},
    {"--low-ports", nullptr, "keep ports below 1024",
     [](devsim::FleetOptions& o, const char*) { return !(o.highPorts = false); }},
    {"--user", "NAME", "user name (default admin)",
     [](devsim::FleetOptions& o, const char* v) { return o.user = v, true; }},
    {"--password", "TEXT", "password (default: a random one, printed)",
     [](devsim::FleetOptions& o, const char* v) { return o.password = v, true; }},
    {"--not-activated", nullptr, "devices start not activated (no password)",
     [](devsim::FleetOptions& o, const char*) { return !(o.activated = false); }},
    {"--activated", "LIST", "activation of each device, cycled: 1 activated, 0 not (e.g. 1,1,0)",
     [](devsim::FleetOptions& o, const char* v) { return parseActivated(v, &o.activatedCycle); }},
    {"--domes", "LIST",
     "numbers of the devices that are dome cameras (manufacturer ZE_DIVU, live view over RTSP), e.g. 1,4",
     [](devsim::FleetOptions& o, const char* v) { return parseDomes(v, &o.domes); }},
    {"--basic-only", nullptr, "offer only Basic authentication",
     [](devsim::FleetOptions& o, const char*) { return o.basicOnly = true; }},
    {"--group", "ADDRESS", "search group (default 239.255.77.71)",
     [](devsim::FleetOptions& o, const char* v) { return o.group = v, true; }},
    {"--search-port", "P", "search port (default 37011)",
     [](devsim::FleetOptions& o, const char* v) { return parsePort(v, &o.searchPort); }},
    {"--interface", "NAME", "interface to join the search group on (default lo; repeatable)",
     [](devsim::FleetOptions& o, const char* v) {
         // The exchange sets the flag and returns its old value, so the list is cleared on the
         // first use only. "--interface eth0 --interface eth1" therefore leaves eth0 and eth1,
         // without the default.
         if (!std::exchange(g_interfacesGiven, true))
             o.joinInterfaces.clear();
         o.joinInterfaces.push_back(v);
         return true;
     }},
    {"--first-mac", "N", "number in the first device's MAC (default 1)",
     [](devsim::FleetOptions& o, const char* v) { return parseNumber(v, &o.firstMac); }},
    {"--codecs", "LIST", "live-video codecs, cycled: h264, h265, mjpeg (default h264)",
     [](devsim::FleetOptions& o, const char* v) {
         o.codecs = splitList(v);
         devsim::LiveCodec codec;
         // The names are checked now so that a typing error stops the program before any device
         // starts. The parsed codec is thrown away; the options keep the text.
         for (const std::string& c : o.codecs)
             if (!devsim::parseLiveCodec(c, &codec))
                 return false;
         return !o.codecs.empty();
     }},
    {"--video-size", "WxH", "live-video size (default 320x240)",
     [](devsim::FleetOptions& o, const char* v) {
         uint32_t w = 0;
         uint32_t h = 0;
         const std::string text = v;
         const size_t x = text.find('x');
         // Splits at the first x: "320x240" gives 320 and 240. "320" has no x, and "320x240x2"
         // fails because "240x2" does not end after its digits. Both sides must be even and at
         // most 4096, the width at least 16 and the height at least 40.
         if (x == std::string::npos || !parseNumber(text.substr(0, x).c_str(), &w)
             || !parseNumber(text.substr(x + 1).c_str(), &h) || w < 16 || h < 40 || w > 4096 || h > 4096
             || w % 2 || h % 2)
             return false;
         o.video.width = static_cast<int>(w);
         o.video.height = static_cast<int>(h);
         return true;
     }},
    {"--video-rate", "FPS", "live-video frames per second (default 25)",
     [](devsim::FleetOptions& o, const char* v) {
         // parseCount alone would let through up to 100000, so the second test brings the limit
         // down to 120.
         return parseCount(v, &o.video.fps) && o.video.fps <= 120;
     }},
    {"--video-gop", "N", "live-video key-frame interval in frames (default 25)",
     [](devsim::FleetOptions& o, const char* v) { return parseCount(v, &o.video.gop); }},
    {"--hostile-step", "N",
     "data port: hostile timing from step N of each connection (0 the hello, n the answer to the n-th "
     "command; default 1, the login)",
     [](devsim::FleetOptions& o, const char* v) {
         uint32_t step = 0;
         const bool ok = parseNumber(v, &step) && step < 1000000;
         o.dataKnobs.hostileStep = static_cast<int>(step);
         return ok;
     }},
    {"--trickle-ms", "MS", "data port: from the hostile step on, one byte every MS ms",
     [](devsim::FleetOptions& o, const char* v) {
         hostileFromLoginByDefault(o.dataKnobs);
         return parseNumber(v, &o.dataKnobs.trickleMs) && o.dataKnobs.trickleMs > 0;
     }},
    {"--flood", "KIND",
     "data port: from the hostile step on, no answers but a flood without pause: keepalive, orphan "
     "(fragments of no packet) or unwanted (packets nobody asked for)",
     [](devsim::FleetOptions& o, const char* v) { return parseFlood(v, o.dataKnobs); }},
    {"--format-delay-ms", "MS",
     "data port: an SD-card format (0x504) gives its result MS ms after the command",
     [](devsim::FleetOptions& o, const char* v) {
         uint32_t ms = 0;
         // 0 is allowed here, and the ceiling is one hour: 3600000 ms, which fits in an int.
         const bool ok = parseNumber(v, &ms) && ms <= 3600000;
         o.dataKnobs.formatResultDelayMs = static_cast<int>(ms);
         return ok;
     }},
};

void usage()
{
    std::puts("usage: devsim [options]");
    for (const Option& o : kOptions) {
        // Name and value are joined before padding, so that the help texts line up. The longest
        // pair, "--format-delay-ms MS", fills the 20 columns exactly; a longer one would push its
        // own help text to the right.
        const std::string left = std::string(o.name) + (o.value ? std::string(" ") + o.value : "");
        std::printf("  %-20s %s\n", left.c_str(), o.help);
    }
}

// Fills `opt` from the command line. -1 to go on, else the exit code (help shown, or an error).
int parseOptions(int argc, char** argv, devsim::FleetOptions& opt)
{
    // Options take effect as they are met, so a later one overrides an earlier one, and parsing
    // stops at the first bad one.
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--help" || a == "-h") {
            usage();
            return 0;
        }
        const Option* o = nullptr;
        // The whole argument has to equal the name. A value is always the next argument, so
        // "--count=20" is an unknown option.
        for (const Option& candidate : kOptions)
            if (a == candidate.name)
                o = &candidate;
        if (!o) {
            std::fprintf(stderr, "devsim: unknown option %s\n", a.c_str());
            usage();
            return 2;
        }
        if (o->value && i + 1 >= argc) {
            std::fprintf(stderr, "devsim: %s needs a value\n", o->name);
            return 2;
        }
        // The increment steps over the value, so that the loop does not read it as an option. The
        // empty string for a switch also keeps the error message below printable.
        const char* value = o->value ? argv[++i] : "";
        if (!o->apply(opt, value)) {
            std::fprintf(stderr, "devsim: bad value for %s: %s\n", o->name, value);
            return 2;
        }
    }
    return -1;
}

void printAccess(const devsim::FleetOptions& o, const std::string& firstAddress, uint16_t firstHttpPort)
{
    // The per-device list is tested first: once it is given, the mixed wording is printed whatever
    // o.activated says.
    if (!o.activatedCycle.empty())
        std::printf("credentials of the activated devices: user %s, password %s; the others are not "
                    "activated (no password yet)\n",
                    o.user.c_str(), o.password.c_str());
    else if (o.activated)
        std::printf("credentials: user %s, password %s (Digest%s)\n", o.user.c_str(), o.password.c_str(),
                    o.basicOnly ? " off, Basic only" : " and Basic");
    else
        std::printf("devices are not activated (no password yet)\n");
    std::printf("search: group %s port %u; try: curl http://%s:%u/GetLoadInfo\n", o.group.c_str(),
                o.searchPort, firstAddress.c_str(), firstHttpPort);
}

void printFleet(const devsim::Fleet& fleet)
{
    const devsim::FleetOptions& o = fleet.options();
    std::printf("%-5s %-17s %-12s %-10s %-8s %-15s %5s %5s %5s %5s\n", "#", "mac", "type", "model", "version",
                "address", "http", "https", "data", "rtsp");
    for (int i = 0; i < fleet.count(); ++i) {
        const devsim::DeviceState d = fleet.device(i);
        const uint16_t rtsp = fleet.rtspPortOf(i);
        // The strings made by to_string live until the end of this whole printf statement, so
        // their c_str() pointers are valid here; kept in a variable beforehand they would dangle.
        // An RTSP port of 0 prints as "-".
        std::printf("%-5d %-17s %-12s %-10s %-8s %-15s %5u %5s %5u %5s\n", i, d.mac.c_str(), d.type.c_str(),
                    d.model.c_str(), d.softwareVer.c_str(), d.loopback.c_str(), d.httpPort,
                    o.https ? std::to_string(d.httpsPort).c_str() : "-", d.dataPort,
                    rtsp ? std::to_string(rtsp).c_str() : "-");
    }
    printAccess(o, fleet.device(0).loopback, fleet.device(0).httpPort);
}

// Writes the package for devices of the first type of the options; the exit code.
int writePackage(const devsim::FleetOptions& opt, const std::string& path)
{
    devsim::DeviceState device;
    // Only the first type counts, since one file fits one kind of device; an empty list, such as
    // from "--types ,", falls back to cameras.
    device.type = opt.types.empty() ? std::string("Zyn_IPC") : opt.types.front();
    const devsim::HelloProfile hello = devsim::defaultHelloProfile(device);
    const std::string package = devsim::firmwarePackage(hello);
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(package.data(), static_cast<std::streamsize>(package.size()));
    // Closing writes out what is still buffered, so the single test below catches a failed open, a
    // failed write and a disk that fills up at the last moment.
    file.close();
    if (!file) {
        std::fprintf(stderr, "devsim: cannot write %s: %s\n", path.c_str(), std::strerror(errno));
        return 1;
    }
    std::printf("firmware package for %s devices (product type 0x%X), %zu bytes, written to %s\n",
                device.type.c_str(), hello.productType, package.size(), path.c_str());
    return 0;
}

void waitForSignal()
{
    std::signal(SIGINT, onSignal);
    std::signal(SIGTERM, onSignal);
    std::printf("running; Ctrl-C stops\n");
    // Output to a pipe or a file is buffered in blocks; without the flush the address table and
    // the password could stay unseen until the program ends.
    std::fflush(stdout);
    while (!g_stop)
        pause();
}

// A fleet larger than the open-file limit lets one process hold, served by several processes
// (the same devices); printed in short, as no one reads ten thousand rows.
int runSplit(const devsim::FleetOptions& opt, int perProcess)
{
    devsim::FleetProcesses fleet(opt, perProcess);
    std::string error;
    if (!fleet.start(&error)) {
        std::fprintf(stderr, "devsim: %s\n", error.c_str());
        return 1;
    }
    // Read back from the fleet and not from opt, so that the lines below print the values the
    // fleet holds.
    const devsim::FleetOptions& o = fleet.options();
    std::printf("%d devices from %s (MACs from 02:5A:00 + %u) in %d processes: the open-file limit holds "
                "%d devices per process\n",
                o.count, o.base.c_str(), o.firstMac, fleet.processes(), perProcess);
    // There is no Fleet object in this function to ask for the port of device 0, so the
    // --high-ports rule is worked out again: 80 becomes 8080, while 8081 stays. The two have to be
    // kept in step.
    printAccess(o, o.base,
                static_cast<uint16_t>(o.highPorts && o.httpPort < 1024 ? o.httpPort + 8000 : o.httpPort));
    waitForSignal();
    fleet.stop();
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    devsim::FleetOptions opt;
    // Set before parsing, so that --high-ports and --low-ports can override it. Ports below 1024
    // normally need root, hence the test of the effective user.
    opt.highPorts = geteuid() != 0;
    if (const int rc = parseOptions(argc, argv, opt); rc >= 0)
        return rc;
    // Looked at only after all options are parsed, so --types may stand before or after
    // --make-package.
    if (!g_packagePath.empty())
        return writePackage(opt, g_packagePath);

    // A fleet of exactly perProcess devices still runs in this process; one more device makes it
    // split.
    if (const int perProcess = devsim::FleetProcesses::devicesPerProcessUnderLimit(opt);
        opt.count > perProcess)
        return runSplit(opt, perProcess);
    devsim::Fleet fleet(opt);
    std::string error;
    if (!fleet.start(&error)) {
        std::fprintf(stderr, "devsim: %s\n", error.c_str());
        return 1;
    }
    printFleet(fleet);
    waitForSignal();
    fleet.stop();
    return 0;
}
