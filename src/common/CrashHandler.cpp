/*
 * Catches seven fatal signals and writes a text report before the process ends.
 * installCrashHandler does beforehand what a signal handler cannot: it resolves the folder, base
 * name and UTC offset into fixed globals, calls backtrace() once and records the earlier signal
 * actions. The handler works from those globals with stack buffers, writes the report through
 * writeMiniDump, then restores the earlier action and raises the signal again. g_installed tells
 * whether the globals are ready, and g_handling picks the one handler run that reports.
 */
#include "common/CrashHandler.h"
#include "platform/FdIo.h"

#include "platform/Environment.h"
#include "platform/FolderPath.h"
#include "platform/SignalStack.h"
#include "platform/UniqueFd.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstring>
#include <ctime>
#include <execinfo.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace zyn {

namespace {

constexpr int kSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGSYS, SIGTRAP};
constexpr int kSignalCount = sizeof kSignals / sizeof kSignals[0];
constexpr int kMaxFrames = 128;

// Prepared at install; read only by the handler afterwards.
char g_folder[PATH_MAX]; // ends with '/'
char g_base[256];
std::atomic<long> g_utcOffset{0};
// Entry i is the action kSignals[i] had before the install, so the two arrays share one order.
struct sigaction g_previous[kSignalCount];
std::atomic<bool> g_installed{false};
// Never reset, so only the first entry into the handler can write a report.
std::atomic<int> g_handling{0};

// ---- async-signal-safe text building ------------------------------------------------------

struct Buf
{
    char* p;
    size_t cap;
    size_t len = 0;
    bool overflow = false;

    // One byte is kept for the terminating zero: a `cap` of 4 holds three characters, and the rest
    // is dropped and marked in `overflow`. `cap` must be at least 1.
    void put(char c)
    {
        if (len + 1 < cap)
            p[len++] = c;
        else
            overflow = true;
        p[len] = '\0';
    }
    void put(const char* s)
    {
        while (s && *s)
            put(*s++);
    }
    // Digits are found lowest first and put out in reverse. 7 with width 3 gives "007"; a number
    // longer than the width is not cut.
    void dec(unsigned long long v, int width = 0)
    {
        char tmp[24];
        int n = 0;
        do {
            tmp[n++] = static_cast<char>('0' + v % 10);
            v /= 10;
        } while (v);
        for (int i = n; i < width; ++i)
            put('0');
        while (n)
            put(tmp[--n]);
    }
    void sdec(long long v)
    {
        if (v < 0) {
            put('-');
            // Adding 1 before the negation keeps the smallest long long from overflowing; -5 goes
            // through 4 to 5.
            dec(static_cast<unsigned long long>(-(v + 1)) + 1);
        } else {
            dec(static_cast<unsigned long long>(v));
        }
    }
    void hex(uintptr_t v)
    {
        put("0x");
        for (int shift = static_cast<int>(sizeof v * 8) - 4; shift >= 0; shift -= 4)
            put("0123456789abcdef"[(v >> shift) & 15]);
    }
};

// A crash report has no one to tell of a failed write: what can be written is.
void writeBestEffort(int fd, const char* data, size_t len)
{
    (void)platform::writeAll(fd, data, len);
}

const char* signalName(int sig)
{
    switch (sig) {
    case SIGSEGV: return "SIGSEGV";
    case SIGBUS: return "SIGBUS";
    case SIGFPE: return "SIGFPE";
    case SIGILL: return "SIGILL";
    case SIGABRT: return "SIGABRT";
    case SIGSYS: return "SIGSYS";
    case SIGTRAP: return "SIGTRAP";
    default: return "signal";
    }
}

// True when /proc/self/status names a tracer (a debugger is attached).
bool debuggerAttached()
{
    const zyn::platform::UniqueFd owner(::open("/proc/self/status", O_RDONLY | O_CLOEXEC));
    const int fd = owner.get();
    if (fd < 0)
        return false;
    char buf[4096];
    size_t len = 0;
    for (;;) {
        const ssize_t n = ::read(fd, buf + len, sizeof buf - 1 - len);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        len += static_cast<size_t>(n);
        if (len == sizeof buf - 1)
            break;
    }
    buf[len] = '\0';
    const char* p = std::strstr(buf, "TracerPid:");
    if (!p)
        return false;
    p += 10;
    while (*p == ' ' || *p == '\t')
        ++p;
    // The field is 0 without a tracer, and a process id has no leading zero, so the first digit
    // decides.
    return *p >= '1' && *p <= '9';
}

// Creates the prepared folder and its missing parents with mkdir only.
bool makeFolder()
{
    char path[PATH_MAX];
    const size_t len = std::strlen(g_folder);
    if (len == 0 || len >= sizeof path)
        return false;
    // Starts at 1 to skip a leading "/". For "/a/b/" the calls are "/a", "/a/b" and "/a/b/"; a
    // folder that exists counts as success.
    for (size_t i = 1; i <= len; ++i) {
        if (g_folder[i] == '/' || g_folder[i] == '\0') {
            std::memcpy(path, g_folder, i);
            path[i] = '\0';
            if (::mkdir(path, 0700) != 0 && errno != EEXIST)
                return false;
        }
    }
    return true;
}

void copyFile(int out, const char* path)
{
    const zyn::platform::UniqueFd owner(::open(path, O_RDONLY | O_CLOEXEC));
    const int fd = owner.get();
    if (fd < 0)
        return;
    char buf[4096];
    for (;;) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        writeBestEffort(out, buf, static_cast<size_t>(n));
    }
}

void copyText(char* dst, size_t cap, const std::string& src)
{
    const size_t n = src.size() < cap - 1 ? src.size() : cap - 1;
    std::memcpy(dst, src.data(), n);
    dst[n] = '\0';
}

// Hands the signal back to what was installed before us (the system's default when that was
// "ignore"), so the process dies as it would have without the report.
void passOn(int sig)
{
    for (int i = 0; i < kSignalCount; ++i) {
        if (kSignals[i] != sig)
            continue;
        struct sigaction previous = g_previous[i];
        // sa_handler may share storage with sa_sigaction, so it is compared only when SA_SIGINFO
        // is unset. Left ignored, the raised signal would be dropped and could not end the
        // process.
        if (!(previous.sa_flags & SA_SIGINFO) && previous.sa_handler == SIG_IGN)
            previous.sa_handler = SIG_DFL;
        ::sigaction(sig, &previous, nullptr);
        break;
    }
    // Blocked while this handler runs: delivered on return, after the faulting instruction (if
    // any) has failed again under the restored action.
    ::raise(sig);
}

} // namespace

CrashTime crashTimeFromUnixMs(int64_t unixMs, long utcOffsetSeconds)
{
    int64_t ms = unixMs + static_cast<int64_t>(utcOffsetSeconds) * 1000;
    // Rounds down below zero too, where plain division rounds towards zero: -1 ms becomes second
    // -1 with 999 ms, which ends up as 1969-12-31 23:59:59.999.
    int64_t secs = ms >= 0 ? ms / 1000 : -((-ms + 999) / 1000);
    const int millis = static_cast<int>(ms - secs * 1000);
    int64_t days = secs >= 0 ? secs / 86400 : -((-secs + 86399) / 86400);
    int64_t rem = secs - days * 86400;

    // Civil date from days since 1970-01-01 (proleptic Gregorian calendar).
    days += 719468;
    // Years start on 1 March here, which puts the leap day last. 719468 is the days from
    // 0000-03-01 to 1970-01-01, and an era is 400 years or 146097 days. 1970-01-01 gives era 4,
    // doe 135080, yoe 369 and doy 306.
    const int64_t era = (days >= 0 ? days : days - 146096) / 146097;
    const int64_t doe = days - era * 146097;
    const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const int64_t mp = (5 * doy + 2) / 153;
    const int64_t d = doy - (153 * mp + 2) / 5 + 1;
    // mp is 0 for March, so 10 and 11 are January and February of the next calendar year: doy 306
    // gives mp 10, month 1 and year 369 + 1600 + 1 = 1970.
    const int64_t m = mp < 10 ? mp + 3 : mp - 9;
    const int64_t y = yoe + era * 400 + (m <= 2 ? 1 : 0);

    CrashTime t{};
    t.year = static_cast<int>(y);
    t.month = static_cast<int>(m);
    t.day = static_cast<int>(d);
    t.hour = static_cast<int>(rem / 3600);
    t.minute = static_cast<int>(rem % 3600 / 60);
    t.second = static_cast<int>(rem % 60);
    t.millisecond = millis;
    return t;
}

// Base "app" and process 42 at 2024-03-05 07:08:09.045 give "app.42.20240305070809.045.dmp". A
// name that does not fit is emptied rather than cut.
size_t formatCrashFileName(char* out, size_t capacity, const char* baseName, long pid, const CrashTime& t)
{
    if (!out || capacity == 0)
        return 0;
    Buf b{out, capacity};
    out[0] = '\0';
    b.put(baseName);
    b.put('.');
    b.sdec(pid);
    b.put('.');
    b.dec(static_cast<unsigned>(t.year), 4);
    b.dec(static_cast<unsigned>(t.month), 2);
    b.dec(static_cast<unsigned>(t.day), 2);
    b.dec(static_cast<unsigned>(t.hour), 2);
    b.dec(static_cast<unsigned>(t.minute), 2);
    b.dec(static_cast<unsigned>(t.second), 2);
    b.put('.');
    b.dec(static_cast<unsigned>(t.millisecond), 3);
    b.put(".dmp");
    if (b.overflow) {
        out[0] = '\0';
        return 0;
    }
    return b.len;
}

bool writeMiniDump(const siginfo_t* info)
{
    if (!g_installed.load())
        return false;
    if (!makeFolder())
        return false;

    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    const int64_t unixMs = static_cast<int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
    const CrashTime t = crashTimeFromUnixMs(unixMs, g_utcOffset.load());

    char path[PATH_MAX];
    const size_t folderLen = std::strlen(g_folder);
    if (folderLen >= sizeof path)
        return false;
    // The terminating zero is not copied: the file name is written straight after the folder and
    // ends the path itself.
    std::memcpy(path, g_folder, folderLen);
    if (formatCrashFileName(path + folderLen, sizeof path - folderLen, g_base, static_cast<long>(::getpid()),
                            t)
        == 0)
        return false;

    zyn::platform::UniqueFd owner(::open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
    const int fd = owner.get();
    if (fd < 0)
        return false;

    char text[1024];
    Buf b{text, sizeof text};
    b.put("crash report\n");
    if (info) {
        b.put("signal: ");
        b.sdec(info->si_signo);
        b.put(" (");
        b.put(signalName(info->si_signo));
        b.put("), code: ");
        b.sdec(info->si_code);
        b.put("\naddress: ");
        b.hex(reinterpret_cast<uintptr_t>(info->si_addr));
        b.put('\n');
    } else {
        b.put("signal: none\n");
    }
    b.put("process: ");
    b.sdec(::getpid());
    b.put(", thread: ");
    b.sdec(static_cast<long long>(::syscall(SYS_gettid)));
    b.put("\ntime: ");
    b.dec(static_cast<unsigned>(t.year), 4);
    b.put('-');
    b.dec(static_cast<unsigned>(t.month), 2);
    b.put('-');
    b.dec(static_cast<unsigned>(t.day), 2);
    b.put(' ');
    b.dec(static_cast<unsigned>(t.hour), 2);
    b.put(':');
    b.dec(static_cast<unsigned>(t.minute), 2);
    b.put(':');
    b.dec(static_cast<unsigned>(t.second), 2);
    b.put('.');
    b.dec(static_cast<unsigned>(t.millisecond), 3);
    b.put(" (local)\nbacktrace:\n");
    // Written before the backtrace, so these lines are in the file even if walking a damaged stack
    // faults.
    writeBestEffort(fd, text, b.len);

    void* frames[kMaxFrames];
    // The symbols go straight to the descriptor because backtrace_symbols would allocate, which
    // can hang when the crash came from inside the allocator.
    const int count = ::backtrace(frames, kMaxFrames);
    ::backtrace_symbols_fd(frames, count, fd);

    static const char mapsTitle[] = "memory map:\n";
    writeBestEffort(fd, mapsTitle, sizeof mapsTitle - 1);
    copyFile(fd, "/proc/self/maps");
    ::fsync(fd);
    return owner.close() == 0;
}

void unhandledExceptionFilter(int sig, siginfo_t* info, void* /*context*/)
{
    const int savedErrno = errno;
    // fetch_add returns the old count, so the first arrival sees 0 and may report; later ones wait
    // 100 times 100 ms, about 10 seconds. With a debugger attached the signal is passed on without
    // a report.
    if (g_handling.fetch_add(1) != 0) {
        // Another thread is writing its report; it ends the process. Wait for that, but not
        // forever.
        for (int i = 0; i < 100; ++i) {
            timespec pause{0, 100 * 1000 * 1000};
            ::nanosleep(&pause, nullptr);
        }
    } else if (!debuggerAttached()) {
        writeMiniDump(info);
    }
    passOn(sig);
    // The calls above can change errno, and the interrupted code must find its own value if it
    // continues.
    errno = savedErrno;
}

bool installCrashHandler(const std::string& baseName, const std::string& folder)
{
    std::string dir;
    if (!folder.empty()) {
        dir = platform::expandFolderPath(folder);
    } else {
        // "/opt/app/tool" gives "/opt/app/". Without a "/" the position npos + 1 wraps to 0, the
        // text is empty and "./" is used.
        const std::string exe = platform::executablePath();
        dir = exe.substr(0, exe.find_last_of('/') + 1);
    }
    if (dir.empty())
        dir = "./";
    if (dir.back() != '/')
        dir += '/';
    const std::string base = baseName.empty() ? platform::executableNameToFirstDot() : baseName;

    // Not while a handler may be reading them.
    for (int i = 0; g_installed.load() && i < kSignalCount; ++i)
        ::sigaction(kSignals[i], &g_previous[i], nullptr);
    // The loop above has put the earlier actions back, so a second install does not record this
    // handler as its own predecessor. With the flag down, writeMiniDump returns before it reads
    // the buffers.
    g_installed.store(false);

    copyText(g_folder, sizeof g_folder, dir);
    copyText(g_base, sizeof g_base, base.empty() ? std::string("crash") : base);

    // localtime_r is not async-signal-safe, so the offset is taken now, for example 3600 for one
    // hour east of UTC. If the call fails, the stored value stays.
    const time_t now = ::time(nullptr);
    tm local{};
    if (::localtime_r(&now, &local))
        g_utcOffset.store(local.tm_gmtoff);

    // The first backtrace() loads the unwinder, which allocates: do it here, not in the handler.
    void* frames[4];
    ::backtrace(frames, 4);

    // A stack overflow leaves the handler no room on the normal stack; SA_ONSTACK below moves it
    // to the alternate one. Such a stack belongs to a single thread.
    platform::ensureAltSignalStack();

    struct sigaction action
    {};
    action.sa_sigaction = &unhandledExceptionFilter;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    for (int i = 0; i < kSignalCount; ++i)
        ::sigaction(kSignals[i], &action, &g_previous[i]);
    g_installed.store(true);
    return true;
}

// The folder is created only when a report is written, so the path returned may not exist yet.
std::string crashReportFolder()
{
    return g_installed.load() ? std::string(g_folder) : std::string();
}

// Gives the name in use, cut to 255 bytes, or "crash" when neither the caller nor the executable
// supplied one.
std::string crashReportBaseName()
{
    return g_installed.load() ? std::string(g_base) : std::string();
}

} // namespace zyn
