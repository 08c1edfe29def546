#include "platform/IniProfile.h"
#include "platform/FdIo.h"
#include "platform/LogMacros.h"
#include "platform/TextCore.h"
#include "platform/UniqueFd.h"

#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

namespace zyn::platform {

namespace {

constexpr std::size_t kMaxValueCharacters = 2047; // a 2048-character buffer with its terminator

std::string lowerCopy(std::string_view s)
{
    return asciiLowerCopy(s);
}

bool isBlank(char c)
{
    return platform::isBlank(c);
}

std::string trimBlanks(std::string_view s)
{
    return std::string(trimView(s, isBlank));
}

// Cuts UTF-8 text to at most `max` characters; a byte that starts no valid sequence counts as one.
std::string cutCharacters(std::string s, std::size_t max)
{
    if (s.size() <= max)
        return s;
    std::size_t chars = 0;
    std::size_t i = 0;
    while (i < s.size() && chars < max) {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        std::size_t len = c < 0x80                   ? 1
                          : (c >= 0xC2 && c <= 0xDF) ? 2
                          : (c >= 0xE0 && c <= 0xEF) ? 3
                          : (c >= 0xF0 && c <= 0xF4) ? 4
                                                     : 1;
        if (i + len > s.size())
            len = 1;
        for (std::size_t k = 1; k < len; ++k)
            if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) {
                len = 1;
                break;
            }
        i += len;
        ++chars;
    }
    s.resize(i);
    return s;
}

enum class LineKind { Other, Section, Key };

struct Line
{
    LineKind kind = LineKind::Other;
    std::string name; // section or key name, blanks around it removed
    std::string value; // keys: the text after the first '='
    std::size_t begin = 0; // offset of the line's first byte
    std::size_t end = 0; // offset after its last byte, line break excluded
    std::size_t next = 0; // offset of the next line
    int section = -1; // index of the section the line belongs to (-1: none)
};

std::vector<Line> splitLines(const std::string& text)
{
    std::vector<Line> lines;
    std::size_t pos = 0;
    if (text.compare(0, 3, "\xEF\xBB\xBF") == 0)
        pos = 3;
    int section = -1;
    while (pos < text.size()) {
        Line line;
        line.begin = pos;
        const std::size_t nl = text.find('\n', pos);
        line.next = nl == std::string::npos ? text.size() : nl + 1;
        line.end = nl == std::string::npos ? text.size() : nl;
        if (line.end > line.begin && text[line.end - 1] == '\r')
            --line.end;
        std::size_t p = line.begin;
        while (p < line.end && isBlank(text[p]))
            ++p;
        if (p < line.end && text[p] == '[') {
            const std::size_t close = text.find(']', p + 1);
            const std::size_t stop = (close == std::string::npos || close > line.end) ? line.end : close;
            line.kind = LineKind::Section;
            line.name = trimBlanks(text.substr(p + 1, stop - p - 1));
            ++section;
        } else if (p < line.end && text[p] != ';' && section >= 0) {
            const std::size_t eq = text.find('=', p);
            if (eq != std::string::npos && eq < line.end) {
                line.name = trimBlanks(text.substr(p, eq - p));
                line.value = text.substr(eq + 1, line.end - eq - 1);
            } else {
                line.name = trimBlanks(text.substr(p, line.end - p));
            }
            if (!line.name.empty())
                line.kind = LineKind::Key;
        }
        line.section = section;
        lines.push_back(std::move(line));
        pos = lines.back().next;
    }
    return lines;
}

struct ParsedFile
{
    std::string text;
    std::vector<std::string> sectionNames; // distinct, first spelling
    std::unordered_map<std::string, std::vector<std::string>> keyNames; // lower section -> keys
    std::unordered_map<std::string, std::string> values; // lower section '\n' lower key
};

std::shared_ptr<const ParsedFile> parse(std::string text)
{
    auto pf = std::make_shared<ParsedFile>();
    const std::vector<Line> lines = splitLines(text);
    std::vector<std::string> sectionLower;
    for (const auto& line : lines) {
        if (line.kind == LineKind::Section) {
            std::string low = lowerCopy(line.name);
            if (pf->keyNames.emplace(low, std::vector<std::string>()).second)
                pf->sectionNames.push_back(line.name);
            sectionLower.push_back(std::move(low));
        } else if (line.kind == LineKind::Key) {
            const std::string& sec = sectionLower[static_cast<std::size_t>(line.section)];
            if (pf->values.emplace(sec + '\n' + lowerCopy(line.name), line.value).second)
                pf->keyNames[sec].push_back(line.name);
        }
    }
    pf->text = std::move(text);
    return pf;
}

struct FileId
{
    dev_t dev = 0;
    ino_t ino = 0;
    off_t size = 0;
    struct timespec mtime
    {};
    struct timespec ctime
    {};

    bool operator==(const FileId& o) const
    {
        return dev == o.dev && ino == o.ino && size == o.size && mtime.tv_sec == o.mtime.tv_sec
               && mtime.tv_nsec == o.mtime.tv_nsec && ctime.tv_sec == o.ctime.tv_sec
               && ctime.tv_nsec == o.ctime.tv_nsec;
    }
};

FileId fileId(const struct stat& st)
{
    FileId id;
    id.dev = st.st_dev;
    id.ino = st.st_ino;
    id.size = st.st_size;
    id.mtime = st.st_mtim;
    id.ctime = st.st_ctim;
    return id;
}

bool before(const struct timespec& a, const struct timespec& b)
{
    return a.tv_sec < b.tv_sec || (a.tv_sec == b.tv_sec && a.tv_nsec < b.tv_nsec);
}

struct CacheEntry
{
    FileId id;
    std::shared_ptr<const ParsedFile> file; // null: the path held no readable file
    // The file's times lie before the clock tick of the read: a later change must show in them.
    bool trusted = false;
    std::int64_t checkedMs = 0; // monotonic time of the last look at the file
    std::uint64_t writeGeneration = 0; // g_writeGeneration at that look
};

std::mutex g_cacheMutex;
std::unordered_map<std::string, CacheEntry> g_cache;
std::mutex g_writeMutex; // one writer at a time in this process
// Counts the writes of this process (and cache clears): a read after any of them looks at its file
// again, whatever path names it.
std::atomic<std::uint64_t> g_writeGeneration{0};

// Milliseconds of a coarse monotonic clock (read without entering the kernel).
std::int64_t coarseMonotonicMs()
{
    struct timespec ts
    {};
    clock_gettime(CLOCK_MONOTONIC_COARSE, &ts);
    return static_cast<std::int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

// The entry of `path` when it may be used without looking at the file: trusted, looked at less
// than kProfileRecheckMs ago and no write of this process since.
bool freshEntry(const std::string& path, std::shared_ptr<const ParsedFile>& file)
{
    const std::uint64_t generation = g_writeGeneration.load(std::memory_order_acquire);
    std::lock_guard<std::mutex> lock(g_cacheMutex);
    const auto it = g_cache.find(path);
    if (it == g_cache.end() || !it->second.trusted || it->second.writeGeneration != generation)
        return false;
    const std::int64_t age = coarseMonotonicMs() - it->second.checkedMs;
    if (age < 0 || age >= kProfileRecheckMs)
        return false;
    file = it->second.file;
    return true;
}

// Remembers that `path` held no readable file.
void rememberMissing(const std::string& path, std::uint64_t generation, std::int64_t checkedMs)
{
    CacheEntry entry;
    entry.trusted = true;
    entry.checkedMs = checkedMs;
    entry.writeGeneration = generation;
    std::lock_guard<std::mutex> lock(g_cacheMutex);
    g_cache[path] = std::move(entry);
}

struct timespec coarseNow()
{
    struct timespec ts
    {};
    clock_gettime(CLOCK_REALTIME_COARSE, &ts);
    return ts;
}

// Reads from `fd` to its end into `out`, which starts at the size the file had. errno is kept
// from a failing read.
bool readToEnd(int fd, std::string& out)
{
    try {
        std::size_t done = 0;
        for (;;) {
            if (done == out.size())
                out.resize(out.size() + 4096); // the file may have grown since fstat
            const ssize_t r = ::read(fd, out.data() + done, out.size() - done);
            if (r < 0 && errno == EINTR)
                continue;
            if (r < 0)
                return false;
            if (r == 0) {
                out.resize(done);
                return true;
            }
            done += static_cast<std::size_t>(r);
        }
    } catch (...) {
        errno = ENOMEM;
        return false;
    }
}

// Reads a whole regular file. errno is kept from the failing call; anything but a regular file
// (a folder, a named pipe, a device) fails with EISDIR. The open does not wait: a named pipe with
// no writer would otherwise hold the reader (and a writer, with the write lock) for ever.
bool readWhole(const std::string& path, std::string& out, struct stat& st)
{
    UniqueFd fd(open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (!fd)
        return false;
    bool ok = false;
    const bool known = fstat(fd.get(), &st) == 0; // errno tells why when not
    if (known && !S_ISREG(st.st_mode)) {
        errno = EISDIR;
    } else if (known) {
        try {
            out.assign(static_cast<std::size_t>(st.st_size), '\0');
            ok = readToEnd(fd.get(), out);
        } catch (...) {
            errno = ENOMEM;
        }
    }
    const int saved = errno;
    fd.reset();
    errno = saved;
    return ok;
}

std::shared_ptr<const ParsedFile> loadFile(const std::string& path)
{
    std::shared_ptr<const ParsedFile> known;
    if (freshEntry(path, known))
        return known;
    // Taken before the look at the file: a write that lands meanwhile forces the next look.
    const std::uint64_t generation = g_writeGeneration.load(std::memory_order_acquire);
    const std::int64_t checkedMs = coarseMonotonicMs();
    struct stat st;
    if (stat(path.c_str(), &st) != 0) {
        rememberMissing(path, generation, checkedMs);
        return nullptr;
    }
    const FileId id = fileId(st);
    {
        std::lock_guard<std::mutex> lock(g_cacheMutex);
        auto it = g_cache.find(path);
        if (it != g_cache.end() && it->second.file && it->second.id == id) {
            if (it->second.trusted) {
                it->second.checkedMs = checkedMs;
                it->second.writeGeneration = generation;
                return it->second.file;
            }
            known = it->second.file;
        }
    }
    const struct timespec readTick = coarseNow();
    std::string text;
    struct stat readSt;
    if (!readWhole(path, text, readSt)) {
        rememberMissing(path, generation, checkedMs);
        return nullptr;
    }
    std::shared_ptr<const ParsedFile> file = (known && known->text == text) ? known : parse(std::move(text));
    CacheEntry entry;
    entry.id = fileId(readSt);
    entry.file = file;
    entry.trusted = before(readSt.st_ctim, readTick) && before(readSt.st_mtim, readTick);
    entry.checkedMs = checkedMs;
    entry.writeGeneration = generation;
    std::lock_guard<std::mutex> lock(g_cacheMutex);
    g_cache[path] = std::move(entry);
    return file;
}

// A link is followed only when this user or root owns it, as the kernel's protected-links rule
// does in shared folders: a link that another user placed (say in the temporary folder) must not
// steer our write to a file of its choosing.
bool linkOwnerTrusted(const std::string& link, const struct stat& st)
{
    if (st.st_uid == geteuid() || st.st_uid == 0)
        return true;
    ZYN_LOGW("settings not written: %s is a link owned by user %u, neither this user nor root", link.c_str(),
             static_cast<unsigned>(st.st_uid));
    return false;
}

// Follows symbolic links to the file that is finally written (which need not exist yet).
bool resolveLinks(std::string path, std::string& target)
{
    for (int hops = 0; hops < 40; ++hops) {
        struct stat st;
        if (lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) {
            target = path;
            return true;
        }
        if (!linkOwnerTrusted(path, st))
            return false;
        std::vector<char> buf(static_cast<std::size_t>(st.st_size > 0 ? st.st_size : 255) + 1);
        const ssize_t n = readlink(path.c_str(), buf.data(), buf.size());
        if (n < 0 || static_cast<std::size_t>(n) >= buf.size())
            return false;
        std::string link(buf.data(), static_cast<std::size_t>(n));
        if (link.empty())
            return false;
        if (link[0] != '/') {
            const std::size_t slash = path.rfind('/');
            if (slash != std::string::npos)
                link = path.substr(0, slash + 1) + link;
        }
        path = link;
    }
    return false; // a loop of links
}

bool validName(const std::string& s)
{
    return s.find_first_of("\r\n") == std::string::npos;
}

std::string editText(const std::string& text, const std::string& section, const std::string& key,
                     const std::string& value)
{
    const std::vector<Line> lines = splitLines(text);
    const std::string secLow = lowerCopy(trimBlanks(section));
    const std::string keyLow = lowerCopy(trimBlanks(key));
    std::string eol = "\n";
    if (!lines.empty() && lines[0].end < lines[0].next && text[lines[0].end] == '\r')
        eol = "\r\n";

    std::vector<bool> sectionMatches;
    for (const auto& line : lines)
        if (line.kind == LineKind::Section)
            sectionMatches.push_back(lowerCopy(line.name) == secLow);

    // The key in a matching section: replace its line.
    for (const auto& line : lines) {
        if (line.kind == LineKind::Key && sectionMatches[static_cast<std::size_t>(line.section)]
            && lowerCopy(line.name) == keyLow) {
            return text.substr(0, line.begin) + line.name + '=' + value + text.substr(line.end);
        }
    }
    // The first matching section: add the key after its last non-blank line.
    int first = -1;
    for (std::size_t i = 0; i < sectionMatches.size(); ++i)
        if (sectionMatches[i]) {
            first = static_cast<int>(i);
            break;
        }
    const std::string entry = trimBlanks(key) + '=' + value;
    if (first >= 0) {
        const Line* last = nullptr;
        for (const auto& line : lines) {
            if (line.section != first)
                continue;
            bool blank = true;
            for (std::size_t p = line.begin; p < line.end; ++p)
                if (!isBlank(text[p]))
                    blank = false;
            if (!blank)
                last = &line;
        }
        // `last` is at least the section's own header line
        if (last->next == last->end) // the file ends without a line break
            return text + eol + entry + eol;
        return text.substr(0, last->next) + entry + eol + text.substr(last->next);
    }
    std::string out = text;
    if (!out.empty() && out.back() != '\n')
        out += eol;
    out += '[' + trimBlanks(section) + ']' + eol + entry + eol;
    return out;
}

bool writeAll(int fd, const std::string& data)
{
    return platform::writeAll(fd, data.data(), data.size());
}

} // namespace

std::string getProfileString(const std::string& section, const std::string& key,
                             const std::string& defaultValue, const std::string& path, bool* found)
{
    if (found)
        *found = false;
    const auto file = path.empty() ? nullptr : loadFile(path);
    if (section.empty() || key.empty()) {
        std::string list;
        if (file && section.empty()) {
            for (const auto& name : file->sectionNames)
                list += name + '\0';
        } else if (file) {
            auto it = file->keyNames.find(lowerCopy(trimBlanks(section)));
            if (it != file->keyNames.end())
                for (const auto& name : it->second)
                    list += name + '\0';
        }
        if (found)
            *found = !list.empty();
        return cutCharacters(std::move(list), kMaxValueCharacters);
    }
    if (file) {
        auto it = file->values.find(lowerCopy(trimBlanks(section)) + '\n' + lowerCopy(trimBlanks(key)));
        if (it != file->values.end()) {
            if (found)
                *found = true;
            return cutCharacters(it->second, kMaxValueCharacters);
        }
    }
    return cutCharacters(defaultValue, kMaxValueCharacters);
}

bool writeProfileString(const std::string& section, const std::string& key, const std::string& value,
                        const std::string& path)
{
    if (path.empty() || trimBlanks(section).empty() || trimBlanks(key).empty())
        return false;
    if (!validName(section) || !validName(key) || !validName(value) || section.find(']') != std::string::npos
        || key.find('=') != std::string::npos || trimBlanks(key)[0] == '[' || trimBlanks(key)[0] == ';')
        return false;

    std::lock_guard<std::mutex> writeLock(g_writeMutex);
    std::string target;
    if (!resolveLinks(path, target))
        return false;

    std::string text;
    struct stat st;
    bool exists = true;
    if (!readWhole(target, text, st)) {
        if (errno == EISDIR)
            ZYN_LOGW("settings not written: %s is not a regular file", target.c_str());
        if (errno != ENOENT)
            return false; // never replace a file that could not be read
        exists = false;
        text.clear();
    }
    const std::string newText = editText(text, section, key, value);

    const std::size_t slash = target.rfind('/');
    const std::string dir = slash == std::string::npos ? std::string() : target.substr(0, slash + 1);
    const std::string base = slash == std::string::npos ? target : target.substr(slash + 1);
    std::string temp = dir + "." + base + ".XXXXXX";
    UniqueFd fd(mkstemp(temp.data())); // mode 0600
    if (!fd)
        return false;
    bool ok = true;
    if (exists) {
        if (fchmod(fd.get(), st.st_mode & 07777) != 0)
            ok = false;
        if (ok && (st.st_uid != geteuid() || st.st_gid != getegid()))
            (void)fchown(fd.get(), st.st_uid, st.st_gid); // works only where we may; the mode still holds
    }
    ok = ok && writeAll(fd.get(), newText);
    if (fd.close() != 0)
        ok = false;
    if (ok && rename(temp.c_str(), target.c_str()) != 0)
        ok = false;
    if (!ok) {
        unlink(temp.c_str());
        return false;
    }

    // Keep what was written; the next read confirms it against the file once.
    struct stat after;
    if (stat(path.c_str(), &after) == 0) {
        CacheEntry entry;
        entry.id = fileId(after);
        entry.file = parse(newText);
        entry.trusted = false;
        std::lock_guard<std::mutex> lock(g_cacheMutex);
        g_cache[path] = std::move(entry);
    }
    g_writeGeneration.fetch_add(1, std::memory_order_acq_rel);
    return true;
}

void clearProfileCache()
{
    std::lock_guard<std::mutex> lock(g_cacheMutex);
    g_cache.clear();
    g_writeGeneration.fetch_add(1, std::memory_order_acq_rel);
}

} // namespace zyn::platform
