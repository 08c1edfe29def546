#pragma once

// Private network namespaces for tests and benchmarks: `lo` brought up, and a program that
// re-runs itself under `unshare -rn` so that nothing it sends can leave the machine.

#include "platform/UniqueFd.h"

#include <net/if.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace zyn::test {

inline bool bringLoopbackUp()
{
    const platform::UniqueFd fd(socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    if (!fd)
        return false;
    ifreq req{};
    std::strncpy(req.ifr_name, "lo", IFNAMSIZ - 1);
    bool ok = ioctl(fd.get(), SIOCGIFFLAGS, &req) == 0;
    if (ok && !(req.ifr_flags & IFF_UP)) {
        req.ifr_flags |= IFF_UP;
        ok = ioctl(fd.get(), SIOCSIFFLAGS, &req) == 0;
    }
    return ok;
}

inline bool insidePrivateNetns()
{
    const char* in = std::getenv("ZYN_IN_PRIVATE_NETNS");
    return in && std::string(in) == "1";
}

// For a program's main: outside the namespace, replaces the process by `unshare -rn <self>
// <args>` (returning false only when that fails); inside, brings `lo` up and returns whether it
// could. `name` prefixes the messages.
inline bool runProgramInPrivateNetns(int argc, char** argv, const char* name)
{
    if (insidePrivateNetns()) {
        if (bringLoopbackUp())
            return true;
        std::fprintf(stderr, "%s: cannot bring lo up\n", name);
        return false;
    }
    setenv("ZYN_IN_PRIVATE_NETNS", "1", 1);
    static char self[4096];
    const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0)
        return false;
    self[n] = '\0';
    std::vector<char*> args = {const_cast<char*>("unshare"), const_cast<char*>("-rn"), self};
    for (int i = 1; i < argc; ++i)
        args.push_back(argv[i]);
    args.push_back(nullptr);
    execvp("unshare", args.data());
    std::fprintf(stderr, "%s: unshare -rn failed (a private network namespace is needed)\n", name);
    return false;
}

} // namespace zyn::test
