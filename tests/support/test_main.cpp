#include "Netns.h"
#include "Sanitizers.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <set>
#include <string>
#include <string_view>

#include <dlfcn.h>
#include <fcntl.h>
#include <pthread.h>
#include <sys/resource.h>
#include <unistd.h>

namespace {

// Threads this program started (counted outside the sanitizers only, which wrap pthread_create
// themselves). A test file listed as one-threaded in its folder's CMakeLists.txt is left out of
// the ThreadSanitizer pass; the count keeps that list true.
std::atomic<int> g_threadsStarted{0};

// Under ZYN_TEST_ONE_THREAD=1 a run that started a thread fails, naming the list to mend.
int checkOneThread(int result)
{
    const char* const oneThread = std::getenv("ZYN_TEST_ONE_THREAD");
    if (oneThread == nullptr || std::string_view(oneThread) != "1")
        return result;
    const int started = g_threadsStarted.load();
    if (started == 0)
        return result;
    std::fprintf(stderr,
                 "This test file is listed under ONE_THREAD in its folder's CMakeLists.txt but "
                 "started %d thread(s): take it out of that list so that ThreadSanitizer checks it.\n",
                 started);
    return 1;
}

// The usage of the children waited for before main: CTest's launcher may have run one (a check
// that namespaces work) before it became this program, and exec keeps that usage.
rusage g_childrenAtStart{};

// Whether this program started a process (the tool, devsim, a shell): one that was waited for
// added its page faults to the children's usage (every process faults at least at its start), one
// still running or unreaped is listed under /proc. Where either cannot be read, a process is
// assumed.
bool startedAProcess()
{
    rusage children{};
    if (::getrusage(RUSAGE_CHILDREN, &children) != 0 || children.ru_minflt != g_childrenAtStart.ru_minflt
        || children.ru_majflt != g_childrenAtStart.ru_majflt)
        return true;
    const std::string pid = std::to_string(::getpid());
    std::ifstream list("/proc/" + pid + "/task/" + pid + "/children");
    std::string child;
    return !list.is_open() || static_cast<bool>(list >> child);
}

// The full names of the cases this run ran and did not skip, a line each ("Suite.Case", as CTest
// names them). A run that only lists the cases ran none.
std::string casesRun()
{
    std::string lines;
    const auto* const unit = ::testing::UnitTest::GetInstance();
    for (int s = 0; s < unit->total_test_suite_count(); ++s) {
        const auto* const suite = unit->GetTestSuite(s);
        for (int t = 0; t < suite->total_test_count(); ++t) {
            const auto* const info = suite->GetTestInfo(t);
            const auto* const result = info->result();
            if (info->should_run() && result->start_timestamp() != 0 && !result->Skipped())
                lines.append(suite->name()).append(".").append(info->name()).append("\n");
        }
    }
    return lines;
}

// The source files of the cases this run started, skipped or not: each file's name without its
// folder and extension, a line each, each once ("FileChooser_test").
std::string filesRun()
{
    std::set<std::string> names;
    const auto* const unit = ::testing::UnitTest::GetInstance();
    for (int s = 0; s < unit->total_test_suite_count(); ++s) {
        const auto* const suite = unit->GetTestSuite(s);
        for (int t = 0; t < suite->total_test_count(); ++t) {
            const auto* const info = suite->GetTestInfo(t);
            if (!info->should_run() || info->result()->start_timestamp() == 0)
                continue;
            const std::string_view path(info->file());
            const std::string_view file = path.substr(path.find_last_of("/\\") + 1);
            names.emplace(file.substr(0, file.rfind('.')));
        }
    }
    std::string lines;
    for (const std::string& name : names)
        lines.append(name).append("\n");
    return lines;
}

// Adds `lines` to "<folder>/<program><suffix>" in one write to the end: cases of one program run
// at once in several processes.
void appendToRecord(const char* folder, const char* program, const char* suffix, const std::string& lines)
{
    const std::string name(program);
    const std::string path = std::string(folder) + "/" + name.substr(name.rfind('/') + 1) + suffix;
    const int file = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (file < 0)
        return;
    if (::write(file, lines.data(), lines.size()) != static_cast<ssize_t>(lines.size()))
        std::fprintf(stderr, "Could not record this run in %s\n", path.c_str());
    ::close(file);
}

// A run that mostly waited: at least this long, and busy (this process and the children it
// waited for) for at most a tenth of it.
constexpr double kWaitingRunSeconds = 2.0;
constexpr double kWaitingRunBusyShare = 0.1;

double busySeconds(int who)
{
    rusage usage{};
    if (::getrusage(who, &usage) != 0)
        return 0;
    const auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

bool mostlyWaited(std::chrono::steady_clock::time_point start)
{
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const double busy = busySeconds(RUSAGE_SELF) + busySeconds(RUSAGE_CHILDREN);
    return wall >= kWaitingRunSeconds && busy <= kWaitingRunBusyShare * wall;
}

// Where ZYN_TEST_THREAD_RECORD names a folder (scripts/test sets it for the default pass), a
// passing run adds the cases it ran to two records that the ThreadSanitizer pass then reads:
// - "<folder>/<program>.txt" when it started no thread and no process: that pass leaves those
//   cases out (in one thread it has nothing to check, while a child process is the tool or devsim,
//   whose threads it does check);
// - "<folder>/<program>.waits.txt" when it mostly waited (on a time-out, a device, a reboot): that
//   pass runs those cases beside the others instead of in their turn, as they leave the processor
//   to them.
void recordRun(int result, const char* program, std::chrono::steady_clock::time_point start)
{
    const char* const folder = std::getenv("ZYN_TEST_THREAD_RECORD");
    if (zyn::test::kUnderSanitizer || result != 0 || folder == nullptr || *folder == '\0')
        return;
    const std::string lines = casesRun();
    if (lines.empty())
        return;
    if (g_threadsStarted.load() == 0 && !startedAProcess())
        appendToRecord(folder, program, ".txt", lines);
    if (mostlyWaited(start))
        appendToRecord(folder, program, ".waits.txt", lines);
}

// Where ZYN_TEST_FILE_RECORD names a folder (scripts/test sets it for the AddressSanitizer pass),
// every run, under a sanitizer too and whatever its result, adds the files of the cases it
// started to "<folder>/<program>.files.txt": the pass fails when a file listed for it started no
// case, which would otherwise go unseen.
void recordFiles(const char* program)
{
    const char* const folder = std::getenv("ZYN_TEST_FILE_RECORD");
    if (folder == nullptr || *folder == '\0')
        return;
    const std::string lines = filesRun();
    if (!lines.empty())
        appendToRecord(folder, program, ".files.txt", lines);
}

} // namespace

#if !ZYN_TEST_UNDER_SANITIZER
// The program's own pthread_create: every thread of the process (std::thread, QThread, a library's
// worker) starts here, is counted, and is then started by the C library's.
extern "C" int pthread_create(pthread_t* thread, const pthread_attr_t* attributes, void* (*start)(void*),
                              void* argument)
{
    using Create = int (*)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);
    static const auto next = reinterpret_cast<Create>(dlsym(RTLD_NEXT, "pthread_create"));
    g_threadsStarted.fetch_add(1);
    return next(thread, attributes, start, argument);
}
#endif

int main(int argc, char** argv)
{
    const auto start = std::chrono::steady_clock::now();
    ::getrusage(RUSAGE_CHILDREN, &g_childrenAtStart);
    // A peer closing a socket mid-write must not end the test process.
    std::signal(SIGPIPE, SIG_IGN);
    // Started inside a private network namespace (by CTest's launcher, or by a case re-running
    // itself): every case of the run finds `lo` up, not only those that ask for the namespace.
    if (zyn::test::insidePrivateNetns() && !zyn::test::bringLoopbackUp())
        std::fprintf(stderr, "cannot bring lo up in the private network namespace\n");
    ::testing::InitGoogleTest(&argc, argv);
    const int result = checkOneThread(RUN_ALL_TESTS());
    recordRun(result, argv[0], start);
    recordFiles(argv[0]);
    return result;
}
