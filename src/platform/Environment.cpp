/*
 * Derives paths and text from the process environment and /proc, reading them anew on each call
 * with nothing cached; a value that cannot be found comes back as an empty string or as unchanged
 * text.
 */
#include "platform/Environment.h"

#include <cstdlib>
#include <unistd.h>
#include <vector>

namespace zyn::platform {

std::string localAppDataDirectory()
{
    const char* xdg = std::getenv("XDG_DATA_HOME");
    if (xdg && xdg[0] == '/')
        return xdg;
    const char* h = std::getenv("HOME");
    std::string home = (h && h[0] == '/') ? h : "";
    if (home.empty())
        return {};
    // Trailing slashes go first, and a lone "/" then becomes empty, so the result is
    // "/.local/share" rather than "//.local/share".
    while (home.size() > 1 && home.back() == '/')
        home.pop_back();
    if (home == "/")
        home.clear();
    return home + "/.local/share";
}

std::string expandEnvironmentStrings(const std::string& text)
{
    std::string out;
    std::size_t pos = 0;
    while (pos < text.size()) {
        const std::size_t open = text.find('%', pos);
        if (open == std::string::npos)
            break;
        const std::size_t close = text.find('%', open + 1);
        if (close == std::string::npos)
            break;
        const std::string name = text.substr(open + 1, close - open - 1);
        out.append(text, pos, open - pos);
        const char* value = name.empty() ? nullptr : std::getenv(name.c_str());
        if (value) {
            out += value;
            pos = close + 1;
        } else if (name == "LOCALAPPDATA" && !localAppDataDirectory().empty()) {
            out += localAppDataDirectory();
            pos = close + 1;
        } else {
            // unknown reference: keep the first '%' and look again from the second one
            out += '%';
            out += name;
            // The second '%' may open the next reference: with b unset, "a%b%HOME%" emits "a%b"
            // and then still expands %HOME%.
            pos = close;
        }
    }
    out.append(text, pos, std::string::npos);
    return out;
}

std::string executablePath()
{
    std::vector<char> buf(4096);
    for (;;) {
        const ssize_t n = readlink("/proc/self/exe", buf.data(), buf.size());
        if (n < 0)
            return {};
        // readlink cuts a long path silently and adds no terminator, so only a count below the
        // buffer size proves the path whole; a full buffer is doubled and read again, up to 1 MiB.
        if (static_cast<std::size_t>(n) < buf.size())
            return std::string(buf.data(), static_cast<std::size_t>(n));
        if (buf.size() >= (1u << 20))
            return {};
        buf.resize(buf.size() * 2);
    }
}

} // namespace zyn::platform
