#pragma once

#include <csignal>
#include <cstddef>
#include <cstdint>
#include <string>

namespace zyn {

// Installs fatal-signal handlers (SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGSYS, SIGTRAP) that
// write a crash report and then let the process die as it would have. The folder may hold
// environment references ("%LOCALAPPDATA%\Tool Dump\"); empty means the executable's folder. An
// empty base name means the executable's file name up to its first '.'. Everything the handler
// needs is prepared here. Returns true.
bool installCrashHandler(const std::string& baseName, const std::string& folder);

// The handler itself (runs on the faulting thread, on its alternate stack when it has one).
void unhandledExceptionFilter(int sig, siginfo_t* info, void* context);

// Writes one crash report "<base>.<pid>.<yyyymmddhhmmss>.<mmm>.dmp" into the prepared folder:
// the signal, its code and address when `info` is given, the backtrace and the memory map.
// Async-signal-safe. False when the folder or the file cannot be made.
bool writeMiniDump(const siginfo_t* info);

// Local calendar time as the report name uses it.
struct CrashTime
{
    int year, month, day, hour, minute, second, millisecond;
};

// The calendar time of `unixMs` milliseconds shifted by `utcOffsetSeconds` (by hand, no libc).
CrashTime crashTimeFromUnixMs(int64_t unixMs, long utcOffsetSeconds);

// "%s.%d.%04d%02d%02d%02d%02d%02d.%03d.dmp", formatted by hand; returns the length written
// (without the terminating zero), or 0 when it does not fit.
size_t formatCrashFileName(char* out, size_t capacity, const char* baseName, long pid, const CrashTime& t);

// The folder and base name prepared by installCrashHandler (empty before it).
std::string crashReportFolder();
std::string crashReportBaseName();

} // namespace zyn
