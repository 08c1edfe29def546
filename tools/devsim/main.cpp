// devsim: a fleet of simulated devices on loopback addresses, for trying the tool by hand.
//   devsim --count 20 --base 127.0.0.10 [options]

#include "devsim/Fleet.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

namespace {

volatile std::sig_atomic_t g_stop = 0;

void onSignal(int)
{
    g_stop = 1;
}

std::vector<std::string> splitList(const std::string& text)
{
    std::vector<std::string> out;
    size_t start = 0;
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

void usage()
{
    std::puts(
        "usage: devsim [options]\n"
        "  --count N            number of devices (default 20)\n"
        "  --base ADDRESS       address of the first device, inside 127.0.0.0/8 (default 127.0.0.10)\n"
        "  --types LIST         device types, cycled (default Zyn_IPC; also Zyn_NVR, Zyn_DVR, ONVIF, ...)\n"
        "  --versions LIST      software versions, cycled (default 5.2.0)\n"
        "  --http-port P        HTTP port (default 80)\n"
        "  --data-port P        data port (default 9008)\n"
        "  --https              also serve HTTPS (certificate made at start)\n"
        "  --https-port P       HTTPS port (default 443)\n"
        "  --high-ports         move ports below 1024 up by 8000 (default when not run as root)\n"
        "  --low-ports          keep ports below 1024\n"
        "  --user NAME          user name (default admin)\n"
        "  --password TEXT      password (default: a random one, printed)\n"
        "  --not-activated      devices start not activated (no password)\n"
        "  --basic-only         offer only Basic authentication\n"
        "  --group ADDRESS      search group (default 239.255.77.71)\n"
        "  --search-port P      search port (default 37011)\n"
        "  --interface NAME     interface to join the search group on (default lo; repeatable)\n"
        "  --first-mac N        number in the first device's MAC (default 1)");
}

bool parsePort(const char* text, uint16_t* out)
{
    char* end = nullptr;
    const long v = std::strtol(text, &end, 10);
    if (!end || *end || v < 1 || v > 65535)
        return false;
    *out = static_cast<uint16_t>(v);
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    devsim::FleetOptions opt;
    opt.highPorts = geteuid() != 0;
    bool interfacesGiven = false;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        auto value = [&]() -> const char* {
            if (i + 1 >= argc) {
                std::fprintf(stderr, "devsim: %s needs a value\n", a.c_str());
                std::exit(2);
            }
            return argv[++i];
        };
        auto port = [&](uint16_t* out) {
            const char* v = value();
            if (!parsePort(v, out)) {
                std::fprintf(stderr, "devsim: bad port %s\n", v);
                std::exit(2);
            }
        };
        if (a == "--count") {
            opt.count = std::atoi(value());
            if (opt.count < 1 || opt.count > 100000) {
                std::fprintf(stderr, "devsim: bad count\n");
                return 2;
            }
        } else if (a == "--base") {
            opt.base = value();
        } else if (a == "--types") {
            opt.types = splitList(value());
        } else if (a == "--versions") {
            opt.versions = splitList(value());
        } else if (a == "--http-port") {
            port(&opt.httpPort);
        } else if (a == "--data-port") {
            port(&opt.dataPort);
        } else if (a == "--https-port") {
            port(&opt.httpsPort);
        } else if (a == "--https") {
            opt.https = true;
        } else if (a == "--high-ports") {
            opt.highPorts = true;
        } else if (a == "--low-ports") {
            opt.highPorts = false;
        } else if (a == "--user") {
            opt.user = value();
        } else if (a == "--password") {
            opt.password = value();
        } else if (a == "--not-activated") {
            opt.activated = false;
        } else if (a == "--basic-only") {
            opt.basicOnly = true;
        } else if (a == "--group") {
            opt.group = value();
        } else if (a == "--search-port") {
            port(&opt.searchPort);
        } else if (a == "--interface") {
            if (!interfacesGiven)
                opt.joinInterfaces.clear();
            interfacesGiven = true;
            opt.joinInterfaces.push_back(value());
        } else if (a == "--first-mac") {
            opt.firstMac = static_cast<uint32_t>(std::strtoul(value(), nullptr, 10));
        } else if (a == "--help" || a == "-h") {
            usage();
            return 0;
        } else {
            std::fprintf(stderr, "devsim: unknown option %s\n", a.c_str());
            usage();
            return 2;
        }
    }

    devsim::Fleet fleet(opt);
    std::string error;
    if (!fleet.start(&error)) {
        std::fprintf(stderr, "devsim: %s\n", error.c_str());
        return 1;
    }
    std::signal(SIGINT, onSignal);
    std::signal(SIGTERM, onSignal);

    std::printf("%-5s %-17s %-12s %-10s %-8s %-15s %5s %5s %5s\n", "#", "mac", "type", "model", "version",
                "address", "http", "https", "data");
    for (int i = 0; i < fleet.count(); ++i) {
        const devsim::DeviceState d = fleet.device(i);
        std::printf("%-5d %-17s %-12s %-10s %-8s %-15s %5u %5s %5u\n", i, d.mac.c_str(), d.type.c_str(),
                    d.model.c_str(), d.softwareVer.c_str(), d.loopback.c_str(), d.httpPort,
                    opt.https ? std::to_string(d.httpsPort).c_str() : "-", d.dataPort);
    }
    const devsim::FleetOptions& o = fleet.options();
    if (o.activated)
        std::printf("credentials: user %s, password %s (Digest%s)\n", o.user.c_str(), o.password.c_str(),
                    o.basicOnly ? " off, Basic only" : " and Basic");
    else
        std::printf("devices are not activated (no password yet)\n");
    std::printf("search: group %s port %u; try: curl http://%s:%u/GetLoadInfo\n", o.group.c_str(),
                o.searchPort, fleet.device(0).loopback.c_str(), fleet.device(0).httpPort);
    std::printf("running; Ctrl-C stops\n");
    std::fflush(stdout);
    while (!g_stop)
        pause();
    fleet.stop();
    return 0;
}
