#include "platform/Environment.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zyn::platform {

namespace {

std::string homeDir()
{
    if (const char* home = std::getenv("HOME"); home && *home)
        return home;
    if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_dir)
        return pw->pw_dir;
    return "/tmp";
}

bool lookup(const std::string& name, std::string& value)
{
    if (name == "LOCALAPPDATA") {
        value = localAppDataDir();
        return true;
    }
    const char* v = std::getenv(name.c_str());
    if (!v)
        return false;
    value = v;
    return true;
}

} // namespace

std::string localAppDataDir()
{
    std::string dir;
    if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg == '/')
        dir = xdg;
    else
        dir = homeDir() + "/.local/share";
    while (dir.size() > 1 && dir.back() == '/')
        dir.pop_back();
    return dir;
}

std::string expandPath(const std::string& text)
{
    std::string out;
    out.reserve(text.size() + 32);
    size_t i = 0;
    while (i < text.size()) {
        if (text[i] == '%') {
            const size_t end = text.find('%', i + 1);
            if (end != std::string::npos && end > i + 1) {
                std::string value;
                if (lookup(text.substr(i + 1, end - i - 1), value)) {
                    out += value;
                    i = end + 1;
                    continue;
                }
            }
        }
        out += text[i] == '\\' ? '/' : text[i];
        ++i;
    }
    return out;
}

std::string executablePath()
{
    char buf[PATH_MAX];
    const ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0)
        return {};
    return std::string(buf, static_cast<size_t>(n));
}

std::string executableBaseName()
{
    const std::string path = executablePath();
    std::string name = path.substr(path.find_last_of('/') + 1);
    return name.substr(0, name.find('.'));
}

bool makeDirs(const std::string& folder)
{
    if (folder.empty())
        return false;
    std::string path;
    size_t pos = 0;
    while (pos <= folder.size()) {
        size_t next = folder.find('/', pos);
        if (next == std::string::npos)
            next = folder.size();
        path = folder.substr(0, next);
        if (!path.empty() && mkdir(path.c_str(), 0700) != 0 && errno != EEXIST)
            return false;
        pos = next + 1;
    }
    struct stat st{};
    return stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

} // namespace zyn::platform
