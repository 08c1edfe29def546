/*
 * Turns configured folder texts into usable paths, names the running executable and creates folder
 * chains, building on the environment helpers.
 */
#include "platform/FolderPath.h"

#include "platform/Environment.h"

#include <cerrno>
#include <sys/stat.h>

namespace zyn::platform {

std::string expandFolderPath(const std::string& text)
{
    std::string out = expandEnvironmentStrings(text);
    for (char& c : out) {
        if (c == '\\')
            c = '/';
    }
    return out;
}

std::string executableNameToFirstDot()
{
    const std::string path = executablePath();
    const std::string name = path.substr(path.find_last_of('/') + 1);
    return name.substr(0, name.find('.'));
}

bool makeFolders(const std::string& folder)
{
    if (folder.empty())
        return false;
    // Starts at 1 so that a leading '/' is not a prefix of its own: "/a/b" makes "/a", then
    // "/a/b".
    for (size_t pos = 1; pos <= folder.size(); ++pos) {
        if (pos < folder.size() && folder[pos] != '/')
            continue;
        const std::string prefix = folder.substr(0, pos);
        if (mkdir(prefix.c_str(), 0700) != 0 && errno != EEXIST)
            return false;
    }
    struct stat st
    {};
    // EEXIST also covers a plain file of that name, so the final stat decides.
    return stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

} // namespace zyn::platform
