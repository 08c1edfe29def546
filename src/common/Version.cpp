/*
 * Packs the build's four version numbers into one 64-bit value, answers version queries about
 * files and formats the value as text. A file gets a version only by proving to be the running
 * executable; 0 stands for no version throughout.
 */
#include "common/Version.h"

#include "common/StringUtil.h"
#include "platform/Environment.h"
#include "platform/FolderPath.h"

#include <cstdio>
#include <sys/stat.h>

#ifndef ZYN_VERSION_MAJOR
// With these fallbacks buildVersion() is 0, which versionText turns into empty text.
#define ZYN_VERSION_MAJOR 0
#define ZYN_VERSION_MINOR 0
#define ZYN_VERSION_PATCH 0
#define ZYN_VERSION_TWEAK 0
#endif

namespace zyn {

VersionNumber buildVersion()
{
    return makeVersion(ZYN_VERSION_MAJOR, ZYN_VERSION_MINOR, ZYN_VERSION_PATCH, ZYN_VERSION_TWEAK);
}

VersionNumber fileVersion(const std::string& path, bool /*product*/)
{
    if (path.empty())
        return 0;
    const std::string self = platform::executablePath();
    struct stat a
    {
    }, b{};
    if (self.empty() || stat(platform::expandFolderPath(path).c_str(), &a) != 0
        || stat(self.c_str(), &b) != 0)
        return 0;
    // Device and inode together identify a file, so a symbolic link to the executable matches too.
    return (a.st_dev == b.st_dev && a.st_ino == b.st_ino) ? buildVersion() : 0;
}

VersionNumber moduleVersion(const std::string& module, bool product)
{
    return fileVersion(module.empty() ? platform::executablePath() : module, product);
}

template <>
std::string versionText<char>(VersionNumber version)
{
    if (version == 0)
        return {};
    char buf[32];
    std::snprintf(buf, sizeof buf, "%d.%d.%d.%d", static_cast<int>((version >> 48) & 0xFFFF),
                  static_cast<int>((version >> 32) & 0xFFFF), static_cast<int>((version >> 16) & 0xFFFF),
                  static_cast<int>(version & 0xFFFF));
    return buf;
}

template <>
std::wstring versionText<wchar_t>(VersionNumber version)
{
    return utf8ToWide(versionText<char>(version));
}

} // namespace zyn
