/*
 * Splits one simulated fleet over forked processes, each running a Fleet for a contiguous slice of
 * the device numbers. Parent and child share two pipes: the child reports lines on one ("serving"
 * or "failed" with a reason, later "sent" with its reply count), and the parent ends it by closing
 * the other. start() forks all slices before waiting for their reports; stop() closes every
 * control pipe, collects the counts and reaps the children.
 */
#include "devsim/FleetProcesses.h"

#include "platform/FdIo.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cerrno>
#include <chrono>
#include <cstring>

namespace devsim {

namespace {

using zyn::platform::UniqueFd;

// A slice of 5,000 devices opens its sockets within seconds; this is for a loaded machine.
constexpr auto kSliceStartsWithin = std::chrono::seconds(120);

void writeLine(int fd, const std::string& text)
{
    const std::string line = text + "\n";
    zyn::platform::writeAll(fd, line.data(), line.size());
}

// One line from `fd` (without its newline) by `deadline`; "" at end of stream or time-out.
std::string readLine(int fd, std::chrono::steady_clock::time_point deadline)
{
    std::string line;
    for (char c = 0;;) {
        // Recomputed on each pass, so interruptions and empty polls never extend the deadline.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        pollfd p{fd, POLLIN, 0};
        if (left.count() <= 0 || (poll(&p, 1, static_cast<int>(left.count())) < 0 && errno != EINTR))
            return "";
        if (p.revents == 0)
            continue;
        // Read byte by byte so that nothing past the newline is consumed: a later call on the same
        // pipe finds the next line whole.
        const ssize_t n = ::read(fd, &c, 1);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0 || c == '\n')
            return line;
        line += c;
    }
}

// The child's life: serve the slice until the parent closes `control` (or dies).
[[noreturn]] void serveSlice(const FleetOptions& slice, int control, int report)
{
    int status = 1;
    {
        // Scoped so that the fleet's destructor runs before _exit, which runs none.
        Fleet fleet(slice);
        std::string error;
        if (fleet.start(&error)) {
            writeLine(report, "serving");
            char c;
            while (::read(control, &c, 1) > 0 || errno == EINTR) {}
            fleet.stop();
            writeLine(report, "sent " + std::to_string(fleet.searchRepliesSent()));
            status = 0;
        } else {
            writeLine(report, "failed " + error);
        }
    }
    _exit(status);
}

} // namespace

FleetProcesses::FleetProcesses(FleetOptions options, int devicesPerProcess)
    : m_options(std::move(options))
    , m_perProcess(std::max(1, devicesPerProcess))
{}

FleetProcesses::~FleetProcesses()
{
    stop();
}

int FleetProcesses::devicesPerProcessUnderLimit(const FleetOptions& options, int reserve)
{
    rlimit lim{};
    getrlimit(RLIMIT_NOFILE, &lim);
    // Taken from the hard limit, because Fleet::start raises the open-file limit. With a hard
    // limit of 4096, a reserve of 96 and HTTPS on, 4000 / 3 gives 1333 devices.
    const rlim_t perDevice = options.https ? 3 : 2; // the listeners of a device
    const rlim_t usable = lim.rlim_max > static_cast<rlim_t>(reserve) ? lim.rlim_max - reserve : 0;
    return static_cast<int>(std::clamp<rlim_t>(usable / perDevice, 1, 1 << 30));
}

bool FleetProcesses::start(std::string* error)
{
    // Chosen before the fork so that all slices share one password; left empty, each Fleet would
    // make its own.
    if (m_options.password.empty())
        m_options.password = randomFleetPassword();
    const int count = std::max(0, m_options.count);
    // The slices are evened out: 9 devices at 4 per process need 3 slices, which take 3 each
    // rather than 4, 4 and 1. A count of 0 forks nothing.
    const int slices = std::max(1, (count + m_perProcess - 1) / m_perProcess);
    const int perSlice = (count + slices - 1) / slices;
    for (int first = 0; first < count; first += perSlice) {
        FleetOptions slice = m_options;
        slice.firstNumber = m_options.firstNumber + first;
        slice.count = std::min(perSlice, count - first);
        int control[2], report[2];
        if (pipe2(control, O_CLOEXEC) != 0 || pipe2(report, O_CLOEXEC) != 0) {
            *error = std::string("pipe: ") + std::strerror(errno);
            stop();
            return false;
        }
        Child child{-1, UniqueFd(control[1]), UniqueFd(report[0])};
        // The parent's copies of the child's ends close with each iteration, so a child's death
        // shows up as end of stream on its report pipe.
        UniqueFd childControl(control[0]), childReport(report[1]);
        child.pid = fork();
        if (child.pid == 0) {
            m_children.clear(); // the other slices' pipes: only the parent holds them
            // Closes the inherited write end of this slice's own control pipe; while the child
            // held it, its read would never see the end of stream that tells it to stop.
            child = Child{};
            serveSlice(slice, childControl.get(), childReport.get());
        }
        if (child.pid < 0) {
            *error = std::string("fork: ") + std::strerror(errno);
            stop();
            return false;
        }
        m_children.push_back(std::move(child));
    }
    const auto deadline = std::chrono::steady_clock::now() + kSliceStartsWithin;
    for (const Child& child : m_children) {
        const std::string line = readLine(child.report.get(), deadline);
        if (line != "serving") {
            *error =
                line.empty() ? "a slice of the fleet did not start in time" : line.substr(line.find(' ') + 1);
            stop();
            return false;
        }
    }
    return true;
}

void FleetProcesses::stop()
{
    // All are told first, so the slices shut down side by side under one deadline.
    for (Child& child : m_children)
        child.control.reset();
    const auto deadline = std::chrono::steady_clock::now() + kSliceStartsWithin;
    for (Child& child : m_children) {
        // start() has already consumed "serving" from a running slice. After a failed start that
        // line may still be unread here, and such a slice is killed.
        const std::string line = readLine(child.report.get(), deadline);
        if (line.rfind("sent ", 0) == 0)
            m_repliesSent += std::stoull(line.substr(5));
        else
            kill(child.pid, SIGKILL); // it failed, or hangs: it ends now
        waitpid(child.pid, nullptr, 0);
    }
    m_children.clear();
}

int FleetProcesses::processes() const
{
    return static_cast<int>(m_children.size());
}

const FleetOptions& FleetProcesses::options() const
{
    return m_options;
}

// Grows only in stop(), so replies of running slices are not in it yet, and those of a killed
// slice never are.
uint64_t FleetProcesses::searchRepliesSent() const
{
    return m_repliesSent;
}

} // namespace devsim
