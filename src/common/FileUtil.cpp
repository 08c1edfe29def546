/*
 * Handles paths, directory trees, whole files and file times on Linux for both narrow and wide
 * text; apart from the simple path text functions, the wide overloads convert to UTF-8 and call
 * the narrow ones. Paths from the caller are normalized to forward slashes before they reach a
 * system call. Walking and clearing go through open directory descriptors, with names resolved
 * relative to them, so a nested folder is opened without following a link in its place. Failures
 * come back as false or empty text, and a tree operation that stops halfway leaves what it has
 * done so far.
 */
#include "common/FileUtil.h"
#include "platform/FdIo.h"
#include "platform/UniqueFd.h"

#include "common/StringUtil.h"
#include "platform/Environment.h"

#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <sys/stat.h>
#include <unistd.h>

#include <limits>
#include <memory>
#include <vector>

namespace zyn {

namespace {

constexpr std::int64_t kUnixEpochInFileTime = 116444736000000000LL; // 1970-01-01 in 1601 units

// Rewrites in place: backslashes become slashes, then pairs of slashes from index 2 on shrink to
// one. The first two characters keep their number so a leading // survives: //host//share becomes
// //host/share. write never passes read, so no unread character is overwritten.
template <class S>
S& normalizeT(S& path)
{
    using C = typename S::value_type;
    for (auto& c : path)
        if (c == C('\\'))
            c = C('/');
    if (path.size() < 2)
        return path;
    std::size_t write = 2;
    std::size_t read = 2;
    while (read < path.size()) {
        if (path[read] == C('/') && read + 1 < path.size() && path[read + 1] == C('/')) {
            path[write++] = C('/');
            read += 2;
        } else {
            path[write++] = path[read++];
        }
    }
    path.resize(write);
    return path;
}

template <class S>
std::size_t lastSeparator(const S& path)
{
    using C = typename S::value_type;
    // The zero ends the list for find_last_of, which reads a zero-terminated set; an array of C
    // serves both char and wchar_t.
    const C seps[] = {C('/'), C('\\'), C(0)};
    return path.find_last_of(seps);
}

template <class S>
S fileNameOfT(const S& path, bool withExtension)
{
    using C = typename S::value_type;
    if (path.empty())
        return S();
    const std::size_t sep = lastSeparator(path);
    S name = sep == S::npos ? path : path.substr(sep + 1);
    if (!withExtension) {
        // Only the last dot counts, and only within the name: dir.d/a.tar.gz gives a.tar, and
        // .profile gives empty text.
        const std::size_t dot = name.rfind(C('.'));
        if (dot != S::npos)
            name.resize(dot);
    }
    return name;
}

template <class S>
S directoryOfT(const S& path)
{
    using C = typename S::value_type;
    const std::size_t sep = lastSeparator(path);
    if (sep == S::npos)
        return S();
    S dir = path.substr(0, sep + 1);
    for (auto& c : dir)
        if (c == C('\\'))
            c = C('/');
    return dir;
}

FileTime toFileTime(const struct statx_timestamp& t)
{
    return fileTimeFromUnix(t.tv_sec, t.tv_nsec);
}

struct EntryInfo
{
    std::uint32_t attributes = 0;
    std::uint64_t size = 0;
    FileTime creation = 0;
    FileTime access = 0;
    FileTime write = 0;
    bool isDirectory = false; // a real directory, not a link to one
    bool isSymlink = false;
};

bool entryInfo(int dirFd, const char* name, EntryInfo& info)
{
    struct statx st;
    if (statx(dirFd, name, AT_SYMLINK_NOFOLLOW, STATX_BASIC_STATS | STATX_BTIME, &st) != 0)
        return false;
    info.isSymlink = S_ISLNK(st.stx_mode);
    info.isDirectory = S_ISDIR(st.stx_mode);
    std::uint32_t a = 0;
    if (info.isSymlink)
        a |= kFileAttributeSymlink;
    else if (info.isDirectory)
        a |= kFileAttributeDirectory;
    if (!(st.stx_mode & S_IWUSR))
        a |= kFileAttributeReadOnly;
    if (name[0] == '.')
        a |= kFileAttributeHidden;
    if (a == 0)
        a = kFileAttributeNormal;
    info.attributes = a;
    info.size = info.isDirectory ? 0 : st.stx_size;
    // File systems that record no birth time leave its mask bit clear; the inode change time then
    // takes its place.
    info.creation = toFileTime((st.stx_mask & STATX_BTIME) ? st.stx_btime : st.stx_ctime);
    info.access = toFileTime(st.stx_atime);
    info.write = toFileTime(st.stx_mtime);
    return true;
}

// Names of a directory, "." and ".." left out; `anyMatch` tells whether the pattern matched any
// entry at all ("." and ".." included, as a wildcard directory search counts them).
bool listDirectory(int fd, const std::string& pattern, std::vector<std::string>& names, bool& anyMatch)
{
    // closedir closes the descriptor it reads from, so the stream gets a duplicate and the
    // caller's fd stays open. Both share one read position, so a second listing through the same
    // fd would start where this one ended.
    platform::UniqueFd dupFd(fcntl(fd, F_DUPFD_CLOEXEC, 0));
    if (!dupFd)
        return false;
    const std::unique_ptr<DIR, int (*)(DIR*)> dir(fdopendir(dupFd.get()), closedir);
    if (!dir)
        return false;
    dupFd.release(); // the directory stream owns it now
    anyMatch = false;
    while (struct dirent* e = readdir(dir.get())) {
        if (fnmatch(pattern.c_str(), e->d_name, 0) != 0)
            continue;
        // An empty folder still matches * through its . and .. entries and so counts as a success;
        // *.bin with no such entry leaves this false.
        anyMatch = true;
        const std::string name = e->d_name;
        if (name != "." && name != "..")
            names.push_back(name);
    }
    return true;
}

platform::UniqueFd openDirectoryAt(int dirFd, const char* name, bool followLink)
{
    return platform::UniqueFd(
        openat(dirFd, name, O_RDONLY | O_DIRECTORY | O_CLOEXEC | (followLink ? 0 : O_NOFOLLOW)));
}

// Calls the visitor for an entry before descending into it. The pattern filters folders too, so
// *.bin recurses only into subfolders with such names. The result is false only when this folder
// could not be listed or nothing matched; results from below are ignored.
bool walkAt(int fd, const std::string& directory, const DirectoryVisitor& visitor, bool recursive,
            const std::string& pattern)
{
    // Names are gathered before any visit, so the visitor may add or delete entries without
    // disturbing the listing.
    std::vector<std::string> names;
    bool anyMatch = false;
    if (!listDirectory(fd, pattern, names, anyMatch) || !anyMatch)
        return false;
    for (const auto& name : names) {
        EntryInfo info;
        if (!entryInfo(fd, name.c_str(), info))
            continue; // gone meanwhile
        // Stops this folder only: a false returned inside a subfolder does not end the walk of its
        // parent.
        if (!visitor(directory, name, info.attributes, info.size, info.creation, info.access, info.write))
            break;
        // isDirectory is false for a link, so links to folders are reported but not entered, which
        // also rules out endless loops through them.
        if (recursive && info.isDirectory) {
            const platform::UniqueFd sub = openDirectoryAt(fd, name.c_str(), false);
            if (sub)
                walkAt(sub.get(), joinPath(directory, name), visitor, recursive, pattern);
        }
    }
    return true;
}

// Deletes the contents of an open directory without following any link.
bool clearAt(int fd)
{
    std::vector<std::string> names;
    bool anyMatch = false;
    if (!listDirectory(fd, "*", names, anyMatch) || !anyMatch)
        return false;
    for (const auto& name : names) {
        struct stat st;
        if (fstatat(fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
            return false;
        if (S_ISDIR(st.st_mode)) {
            platform::UniqueFd sub = openDirectoryAt(fd, name.c_str(), false);
            if (!sub)
                return false;
            const bool cleared = clearAt(sub.get());
            sub.reset();
            if (!cleared || unlinkat(fd, name.c_str(), AT_REMOVEDIR) != 0)
                return false;
        } else if (unlinkat(fd, name.c_str(), 0) != 0) {
            return false;
        }
    }
    return true;
}

using platform::writeAll;

bool copyFile(const std::string& from, const std::string& to, bool overwrite)
{
    const platform::UniqueFd in(open(from.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
    if (!in)
        return false;
    struct stat st;
    if (fstat(in.get(), &st) != 0 || !S_ISREG(st.st_mode))
        return false;
    const int flags = O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW | (overwrite ? O_TRUNC : O_EXCL);
    // The permission bits apply only to a newly created file and are reduced by the umask; an
    // overwritten one keeps its own.
    platform::UniqueFd out(open(to.c_str(), flags, st.st_mode & 07777));
    if (!out)
        return false;
    bool ok = true;
    std::vector<char> buf(1 << 16);
    for (;;) {
        const ssize_t r = ::read(in.get(), buf.data(), buf.size());
        if (r < 0) {
            if (errno == EINTR)
                continue;
            ok = false;
            break;
        }
        if (r == 0)
            break;
        if (!writeAll(out.get(), buf.data(), static_cast<std::size_t>(r))) {
            ok = false;
            break;
        }
    }
    // Some file systems report a failed write only at close, so its result counts too. A failed
    // copy leaves the partial target behind.
    if (out.close() != 0)
        ok = false;
    return ok;
}

bool copyLink(const std::string& from, const std::string& to, bool overwrite)
{
    std::vector<char> buf(4096);
    const ssize_t n = readlink(from.c_str(), buf.data(), buf.size() - 1);
    if (n < 0)
        return false;
    // readlink adds no terminating zero, so the length comes from n. The target text is copied as
    // it stands, and a relative one then resolves from the new location.
    const std::string target(buf.data(), static_cast<std::size_t>(n));
    if (symlink(target.c_str(), to.c_str()) == 0)
        return true;
    // symlink never replaces an entry, so an existing one must be unlinked first, and only with
    // overwrite and only if it is not a folder.
    if (errno != EEXIST || !overwrite)
        return false;
    struct stat st;
    if (lstat(to.c_str(), &st) != 0 || S_ISDIR(st.st_mode) || unlink(to.c_str()) != 0)
        return false;
    return symlink(target.c_str(), to.c_str()) == 0;
}

std::string narrow(const std::wstring& s)
{
    return wideToUtf8(s);
}
std::wstring wide(const std::string& s)
{
    return utf8ToWide(s);
}

} // namespace

// One second and 500 ns give 10000000 + 5 + 116444736000000000 = 116444736010000005; a remainder
// below 100 ns is dropped.
FileTime fileTimeFromUnix(std::int64_t seconds, std::int64_t nanoseconds)
{
    return static_cast<FileTime>(seconds * 10000000LL + nanoseconds / 100 + kUnixEpochInFileTime);
}

// ---- path texts ----------------------------------------------------------------------------
std::string& normalizePath(std::string& path)
{
    return normalizeT(path);
}
std::wstring& normalizePath(std::wstring& path)
{
    return normalizeT(path);
}

bool isAbsolutePath(const std::string& path)
{
    return !path.empty() && (path[0] == '/' || path[0] == '\\');
}
bool isAbsolutePath(const std::wstring& path)
{
    return !path.empty() && (path[0] == L'/' || path[0] == L'\\');
}

// True for /, //server and //server/share, the last two with or without a final slash;
// //server/share/dir is not a root, because rest then holds a second slash.
bool isRootPath(const std::string& pathIn)
{
    std::string path = pathIn;
    normalizePath(path);
    if (path == "/")
        return true;
    if (path.size() < 3 || path[0] != '/' || path[1] != '/' || path[2] == '/')
        return false;
    std::string rest = path.substr(2);
    if (!rest.empty() && rest.back() == '/')
        rest.pop_back();
    const std::size_t slash = rest.find('/');
    return slash == std::string::npos || rest.find('/', slash + 1) == std::string::npos;
}

// An absolute name wins over base: /a with b gives /a/b, but /a with /b gives /b. An empty base
// returns name alone.
std::string joinPath(std::string base, std::string name)
{
    normalizePath(base);
    normalizePath(name);
    if (base.empty() || isAbsolutePath(name))
        return name;
    if (base.back() == '/')
        return base + name;
    return base + '/' + name;
}

std::wstring joinPath(std::wstring base, std::wstring name)
{
    return wide(joinPath(narrow(base), narrow(name)));
}

std::string fileNameOf(const std::string& path, bool withExtension)
{
    return fileNameOfT(path, withExtension);
}
std::wstring fileNameOf(const std::wstring& path, bool withExtension)
{
    return fileNameOfT(path, withExtension);
}
std::string directoryOf(const std::string& path)
{
    return directoryOfT(path);
}
std::wstring directoryOf(const std::wstring& path)
{
    return directoryOfT(path);
}

// The handle is ignored and the running executable is used; /opt/x/app gives /opt/x/.
std::string moduleDirectory(ModuleHandle)
{
    const std::string exe = platform::executablePath();
    const std::size_t slash = exe.rfind('/');
    return slash == std::string::npos ? std::string() : exe.substr(0, slash + 1);
}

std::string moduleFileName(ModuleHandle, bool withExtension)
{
    const std::string exe = platform::executablePath();
    const std::size_t slash = exe.rfind('/');
    if (slash == std::string::npos)
        return {};
    return fileNameOf(exe.substr(slash + 1), withExtension);
}

std::string executableBaseName()
{
    return moduleFileName(nullptr, false);
}

std::string expandEnvironmentStrings(const std::string& text)
{
    return platform::expandEnvironmentStrings(text);
}

// ---- directories ---------------------------------------------------------------------------
bool walkDirectory(const std::string& directory, const DirectoryVisitor& visitor, bool recursive,
                   const std::string& pattern)
{
    if (!visitor || directory.empty())
        return false;
    std::string dir = directory;
    normalizePath(dir);
    // The starting folder may itself be a link; links further down are not followed.
    const platform::UniqueFd fd = openDirectoryAt(AT_FDCWD, dir.c_str(), true);
    if (!fd)
        return false;
    // The visitor receives the folder as the caller wrote it at the top level and as joinPath
    // built it below.
    return walkAt(fd.get(), directory, visitor, recursive, pattern.empty() ? "*" : pattern);
}

bool walkDirectory(const std::wstring& directory, const DirectoryVisitor& visitor, bool recursive,
                   const std::wstring& pattern)
{
    return walkDirectory(narrow(directory), visitor, recursive, narrow(pattern));
}

bool clearDirectory(const std::string& directory)
{
    if (directory.empty())
        return false;
    std::string dir = directory;
    normalizePath(dir);
    const platform::UniqueFd fd = openDirectoryAt(AT_FDCWD, dir.c_str(), true);
    if (!fd)
        return false;
    return clearAt(fd.get());
}

bool clearDirectory(const std::wstring& directory)
{
    return clearDirectory(narrow(directory));
}

bool removeDirectory(std::string directory)
{
    normalizePath(directory);
    struct stat st;
    if (directory.empty() || lstat(directory.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
        return false; // a link to a folder is not removed through the link
    // The result is not needed: if something could not be deleted, rmdir fails on the non-empty
    // folder and decides the outcome.
    clearDirectory(directory);
    return rmdir(directory.c_str()) == 0;
}

bool removeDirectory(std::wstring directory)
{
    return removeDirectory(narrow(directory));
}

bool copyDirectory(const std::string& source, const std::string& destination, bool overwrite)
{
    std::string src = source;
    std::string dst = destination;
    normalizePath(src);
    normalizePath(dst);
    struct stat st;
    if (src.empty() || stat(src.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
        return false;
    if (dst.empty())
        return false;
    if (access(dst.c_str(), F_OK) != 0)
        createDirectories(dst);
    bool last = true;
    walkDirectory(src, [&](const std::string&, const std::string& name, std::uint32_t attributes,
                           std::uint64_t, FileTime, FileTime, FileTime) {
        const std::string from = joinPath(src, name);
        const std::string to = joinPath(dst, name);
        // entryInfo sets the symlink flag in place of the directory flag, so a link to a folder is
        // copied as a link instead of recursed into.
        if (attributes & kFileAttributeSymlink)
            last = copyLink(from, to, overwrite);
        else if (attributes & kFileAttributeDirectory)
            last = copyDirectory(from, to, overwrite);
        else
            last = copyFile(from, to, overwrite);
        // False ends the walk at the first failure, and what was copied before stays.
        return last;
    });
    return last;
}

bool copyDirectory(const std::wstring& source, const std::wstring& destination, bool overwrite)
{
    return copyDirectory(narrow(source), narrow(destination), overwrite);
}

bool createDirectories(std::string path, unsigned mode)
{
    normalizePath(path);
    if (path.empty())
        return false;
    // EEXIST counts as success, so folders already present, or made meanwhile by another process,
    // do not stop the loop.
    auto make = [mode](const std::string& p) { return mkdir(p.c_str(), mode) == 0 || errno == EEXIST; };
    // Starts at 1 to skip the root slash: /a/b/c makes /a/, /a/b/ and finally /a/b/c.
    for (std::size_t i = 1; i < path.size(); ++i) {
        if (path[i] == '/' && !make(path.substr(0, i + 1)))
            return false;
    }
    if (path.back() == '/')
        return true;
    return make(path);
}

bool createDirectories(std::wstring path, unsigned mode)
{
    return createDirectories(narrow(path), mode);
}

// ---- whole files ---------------------------------------------------------------------------
bool readFile(std::string path, std::string& out)
{
    out.clear();
    normalizePath(path);
    const platform::UniqueFd fd(open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd)
        return false;
    bool ok = false;
    struct stat st;
    // The read below relies on the size from fstat, so pipes and devices are refused.
    if (fstat(fd.get(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size >= 0
        && static_cast<std::uint64_t>(st.st_size) <= out.max_size()) {
        const std::size_t size = static_cast<std::size_t>(st.st_size);
        try {
            out.resize(size);
            std::size_t done = 0;
            while (done < size) {
                const ssize_t r = ::read(fd.get(), out.data() + done, size - done);
                if (r < 0 && errno == EINTR)
                    continue;
                // Zero means the file shrank after fstat; done then stays below size and the call
                // fails.
                if (r <= 0)
                    break;
                done += static_cast<std::size_t>(r);
            }
            ok = done == size;
        } catch (...) {
            ok = false;
        }
    }
    if (!ok)
        std::string().swap(out);
    return ok;
}

bool readFile(std::wstring path, std::string& out)
{
    return readFile(narrow(path), out);
}

// An empty file and a failed read both give empty text; the overload with out tells them apart.
std::string readFile(const std::string& path)
{
    std::string out;
    readFile(path, out);
    return out;
}

std::string readFile(const std::wstring& path)
{
    return readFile(narrow(path));
}

bool writeFile(std::string path, const void* data, std::size_t length, bool append)
{
    // Null data with length 0 is let through; the open below then creates an empty file, or
    // truncates an existing one unless append is set.
    if (!data && length > 0)
        return false;
    normalizePath(path);
    platform::UniqueFd fd(
        open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | (append ? O_APPEND : O_TRUNC), 0666));
    if (!fd)
        return false;
    bool ok = writeAll(fd.get(), static_cast<const char*>(data), length);
    if (fd.close() != 0)
        ok = false;
    return ok;
}

bool writeFile(std::wstring path, const void* data, std::size_t length, bool append)
{
    return writeFile(narrow(path), data, length, append);
}

bool setFileTimes(std::string path, const FileTime* creation, const FileTime* lastAccess,
                  const FileTime* lastWrite)
{
    (void)creation;
    normalizePath(path);
    auto toTimespec = [](const FileTime* t) {
        struct timespec ts;
        if (!t) {
            ts.tv_sec = 0;
            // UTIME_OMIT leaves that time as it is on disk.
            ts.tv_nsec = UTIME_OMIT;
            return ts;
        }
        const std::int64_t units = static_cast<std::int64_t>(*t) - kUnixEpochInFileTime;
        std::int64_t sec = units / 10000000;
        std::int64_t rem = units % 10000000;
        // Gives a time before 1970 a nonnegative remainder, as tv_nsec requires: units of -5 give
        // sec -1 and rem 9999995, thus 999999500 ns.
        if (rem < 0) {
            rem += 10000000;
            --sec;
        }
        ts.tv_sec = static_cast<time_t>(sec);
        ts.tv_nsec = static_cast<long>(rem * 100);
        return ts;
    };
    if (access(path.c_str(), W_OK) != 0)
        return false;
    const struct timespec times[2] = {toTimespec(lastAccess), toTimespec(lastWrite)};
    return utimensat(AT_FDCWD, path.c_str(), times, 0) == 0;
}

bool setFileTimes(std::wstring path, const FileTime* creation, const FileTime* lastAccess,
                  const FileTime* lastWrite)
{
    return setFileTimes(narrow(path), creation, lastAccess, lastWrite);
}

} // namespace zyn
