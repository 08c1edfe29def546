// The tool as a user drives it: `scripts/run --demo` under the X server that xvfb-run started (a
// 1280 x 1024 screen) with a window manager (openbox) running in it, as on a user's desktop, in a
// private network namespace, with real pointer and key events sent through that server (xdotool)
// and what the window shows read back from the server's screen. Events sent straight to a widget
// (QTest) never meet the window system's modal blocking, input grabs, activation or focus; these
// do, so a window that no longer takes a user's clicks or keys fails here.
//
// One table of steps, run in order on one window. Every step waits for what it must show, then a
// probe: a click on one of the configuration tabs, which must show that tab.
//
// Where the window's parts are: the first start shows the window maximised, so on this screen
// they sit at fixed places (kAt below, read off its screenshots at that size). The demo's fleet is
// known (scripts/run): sorted by address, highest first, rows 2 and 5 are activated cameras, and
// rows 5 and 9 activated cameras of one firmware (the configuration pages load only from ticked
// cameras alike), row 10 a recorder.
//
// A double click on a row opens the device's web page through the browser the environment names
// (BROWSER): here a script that notes the address it is given, so a step can tell which device a
// row holds and read the page the device serves.
//
// Which devices the tool reaches is read off the namespace's loopback: a packet socket there
// notes each TCP connection the tool opens to a device and what each packet with bytes for one
// begins with, with the kernel's time of it.
//
// Its files are kept in <build>/tests/app/user-paths: the screen after each step, scripts/run's
// output, the fleet's log and the tool's log; a failure names them, a pass removes them.
//
// Usage (CTest): in-private-netns xvfb-run -a -s "-screen 0 1280x1024x24" app_user_paths

#include "../../support/Eventually.h"
#include "../../support/SourceDir.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QProcess>
#include <QRect>
#include <QScreen>
#include <QThread>
#include <QUrl>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <linux/filter.h>
#include <linux/if_packet.h>
#include <net/ethernet.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

namespace {

using namespace std::chrono_literals;

// Places in the maximised window, in pixels from its top-left corner.
namespace kAt {
constexpr QPoint helpButton{1160, 25};
constexpr QPoint aboutItem{1182, 64}; // in the Help menu, below the button
constexpr QPoint closeButton{1262, 25};
constexpr QPoint addressHeader{440, 105}; // the "IP address" column's title
constexpr QPoint refresh{30, 731}; // the left part of the Refresh button, under the rows
constexpr QPoint tourClicks[] = {{900, 950}, {1100, 950}}; // blank space of the page under the tour
constexpr QPoint titleBar{5, 5};
constexpr QPoint rest{640, 25}; // the title, where the pointer waits between clicks (no tool tip)
constexpr int firstRowY = 138; // the centre of row 0; rows are 31 pixels apart
constexpr int rowStep = 31;
constexpr int tickX = 13;
constexpr int nameX = 150;
constexpr int statusX = 797;
constexpr QRect video{945, 65, 318, 205}; // the side panel's preview
constexpr QRect dialogTitle{440, 372, 48, 8}; // the left of the title band of a dialog centred on the window
constexpr QPoint credentialsPassword{648, 487};
constexpr QPoint credentialsCancel{774, 559};
constexpr QPoint applyTimeZone{314, 997};
constexpr QRect networkStartIp{128, 854, 200, 28}; // the network page's fields
constexpr QRect networkMask{128, 895, 200, 28};
constexpr int octetX[] = {153, 203, 253, 302}; // the centres of an address field's octets, from its left
constexpr QPoint onlineDevices{62, 70}; // the two pages' navigation buttons
constexpr QPoint manualDevices{220, 70};
constexpr QPoint addManually{389, 731}; // under the manual page's rows
constexpr QPoint rangeDialogTitle{440, 384}; // the manual search dialog's title band (centred on the window)
constexpr QPoint rangeEndLastOctet{780, 483};
constexpr QPoint rangePortEnd{690, 514}; // right of the port field's text
constexpr int ipX = 330; // the address column, on both pages
constexpr QPoint sidePanelSwitch{911, 70}; // right of the row tools, with the side panel shown
constexpr QPoint sidePanelSwitchHidden{1260, 70}; // the same button with the side panel hidden
constexpr int highlightX = 30; // an empty stretch of a row's check cell, right of the box
constexpr int domeRow = 11; // the dome camera at 127.0.0.158, in the rows sorted by address
constexpr QRect chosenCount{825, 722, 100, 18}; // "Selected:" and the ticked rows' count, under the rows
constexpr QRect settingsFolders{220, 794, 505, 134}; // the settings page's three folder fields
constexpr QRect exportConfiguration{1110, 848, 160, 26}; // the settings page's Export configuration
constexpr QPoint selectExportFolder{1043, 861}; // the button left of it
} // namespace kAt

int rowY(int row)
{
    return kAt::firstRowY + kAt::rowStep * row;
}

// The demo's fleet: device i (from 0) at 127.0.0.150 + i.
constexpr int kFleetSize = 20;
QString deviceAddress(int device)
{
    return QStringLiteral("127.0.0.%1").arg(150 + device);
}

// The realtime clock in nanoseconds, the clock of the kernel's packet times.
int64_t realtimeNs()
{
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    return int64_t{now.tv_sec} * 1'000'000'000 + now.tv_nsec;
}

// What a TCP packet to a device carries, by its first bytes: on the data port, framed commands
// ("1111" and a little-endian length, then the command's code; length 0 is a keep-alive); on the
// RTSP port, a request line or interleaved data ("$"). `opens` is false only for what ends or
// keeps up what runs already: a keep-alive, the live stream's stop (0x202), a TEARDOWN and
// interleaved data.
struct Carried
{
    std::string what;
    bool opens = true;
};

Carried carried(const unsigned char* bytes, int size)
{
    const auto word = [&](int at) {
        return uint32_t{bytes[at]} | uint32_t{bytes[at + 1]} << 8 | uint32_t{bytes[at + 2]} << 16
               | uint32_t{bytes[at + 3]} << 24;
    };
    if (size >= 8 && std::memcmp(bytes, "1111", 4) == 0) {
        if (word(4) == 0)
            return {"keep-alive", false};
        if (size < 12)
            return {"a command", true};
        char code[32];
        std::snprintf(code, sizeof code, "command 0x%x", word(8));
        return {code, word(8) != 0x202};
    }
    if (bytes[0] == '$')
        return {"interleaved data", false};
    const std::string text(reinterpret_cast<const char*>(bytes), static_cast<size_t>(size));
    const std::string method = text.substr(0, text.find(' '));
    if (method.size() < text.size() && !method.empty()
        && std::all_of(method.begin(), method.end(), [](char c) { return c >= 'A' && c <= 'Z'; }))
        return {method, method != "TEARDOWN"};
    return {std::to_string(size) + " bytes", true};
}

// What the tool sends the fleet, as the namespace's loopback carries it: each TCP connection opened
// to a device of the fleet (its first SYN) and each TCP packet with bytes for one, with the time
// the kernel gave it. A packet socket on `lo` whose filter passes only TCP to the fleet's
// addresses (so the pictures the devices send never fill its buffer), and only the first bytes of
// each; each packet crosses `lo` once, seen going out and coming in, and only the second sight
// counts.
class FleetTraffic
{
public:
    struct Packet
    {
        int64_t atNs = 0;
        int device = -1;
        uint16_t port = 0;
        Carried carried; // a SYN: "connection"
    };

    // Empty when the socket could not open, else the reason.
    std::string start()
    {
        m_socket = ::socket(AF_PACKET, SOCK_DGRAM | SOCK_CLOEXEC, htons(ETH_P_IP));
        if (m_socket < 0)
            return std::string("packet socket: ") + std::strerror(errno);
        const uint32_t first = ntohl(inet_addr(deviceAddress(0).toLatin1().constData()));
        const uint32_t last = first + kFleetSize - 1;
        sock_filter code[] = {
            BPF_STMT(BPF_LD | BPF_B | BPF_ABS, 9), // the IP protocol
            BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, IPPROTO_TCP, 0, 4),
            BPF_STMT(BPF_LD | BPF_W | BPF_ABS, 16), // the destination address
            BPF_JUMP(BPF_JMP | BPF_JGE | BPF_K, first, 0, 2),
            BPF_JUMP(BPF_JMP | BPF_JGT | BPF_K, last, 1, 0),
            BPF_STMT(BPF_RET | BPF_K, 128), // the headers are enough
            BPF_STMT(BPF_RET | BPF_K, 0),
        };
        const sock_fprog program{static_cast<unsigned short>(std::size(code)), code};
        const int on = 1;
        sockaddr_ll at{};
        at.sll_family = AF_PACKET;
        at.sll_protocol = htons(ETH_P_IP);
        at.sll_ifindex = static_cast<int>(if_nametoindex("lo"));
        if (setsockopt(m_socket, SOL_SOCKET, SO_ATTACH_FILTER, &program, sizeof program) != 0
            || setsockopt(m_socket, SOL_SOCKET, SO_TIMESTAMPNS, &on, sizeof on) != 0
            || ::bind(m_socket, reinterpret_cast<sockaddr*>(&at), sizeof at) != 0)
            return std::string("packet socket on lo: ") + std::strerror(errno);
        m_reader = std::thread([this] { read(); });
        return {};
    }

    ~FleetTraffic()
    {
        m_stop = true;
        if (m_reader.joinable())
            m_reader.join();
        if (m_socket >= 0)
            ::close(m_socket);
    }

    // The packets to `devices` from `sinceNs` on that open something: a connection, a login, a
    // stream (all of them when `closings` too).
    std::vector<Packet> opening(const std::vector<int>& devices, int64_t sinceNs, bool closings = false) const
    {
        std::vector<Packet> found;
        std::lock_guard<std::mutex> lock(m_mutex);
        for (const Packet& p : m_packets)
            if (p.atNs >= sinceNs && (p.carried.opens || closings)
                && std::find(devices.begin(), devices.end(), p.device) != devices.end())
                found.push_back(p);
        return found;
    }

private:
    void read()
    {
        while (!m_stop) {
            pollfd ready{m_socket, POLLIN, 0};
            if (::poll(&ready, 1, 100) <= 0)
                continue;
            unsigned char data[128];
            alignas(cmsghdr) char control[CMSG_SPACE(sizeof(timespec))];
            sockaddr_ll from{};
            iovec part{data, sizeof data};
            msghdr message{};
            message.msg_name = &from;
            message.msg_namelen = sizeof from;
            message.msg_iov = &part;
            message.msg_iovlen = 1;
            message.msg_control = control;
            message.msg_controllen = sizeof control;
            const ssize_t n = ::recvmsg(m_socket, &message, 0);
            if (n < 40 || from.sll_pkttype == PACKET_OUTGOING)
                continue;
            int64_t at = realtimeNs();
            for (cmsghdr* c = CMSG_FIRSTHDR(&message); c; c = CMSG_NXTHDR(&message, c))
                if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_TIMESTAMPNS) {
                    timespec stamp{};
                    std::memcpy(&stamp, CMSG_DATA(c), sizeof stamp);
                    at = int64_t{stamp.tv_sec} * 1'000'000'000 + stamp.tv_nsec;
                }
            const int ipLength = (data[0] & 0x0f) * 4;
            if (n < ipLength + 14)
                continue;
            const unsigned char* tcp = data + ipLength;
            const int total = (data[2] << 8) | data[3];
            const int tcpLength = (tcp[12] >> 4) * 4;
            const int payload = ipLength + tcpLength;
            const int captured = std::min(static_cast<int>(n), total) - payload;
            Packet p;
            p.atNs = at;
            p.device = data[19] - 150;
            p.port = static_cast<uint16_t>((tcp[2] << 8) | tcp[3]);
            if ((tcp[13] & 0x12) == 0x02) // SYN without ACK
                p.carried = {"connection", true};
            else if (captured > 0)
                p.carried = carried(data + payload, captured);
            else
                continue;
            std::lock_guard<std::mutex> lock(m_mutex);
            m_packets.push_back(p);
        }
    }

    int m_socket = -1;
    std::atomic<bool> m_stop{false};
    std::thread m_reader;
    mutable std::mutex m_mutex;
    std::vector<Packet> m_packets;
};

std::string described(const std::vector<FleetTraffic::Packet>& packets, int64_t sinceNs)
{
    std::string out;
    for (const FleetTraffic::Packet& p : packets)
        out += "\n  " + deviceAddress(p.device).toStdString() + ":" + std::to_string(p.port) + " "
               + p.carried.what + " " + std::to_string((p.atNs - sinceNs) / 1'000'000)
               + " ms after the last key";
    return out;
}

// Colour classes of the window's skin and of the demo's test pattern.
bool titleBlue(QRgb c)
{
    return qRed(c) < 30 && qGreen(c) > 50 && qGreen(c) < 80 && qBlue(c) > 170;
}
bool dark(QRgb c)
{
    return qRed(c) + qGreen(c) + qBlue(c) < 360;
}
bool red(QRgb c)
{
    return qRed(c) > 200 && qGreen(c) < 150 && qBlue(c) < 150;
}
bool pureRed(QRgb c)
{
    return qRed(c) > 200 && qGreen(c) < 60 && qBlue(c) < 60;
}
bool pureGreen(QRgb c)
{
    return qRed(c) < 60 && qGreen(c) > 200 && qBlue(c) < 60;
}
bool pureBlue(QRgb c)
{
    return qRed(c) < 60 && qGreen(c) < 60 && qBlue(c) > 200;
}
bool yellow(QRgb c)
{
    return qRed(c) > 200 && qGreen(c) > 200 && qBlue(c) < 60;
}
bool successGreen(QRgb c) // the status column's success mark
{
    return qRed(c) < 90 && qGreen(c) > 130 && qBlue(c) < 110;
}
bool rowHighlight(QRgb c) // the current row's background
{
    return qRed(c) < 60 && qGreen(c) < 100 && qBlue(c) > 150;
}
bool buttonGrey(QRgb c)
{
    return qAbs(qRed(c) - 158) < 12 && qAbs(qGreen(c) - 167) < 12 && qAbs(qBlue(c) - 180) < 12;
}
bool buttonHoverGrey(QRgb c) // a button under the pointer
{
    return qAbs(qRed(c) - 133) < 8 && qAbs(qGreen(c) - 143) < 8 && qAbs(qBlue(c) - 158) < 8;
}
bool focusFrameDot(QRgb c) // the dotted frame of the button with the keyboard focus, on its grey
{
    return qAbs(qRed(c) - 98) < 12 && qAbs(qGreen(c) - 88) < 12 && qAbs(qBlue(c) - 75) < 12;
}

int count(const QImage& shot, const QRect& area, bool (*kind)(QRgb))
{
    int n = 0;
    const QRect inside = area.intersected(shot.rect());
    for (int y = inside.top(); y <= inside.bottom(); ++y)
        for (int x = inside.left(); x <= inside.right(); ++x)
            n += kind(shot.pixel(x, y)) ? 1 : 0;
    return n;
}

bool sameArea(const QImage& a, const QImage& b, const QRect& area)
{
    return a.copy(area) == b.copy(area);
}

// What the window shows, each read from one screenshot.
bool tourGone(const QImage& s)
{
    return titleBlue(s.pixel(kAt::titleBar));
}
bool dialogShown(const QImage& s)
{
    return count(s, kAt::dialogTitle, titleBlue)
           > kAt::dialogTitle.width() * kAt::dialogTitle.height() * 9 / 10;
}
bool patternShown(const QImage& s)
{
    const int quarter = kAt::video.width() * kAt::video.height() / 8; // half of each quadrant
    return count(s, kAt::video, pureRed) > quarter && count(s, kAt::video, pureGreen) > quarter
           && count(s, kAt::video, pureBlue) > quarter && count(s, kAt::video, yellow) > quarter;
}
bool ticked(const QImage& s, int row)
{
    return count(s, QRect(kAt::tickX - 3, rowY(row) - 1, 7, 7), dark) > 6; // inside the box
}
bool succeeded(const QImage& s, int row)
{
    return count(s, QRect(kAt::statusX - 9, rowY(row) - 9, 19, 19), successGreen) > 40;
}
constexpr int kRowsShown = 19; // the rows the view shows whole
bool anySucceeded(const QImage& s)
{
    for (int row = 0; row < kRowsShown; ++row)
        if (succeeded(s, row))
            return true;
    return false;
}

// The settings page's Export configuration button, enabled.
bool exportEnabled(const QImage& s)
{
    return count(s, kAt::exportConfiguration, buttonGrey) > 2500;
}

// The configuration tabs the probes and steps use, each with what shows that its page is up.
struct Tab
{
    const char* name;
    QPoint at;
    std::function<bool(const QImage&)> shown;
};
const Tab kUpgradeTab{"Upgrade", {47, 775}, [](const QImage& s) {
                          return count(s, QRect(20, 843, 290, 18), red) > 20; // the red warning
                      }};
const Tab kNetworkTab{"Network", {135, 775}, [](const QImage& s) {
                          return count(s, QRect(128, 864, 1, 18), dark) > 15; // the Start IP box
                      }};
const Tab kSettingsTab{"Settings", {896, 775}, exportEnabled};
const Tab kTimeZoneTab{"Time zone", {519, 775}, [](const QImage& s) {
                           return count(s, QRect(292, 988, 44, 18), buttonGrey) > 400; // Apply
                       }};

// Public throughout: the steps of the table below work on it.
class UserPaths : public ::testing::Test
{
public:
    void SetUp() override
    {
        if (std::getenv("ZYN_IN_PRIVATE_NETNS") == nullptr)
            GTEST_SKIP() << "user and network namespaces are unavailable (unshare -rn failed)";
        ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "run under xvfb-run (see tests/app/CMakeLists.txt)";
        QDir(m_dir).removeRecursively();
        ASSERT_TRUE(QDir().mkpath(m_dir + "/home"));
        static int argc = 3;
        static char name[] = "app_user_paths";
        static char option[] = "-platform";
        static char platform[] = "xcb";
        static char* argv[] = {name, option, platform, nullptr};
        m_app = std::make_unique<QGuiApplication>(argc, argv);
        const QSize screen = QGuiApplication::primaryScreen()->size();
        ASSERT_EQ(screen, QSize(1280, 1024)) << "the places in the window are those of a 1280 x 1024 screen";
        ASSERT_EQ(QProcess::execute("xdotool", {"version"}), 0) << "xdotool is missing: run scripts/setup";
        startWindowManager();
    }

    // openbox in this X server, with a home of its own; it runs `--startup` once it manages the
    // screen.
    void startWindowManager()
    {
        const QString ready = m_dir + "/wm-ready";
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("HOME", m_dir + "/home");
        m_wm.setProcessEnvironment(env);
        m_wm.setProcessChannelMode(QProcess::MergedChannels);
        m_wm.setStandardOutputFile(m_dir + "/openbox.out");
        m_wm.start("openbox", {"--sm-disable", "--startup", "touch " + ready});
        ASSERT_TRUE(m_wm.waitForStarted(10000)) << "openbox is missing: run scripts/setup";
        ASSERT_TRUE(
            zyn::test::eventually([&] { return QFile::exists(ready); }, 30s, [] { QThread::msleep(100); }))
            << "openbox did not start within 30 s (its output: openbox.out)";
    }

    void TearDown() override
    {
        if (m_run.state() != QProcess::NotRunning) {
            ::kill(-pid_t(m_run.processId()), SIGTERM);
            if (!m_run.waitForFinished(10000))
                ::kill(-pid_t(m_run.processId()), SIGKILL);
            m_run.waitForFinished(5000);
        }
        if (m_wm.state() != QProcess::NotRunning) {
            m_wm.terminate();
            if (!m_wm.waitForFinished(10000))
                m_wm.kill();
            m_wm.waitForFinished(5000);
        }
        if (HasFailure() || IsSkipped()) {
            if (HasFailure())
                std::printf(
                    "Kept for the failure, in %s:\n  the screen after each step: step-*.png (last.png: the "
                    "last grabbed)\n  the tool's log: demo/data/zyn_tool Log/zyn_tool.log\n  scripts/run's "
                    "output: run.out; the fleet's: demo/devsim.log; openbox's: openbox.out\n",
                    m_dir.toUtf8().constData());
            return;
        }
        QDir(m_dir).removeRecursively();
    }

    QImage grab()
    {
        m_last =
            QGuiApplication::primaryScreen()->grabWindow(0).toImage().convertToFormat(QImage::Format_RGB32);
        return m_last;
    }

    // Grabs the screen until `shows` holds for a grab; false after `limit`, the last grab kept.
    bool until(const std::function<bool(const QImage&)>& shows, std::chrono::seconds limit = 30s)
    {
        const bool held =
            zyn::test::eventually([&] { return shows(grab()); }, limit, [] { QThread::msleep(100); });
        if (!held)
            m_last.save(m_dir + "/last.png");
        return held;
    }

    void xdotool(const QStringList& arguments)
    {
        ASSERT_EQ(QProcess::execute("xdotool", arguments), 0) << arguments.join(' ').toStdString();
    }
    // A click of the left button (`times` clicks 0.7 s apart, too far apart for a double click),
    // then the pointer goes to rest, where no tool tip covers the window.
    void click(QPoint at, int times = 1)
    {
        const auto x = [&](QPoint p) { return QString::number(m_origin.x() + p.x()); };
        const auto y = [&](QPoint p) { return QString::number(m_origin.y() + p.y()); };
        xdotool({"mousemove", x(at), y(at), "click", "--repeat", QString::number(times), "--delay", "700",
                 "1", "mousemove", x(kAt::rest), y(kAt::rest)});
    }
    // Two clicks of the left button `gap` apart: a double click when the gap is within the
    // platform's interval (400 ms).
    void doubleClick(QPoint at, std::chrono::milliseconds gap)
    {
        const QString x = QString::number(m_origin.x() + at.x());
        const QString y = QString::number(m_origin.y() + at.y());
        xdotool({"mousemove", x, y, "click", "--repeat", "2", "--delay", QString::number(gap.count()), "1"});
    }
    void key(const QString& name) { xdotool({"key", name}); }
    void type(const QString& text) { xdotool({"type", "--delay", "20", text}); }

    // Shows a tab by a click and waits until its page is up.
    void showTab(const Tab& tab)
    {
        click(tab.at);
        EXPECT_TRUE(until(tab.shown)) << "the " << tab.name << " tab did not show after a click on it";
        m_tab = &tab;
    }

    // The probe after every step: a click on a tab other than the one shown must show it.
    void probe() { showTab(m_tab == &kNetworkTab ? kUpgradeTab : kNetworkTab); }

    // Waits until the view shows a full page of rows and they stop changing (the search has listed
    // the fleet, or a rebuild has ended).
    void waitForSettledRows()
    {
        EXPECT_TRUE(until(
            [](const QImage& s) { return count(s, QRect(60, rowY(kRowsShown - 1) - 6, 60, 10), dark) > 10; },
            60s))
            << "fewer than " << kRowsShown << " rows";
        QImage before = grab();
        EXPECT_TRUE(until(
            [&](const QImage& s) {
                const bool still =
                    sameArea(before, s, QRect(0, rowY(0) - 15, 880, kAt::rowStep * kRowsShown));
                before = s;
                QThread::msleep(400);
                return still;
            },
            60s))
            << "the rows keep changing";
    }

    // The main window's place and size on the screen, as the X server has it (empty when none).
    QRect windowGeometry()
    {
        QProcess search;
        search.start("xdotool", {"search", "--onlyvisible", "--name", "^Device Configuration Tool$",
                                 "getwindowgeometry", "--shell", "%@"});
        search.waitForFinished(10000);
        QRect found;
        for (const QByteArray& line : search.readAllStandardOutput().split('\n')) {
            const int value = line.mid(line.indexOf('=') + 1).toInt();
            if (line.startsWith("X="))
                found.moveLeft(value);
            else if (line.startsWith("Y="))
                found.moveTop(value);
            else if (line.startsWith("WIDTH="))
                found.setWidth(value);
            else if (line.startsWith("HEIGHT="))
                found.setHeight(value);
        }
        return found;
    }

    // The look of `area` once it differs from `before` and then holds still between two grabs.
    QImage changedArea(const QRect& area, const QImage& before)
    {
        QImage last;
        const bool held = until([&](const QImage& s) {
            const QImage now = s.copy(area);
            const bool still = now != before && now == last;
            last = now;
            return still;
        });
        EXPECT_TRUE(held) << "the field did not change";
        return last;
    }

    // Types `text` into the address field at `field` after a click on its octet `octet` (0 to 3),
    // then Tab takes the focus (and the caret) out of it; the field's look once it shows the text.
    QImage typeIntoAddress(const QRect& field, int octet, const QString& text)
    {
        const QImage before = grab().copy(field);
        click({kAt::octetX[octet], field.center().y()});
        type(text);
        key("Tab");
        return changedArea(field, before);
    }

    // The web address that a double click on the first row opens (empty when none within 20 s).
    QString firstRowPage()
    {
        QFile::remove(pagesOpened());
        doubleClick({kAt::nameX, rowY(0)}, 80ms);
        const QString url = pagesOpenedWithin20s().value(0);
        click(kAt::rest);
        return url;
    }
    // The web addresses opened since `pagesOpened` was last removed, once one is there (none
    // within 20 s: empty).
    QStringList pagesOpenedWithin20s()
    {
        QStringList urls;
        zyn::test::eventually(
            [&] {
                QFile file(pagesOpened());
                if (file.open(QIODevice::ReadOnly))
                    urls = QString::fromUtf8(file.readAll()).split('\n', Qt::SkipEmptyParts);
                return !urls.isEmpty();
            },
            20s, [] { QThread::msleep(100); });
        return urls;
    }
    // Checks that the first row holds the device at `address` and that its page names it.
    void expectFirstRow(const char* address)
    {
        const QString url = firstRowPage();
        EXPECT_EQ(QUrl(url).host().toStdString(), address)
            << "the first row's web page: " << url.toStdString();
        QProcess fetch;
        fetch.start("curl", {"-sS", "--max-time", "10", "--fail", url});
        fetch.waitForFinished(15000);
        EXPECT_TRUE(fetch.readAllStandardOutput().contains(address))
            << "the page of " << url.toStdString() << " does not name the device's address";
    }
    QString pagesOpened() const { return m_dir + "/pages-opened"; }

    // Starts scripts/run --demo in a process group of its own, with its own folders.
    void startDemo()
    {
        const QString browser = m_dir + "/browser";
        QFile script(browser);
        ASSERT_TRUE(script.open(QIODevice::WriteOnly));
        script.write("#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" + pagesOpened().toUtf8() + "'\n");
        script.close();
        script.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("ZYN_BUILD_DIR", ZYN_USER_PATHS_BUILD_DIR);
        env.insert("ZYN_DEMO_DIR", m_dir + "/demo");
        env.insert("HOME", m_dir + "/home");
        env.insert("XDG_RUNTIME_DIR", m_dir + "/home");
        env.remove("QT_QPA_PLATFORM");
        env.remove("DEFAULT_BROWSER");
        env.insert("BROWSER", browser);
        QFile::setPermissions(m_dir + "/home",
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        m_run.setProcessEnvironment(env);
        m_run.setProcessChannelMode(QProcess::MergedChannels);
        m_run.setStandardOutputFile(m_dir + "/run.out");
        m_run.setChildProcessModifier([] { ::setsid(); });
        m_run.start(QString::fromUtf8(zyn::test::sourceDir()) + QStringLiteral("/scripts/run"), {"--demo"});
        ASSERT_TRUE(m_run.waitForStarted(10000));
    }

    // Waits for the maximised main window and notes where it is.
    void findWindow()
    {
        bool maximised = false;
        zyn::test::eventually(
            [&] {
                QProcess search;
                search.start("xdotool", {"search", "--onlyvisible", "--name", "^Device Configuration Tool$",
                                         "getwindowgeometry", "--shell", "%@"});
                search.waitForFinished(10000);
                int x = 0;
                int y = 0;
                for (const QByteArray& line : search.readAllStandardOutput().split('\n')) {
                    if (line.startsWith("X="))
                        x = line.mid(2).toInt();
                    else if (line.startsWith("Y="))
                        y = line.mid(2).toInt();
                    else if (line == "WIDTH=1280") {
                        m_origin = QPoint(x, y);
                        maximised = true;
                    }
                }
                return maximised || m_run.state() == QProcess::NotRunning;
            },
            240s, [] { QThread::msleep(200); });
        ASSERT_TRUE(maximised && m_run.state() == QProcess::Running)
            << "no maximised window of the tool within 240 s (scripts/run "
            << (m_run.state() == QProcess::Running ? "still runs" : "ended") << ")";
    }

    // The process ids of scripts/run's children whose program's name ends with `name`.
    std::vector<pid_t> childrenNamed(const std::string& name) const
    {
        std::vector<pid_t> found;
        const std::string run = std::to_string(m_run.processId());
        std::ifstream list("/proc/" + run + "/task/" + run + "/children");
        for (pid_t pid = 0; list >> pid;) {
            char exe[4096] = {};
            const ssize_t n =
                ::readlink(("/proc/" + std::to_string(pid) + "/exe").c_str(), exe, sizeof exe - 1);
            if (n > 0 && std::string(exe, size_t(n)).ends_with(name))
                found.push_back(pid);
        }
        return found;
    }

    // Waits as until() does; the time once a grab showed it (the window had done what it shows by
    // then), or 0.
    int64_t shownBy(const std::function<bool(const QImage&)>& shows, std::chrono::seconds limit = 30s)
    {
        return until(shows, limit) ? realtimeNs() : 0;
    }

    const QString m_dir = QString::fromUtf8(ZYN_USER_PATHS_BUILD_DIR "/tests/app/user-paths");
    FleetTraffic m_traffic; // started by the first step that reads it
    std::unique_ptr<QGuiApplication> m_app;
    QProcess m_run;
    QProcess m_wm; // the window manager
    QPoint m_origin;
    QImage m_last;
    const Tab* m_tab = &kUpgradeTab;
    std::vector<pid_t> m_children; // the tool and the fleet
};

struct Step
{
    const char* name;
    std::function<void(UserPaths&)> run;
};

// Return in a text field of a page presses none of the title bar's buttons: the maximised window
// keeps its place and size.
void returnInAPageField(UserPaths& t)
{
    t.showTab(kNetworkTab);
    const QRect maximised = t.windowGeometry();
    ASSERT_EQ(maximised.width(), 1280);
    const QImage empty = t.grab().copy(kAt::networkStartIp);
    t.click({kAt::octetX[0], kAt::networkStartIp.center().y()});
    t.key("Return");
    t.type("1"); // shown once the keys before it were handled
    t.changedArea(kAt::networkStartIp, empty);
    EXPECT_EQ(t.windowGeometry(), maximised) << "Return in the field changed the window's size";
    t.key("BackSpace");
}

// A whole mask typed after a click on the fourth octet of a filled field gives that mask, as it
// does when typed from the first octet.
void maskTypedFromTheFourthOctet(UserPaths& t)
{
    t.showTab(kNetworkTab);
    const QImage shorter = t.typeIntoAddress(kAt::networkMask, 0, "255.255.0.0");
    const QImage longer = t.typeIntoAddress(kAt::networkMask, 0, "255.255.255.0");
    ASSERT_TRUE(shorter != longer);
    EXPECT_TRUE(t.typeIntoAddress(kAt::networkMask, 3, "255.255.0.0") == shorter)
        << "the mask typed from the fourth octet is not 255.255.0.0";
}

// Return in the manual search dialog presses OK: the range is searched and its devices listed
// (127.0.0.150 and .151, two activated cameras of the fleet).
void returnInTheRangeDialog(UserPaths& t)
{
    t.click(kAt::manualDevices);
    t.click(kAt::addManually);
    EXPECT_TRUE(t.until([](const QImage& s) { return titleBlue(s.pixel(kAt::rangeDialogTitle)); }))
        << "no manual search dialog";
    t.type("127.0.0.150"); // the start address holds the focus; the end follows it
    t.click(kAt::rangeEndLastOctet);
    t.type("151");
    t.click(kAt::rangePortEnd);
    t.type("80"); // the fleet's HTTP port: 8080
    t.key("Return");
    constexpr int kRange = 2;
    const auto listed = [](const QImage& s, int row) {
        return count(s, QRect(kAt::ipX, rowY(row) - 6, 100, 12), dark) > 10;
    };
    EXPECT_TRUE(t.until(
        [&](const QImage& s) {
            for (int row = 0; row < kRange; ++row)
                if (!listed(s, row))
                    return false;
            return true;
        },
        60s))
        << "the range's devices are not listed (Return pressed nothing?)";
    EXPECT_FALSE(listed(t.m_last, kRange)) << "more rows than the range holds";
    t.click(kAt::onlineDevices);
    t.waitForSettledRows();
}

// The demo's rows as the steps leave them before these: rows 2 and 5 are activated cameras that
// play, rows 3 (a recorder) and 4 (a camera not activated) refuse a preview, row 9 is the camera
// at 127.0.0.160; row 5's preview plays.
bool playsIn(const QImage& s, int row)
{
    return succeeded(s, row) && patternShown(s);
}

// A click starts a preview, which holds the tree for a while; the arrow keys then go on moving
// the current row, each row previewed as it becomes current.
void arrowKeysAfterAClickedPreview(UserPaths& t)
{
    t.click({kAt::nameX, rowY(2)});
    EXPECT_TRUE(t.until([](const QImage& s) { return playsIn(s, 2) && !succeeded(s, 5); }, 60s))
        << "the clicked camera's preview did not start";
    for (int step = 0; step < 3; ++step)
        t.key("Down"); // the recorder, the camera not activated, the camera of row 5
    EXPECT_TRUE(t.until([](const QImage& s) { return playsIn(s, 5) && !succeeded(s, 2); }, 60s))
        << "Down did not move the current row to row 5 and its preview";
}

// The first click starts the camera's preview and the second comes 200 ms later, while that start
// still holds the tree: a double click all the same, which opens the device's page.
void doubleClickOnACameraRowNotCurrent(UserPaths& t)
{
    QFile::remove(t.pagesOpened());
    t.doubleClick({kAt::nameX, rowY(9)}, 200ms);
    const QStringList urls = t.pagesOpenedWithin20s();
    ASSERT_EQ(urls.size(), 1) << "the pages opened: " << urls.join(' ').toStdString();
    EXPECT_EQ(QUrl(urls.front()).host().toStdString(), "127.0.0.160") << urls.front().toStdString();
    t.click(kAt::rest);
    EXPECT_TRUE(t.until([](const QImage& s) { return playsIn(s, 9); }, 60s)) << "row 9 does not play";
    t.click({kAt::nameX, rowY(5)}); // back to the preview the later steps expect
    EXPECT_TRUE(t.until([](const QImage& s) { return playsIn(s, 5); }, 60s)) << "row 5 does not play";
}

// Hiding the side panel stops its preview and showing it starts none: a click on the row, which is
// still current, plays it again.
void clickOnTheCurrentRowAfterTheSidePanelCameBack(UserPaths& t)
{
    t.click(kAt::sidePanelSwitch);
    EXPECT_TRUE(t.until([](const QImage& s) { return !patternShown(s) && !anySucceeded(s); }))
        << "the side panel's preview still plays";
    const QImage hidden = t.m_last;
    t.click(kAt::sidePanelSwitchHidden);
    EXPECT_TRUE(t.until([&](const QImage& s) { return !sameArea(hidden, s, kAt::video); }))
        << "the side panel did not come back";
    EXPECT_FALSE(t.until(patternShown, 3s)) << "showing the side panel started a preview";
    t.click({kAt::nameX, rowY(5)});
    EXPECT_TRUE(t.until([](const QImage& s) { return playsIn(s, 5); }, 60s))
        << "a click on the current row did not start its preview again";
}

// The current row, by the highlight that marks it (the name column's cell, left of its text).
bool current(const QImage& s, int row)
{
    return count(s, QRect(kAt::highlightX, rowY(row) - 8, 20, 16), rowHighlight) > 200;
}

// The page switch before this step rebuilt the rows: none is current. Two clicks on the address
// column's title sort them lowest first (the camera "Device 1" in row 0; the next click sorts them
// highest first again). The side panel hidden and shown again by its switch, which keeps the
// keyboard focus, Tab gives the focus to the tree: the toolkit makes its first row current, the
// preview starts, and the row that plays is the row highlighted.
void tabIntoTheTreeWithNoCurrentRow(UserPaths& t)
{
    t.click(kAt::addressHeader, 2);
    const QImage shown = t.grab();
    t.click(kAt::sidePanelSwitch);
    EXPECT_TRUE(t.until([&](const QImage& s) { return !sameArea(shown, s, kAt::video); }))
        << "the side panel stays";
    const QImage hidden = t.m_last;
    t.click(kAt::sidePanelSwitchHidden);
    EXPECT_TRUE(t.until([&](const QImage& s) { return !sameArea(hidden, s, kAt::video); }))
        << "the side panel did not come back";
    for (int row = 0; row < kRowsShown; ++row)
        EXPECT_FALSE(current(t.m_last, row)) << "row " << row << " is current before Tab";
    if (t.HasFailure())
        return;
    t.key("Tab");
    EXPECT_TRUE(t.until([](const QImage& s) { return playsIn(s, 0); }, 60s))
        << "Tab into the tree did not start the first row's preview";
    EXPECT_TRUE(current(t.m_last, 0)) << "the row that plays is not the row highlighted";
    for (int row = 1; row < kRowsShown; ++row)
        EXPECT_FALSE(current(t.m_last, row)) << "row " << row << " is highlighted";
    t.expectFirstRow("127.0.0.150");
}

// A click on a camera row, its picture, then the next key or typing reaches the window, each of
// `kTries` times: the window manager's activation and focus around a preview's start leave the
// keys where they belong.
constexpr int kTries = 3;

void downAfterAClickedPreview(UserPaths& t)
{
    for (int i = 0; i < kTries; ++i) {
        SCOPED_TRACE(i);
        t.click({kAt::nameX, rowY(2)});
        EXPECT_TRUE(t.until([](const QImage& s) { return playsIn(s, 2) && current(s, 2); }, 60s))
            << "the clicked camera's preview did not start";
        t.key("Down");
        EXPECT_TRUE(t.until([](const QImage& s) { return current(s, 3) && !current(s, 2); }))
            << "Down did not make the next row current";
        if (t.HasFailure())
            return;
    }
}

void typingAfterAClickedPreview(UserPaths& t)
{
    t.showTab(kNetworkTab);
    const QImage empty = t.grab().copy(kAt::networkStartIp);
    for (int i = 0; i < kTries; ++i) {
        SCOPED_TRACE(i);
        const int row = i % 2 == 0 ? 5 : 2; // a row not current, so that the click starts its preview
        t.click({kAt::nameX, rowY(row)});
        EXPECT_TRUE(t.until([row](const QImage& s) { return playsIn(s, row); }, 60s))
            << "the clicked camera's preview did not start";
        t.click({kAt::octetX[0], kAt::networkStartIp.center().y()});
        t.type("12");
        t.changedArea(kAt::networkStartIp, empty);
        t.key("BackSpace");
        t.key("BackSpace");
        EXPECT_TRUE(t.until([&](const QImage& s) { return s.copy(kAt::networkStartIp) == empty; }))
            << "the field did not take BackSpace";
        if (t.HasFailure())
            return;
    }
}

// Two Downs while the dome camera's preview starts, then two Ups: the keys move the current row
// during the start, and the row the Ups end on (the dome) plays.
void arrowKeysDuringAPreviewStart(UserPaths& t)
{
    const QPoint at = t.m_origin + QPoint(kAt::nameX, rowY(kAt::domeRow));
    t.xdotool({"mousemove", QString::number(at.x()), QString::number(at.y()), "click", "1", "key", "--delay",
               "150", "Down", "Down"});
    EXPECT_TRUE(t.until([](const QImage& s) { return current(s, kAt::domeRow + 2); }))
        << "the Downs made during the start did not move the current row";
    t.xdotool({"key", "--delay", "150", "Up", "Up"});
    EXPECT_TRUE(
        t.until([](const QImage& s) { return current(s, kAt::domeRow) && playsIn(s, kAt::domeRow); }, 60s))
        << "the Ups did not bring the dome's row back, playing";
}

// A tick 0.3 s after a click on another row counts, in the row and in the count.
void tickDuringAPreviewStart(UserPaths& t)
{
    const QImage none = t.grab().copy(kAt::chosenCount);
    const QPoint camera = t.m_origin + QPoint(kAt::nameX, rowY(9));
    const QPoint box = t.m_origin + QPoint(kAt::tickX, rowY(2));
    t.xdotool({"mousemove", QString::number(camera.x()), QString::number(camera.y()), "click", "1", "sleep",
               "0.3", "mousemove", QString::number(box.x()), QString::number(box.y()), "click", "1"});
    EXPECT_TRUE(t.until([&](const QImage& s) { return ticked(s, 2) && s.copy(kAt::chosenCount) != none; }))
        << "the tick did not count";
    EXPECT_TRUE(t.until([](const QImage& s) { return playsIn(s, 9); }, 60s))
        << "the clicked camera does not play";
    t.click({kAt::tickX, rowY(2)});
    EXPECT_TRUE(t.until([&](const QImage& s) { return !ticked(s, 2) && s.copy(kAt::chosenCount) == none; }))
        << "the untick did not count";
}

// Space while a preview starts goes to the tree, which keeps its current row and ticks it (from
// its name cell), the count following; no press of Refresh (which would take the rows away and
// stop the preview) follows: the row stays current and plays. A second Space unticks it.
void spaceDuringAPreviewStart(UserPaths& t)
{
    const QImage none = t.grab().copy(kAt::chosenCount);
    const QPoint at = t.m_origin + QPoint(kAt::nameX, rowY(5));
    t.xdotool({"mousemove", QString::number(at.x()), QString::number(at.y()), "click", "1", "key", "space"});
    EXPECT_TRUE(t.until([](const QImage& s) { return current(s, 5) && playsIn(s, 5); }, 60s))
        << "the row is no longer current, or its preview stopped";
    // The count tells the tick: the row's box lies on the current row's highlight, as dark as a tick.
    EXPECT_TRUE(t.until([&](const QImage& s) { return s.copy(kAt::chosenCount) != none; }))
        << "Space did not tick the row, or the count did not follow";
    t.key("space");
    EXPECT_TRUE(t.until([&](const QImage& s) { return s.copy(kAt::chosenCount) == none; }))
        << "a second Space did not untick the row, or the count did not follow";
}

// A name typed into the tree, its keys 20 ms apart (well within the toolkit's keyboard input
// interval, 400 ms), makes the row it names current, the space inside it included: "Device 9",
// the dome of row 11, ticking none. After a pause longer than that interval Space ticks the
// current row, the count following, and a second Space unticks it.
void nameWithASpaceTypedIntoTheTree(UserPaths& t)
{
    t.click({kAt::nameX, rowY(5)}); // the current row: the tree takes the focus, the preview stays
    EXPECT_TRUE(t.until([](const QImage& s) { return current(s, 5) && playsIn(s, 5); }, 60s))
        << "row 5 is not current and playing";
    const QImage none = t.m_last.copy(kAt::chosenCount);
    t.type("Device 9");
    EXPECT_TRUE(t.until([&](const QImage& s) {
        return current(s, kAt::domeRow) || s.copy(kAt::chosenCount) != none;
    })) << "the typed name did not make its row current";
    EXPECT_TRUE(current(t.m_last, kAt::domeRow)) << "the typed name did not make its row current";
    EXPECT_TRUE(t.m_last.copy(kAt::chosenCount) == none) << "a Space inside the typed name ticked a row";
    if (t.HasFailure())
        return;
    std::this_thread::sleep_for(1s); // longer than the keyboard input interval: the name is done
    t.key("space");
    EXPECT_TRUE(t.until([&](const QImage& s) { return s.copy(kAt::chosenCount) != none; }))
        << "Space after a pause did not tick the row, or the count did not follow";
    t.key("space");
    EXPECT_TRUE(t.until([&](const QImage& s) { return s.copy(kAt::chosenCount) == none; }))
        << "a second Space did not untick the row, or the count did not follow";
}

// Export configuration pressed by a click, the confirmation answered (rows 5 and 9, activated
// cameras, are ticked): once the job has ended the button has the keyboard focus again, its focus
// frame shows (not a folder field, nor the Help button, to which a window made active again with
// no focus widget hands it), and a letter typed then changes none of the folder fields. The
// pointer's move onto the button beside it comes after the letter: once that button shows it,
// the letter has been handled.
void exportKeepsTheKeyboardFocus(UserPaths& t)
{
    t.showTab(kSettingsTab);
    const QImage before = t.m_last;
    t.click(kAt::exportConfiguration.center());
    EXPECT_TRUE(t.until([](const QImage& s) { return dialogShown(s) && !succeeded(s, 5); }))
        << "no credentials dialog, or the rows' results of the batch before stay";
    t.click(kAt::credentialsPassword);
    t.type("Demo-Fleet-2468");
    t.key("Return");
    EXPECT_TRUE(t.until(
        [](const QImage& s) {
            return !dialogShown(s) && succeeded(s, 5) && succeeded(s, 9) && exportEnabled(s);
        },
        60s))
        << "the export did not end with both rows exported";
    EXPECT_GT(count(t.m_last, kAt::exportConfiguration, focusFrameDot), 100)
        << "the Export configuration button did not get the keyboard focus back";
    t.key("x");
    const QPoint beside = t.m_origin + kAt::selectExportFolder;
    t.xdotool({"mousemove", QString::number(beside.x()), QString::number(beside.y())});
    EXPECT_TRUE(t.until([](const QImage& s) {
        return count(s, QRect(kAt::selectExportFolder - QPoint(40, 8), QSize(80, 16)), buttonHoverGrey) > 600;
    })) << "the button under the pointer does not show it";
    EXPECT_TRUE(sameArea(before, t.m_last, kAt::settingsFolders))
        << "a letter typed after the export reached a folder field";
}

// Keyboard only from the device tree: Tab shows where the focus went (a ring along the Refresh
// button's edges), Shift+Tab brings it back to the tree (the ring along the tree's edge) and Down
// moves the current row again; Up goes back to the camera, whose preview plays again.
void tabAndShiftTabFromTheTree(UserPaths& t)
{
    const QRect refreshButton{0, 716, 95, 32};
    const QRect treeLeftEdge{0, rowY(2), 2, 200};
    const auto ringAlong = [](const QImage& s, const QRect& edge) {
        return count(s, edge, [](QRgb c) { return c == qRgb(56, 145, 180); })
               > edge.width() * edge.height() * 3 / 4;
    };
    t.click({kAt::nameX, rowY(5)}); // the current row: the tree takes the focus, the preview stays
    EXPECT_TRUE(t.until([](const QImage& s) { return current(s, 5) && playsIn(s, 5); }, 60s))
        << "row 5 is not current and playing";
    const QImage before = t.grab();
    t.key("Tab");
    EXPECT_TRUE(t.until([&](const QImage& s) { return !sameArea(before, s, refreshButton); }))
        << "the Refresh button does not show that Tab gave it the focus";
    t.key("shift+Tab");
    EXPECT_TRUE(t.until([&](const QImage& s) {
        return sameArea(before, s, refreshButton) && ringAlong(s, treeLeftEdge);
    })) << "the tree does not show that Shift+Tab gave it the focus back";
    t.key("Down");
    EXPECT_TRUE(t.until([](const QImage& s) { return current(s, 6) && !current(s, 5); }))
        << "Down after Shift+Tab did not move the current row";
    t.key("Up");
    EXPECT_TRUE(t.until([](const QImage& s) { return current(s, 5) && playsIn(s, 5); }, 60s))
        << "Up did not bring back row 5, playing";
}

// Eleven Downs 0.15 s apart, as a user who holds the key a moment.
const QStringList kElevenDowns = {"key",  "--delay", "150",  "Down", "Down", "Down", "Down",
                                  "Down", "Down",    "Down", "Down", "Down", "Down", "Down"};

// Makes the row current by a double click, which also opens its device's page: the page's address
// tells which device the row holds. Then waits until it plays.
void playByDoubleClick(UserPaths& t, int row, const char* address)
{
    QFile::remove(t.pagesOpened());
    t.doubleClick({kAt::nameX, rowY(row)}, 80ms);
    const QStringList urls = t.pagesOpenedWithin20s();
    ASSERT_EQ(urls.size(), 1) << "the pages opened: " << urls.join(' ').toStdString();
    ASSERT_EQ(QUrl(urls.front()).host().toStdString(), address) << "row " << row << " holds another device";
    t.click(kAt::rest);
    ASSERT_TRUE(t.until([row](const QImage& s) { return playsIn(s, row); }, 60s))
        << "row " << row << " does not play";
}

// A click on the address column's title sorts the rows lowest first (device i in row i): from the
// playing dome "Device 2" (row 1), eleven Downs end on an ONVIF row (row 12), which cannot play.
// From the last key on, the tool reaches none of the devices the keys passed over (among them the
// dome "Device 9" and the camera "Device 11") nor that row's, and the view shows no picture.
void quickDownsEndingOnARowThatCannotPlay(UserPaths& t)
{
    const std::string capture = t.m_traffic.start();
    ASSERT_EQ(capture, "") << "the loopback traffic cannot be read";
    t.click(kAt::addressHeader);
    playByDoubleClick(t, 1, "127.0.0.151");
    if (t.HasFailure())
        return;
    t.xdotool(kElevenDowns);
    const int64_t lastKey = t.shownBy([](const QImage& s) { return current(s, 12); });
    ASSERT_NE(lastKey, 0) << "the Downs did not end on row 12";
    EXPECT_TRUE(t.until([](const QImage& s) { return !patternShown(s); }, 10s)) << "the dome's picture stays";
    const std::vector<int> notToReach{2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    // A start left behind by the keys reaches its device within seconds: 6 s are watched. What a
    // stop sends to end a stream opened before the last key counts for nothing.
    EXPECT_FALSE(t.until(
        [&](const QImage& s) { return patternShown(s) || !t.m_traffic.opening(notToReach, lastKey).empty(); },
        6s))
        << "a picture shows, or the tool reached a device";
    EXPECT_TRUE(t.m_traffic.opening(notToReach, lastKey).empty())
        << "the tool reached devices after the last key:"
        << described(t.m_traffic.opening(notToReach, lastKey, true), lastKey);
}

// The next click on the title sorts them highest first again: from the playing dome "Device 9"
// (row 11), eleven Downs end on the last row, the camera "Device 1" (the tree scrolls it into view
// above its horizontal scroll bar), passing over the dome "Device 2": that camera plays, and from
// the last key on the tool reaches none of the devices passed over.
void quickDownsEndingOnACamera(UserPaths& t)
{
    t.click(kAt::addressHeader);
    playByDoubleClick(t, kAt::domeRow, "127.0.0.158");
    if (t.HasFailure())
        return;
    const QRect topAddress(kAt::ipX, rowY(0) - 8, 100, 16);
    const QImage top = t.grab().copy(topAddress);
    t.xdotool(kElevenDowns);
    constexpr int kLastRowShown = 17; // the last row, once scrolled into view above the scroll bar
    const int64_t lastKey =
        t.shownBy([&](const QImage& s) { return s.copy(topAddress) != top && current(s, kLastRowShown); });
    ASSERT_NE(lastKey, 0) << "the Downs did not end on the last row";
    EXPECT_TRUE(t.until([](const QImage& s) { return playsIn(s, kLastRowShown); }, 60s))
        << "the camera of the last row does not play";
    const std::vector<int> passedOver{1, 2, 3, 4, 5, 6, 7};
    EXPECT_TRUE(t.m_traffic.opening(passedOver, lastKey).empty())
        << "the tool reached devices passed over after the last key:"
        << described(t.m_traffic.opening(passedOver, lastKey, true), lastKey);
}

} // namespace

TEST_F(UserPaths, RealClicksReachTheWindow)
{
    startDemo();
    ASSERT_FALSE(HasFailure());
    findWindow();
    ASSERT_FALSE(HasFailure());
    m_children = childrenNamed("/devsim");
    ASSERT_FALSE(m_children.empty()) << "scripts/run started no devsim";
    const std::vector<pid_t> tool = childrenNamed("/zyn_tool");
    ASSERT_EQ(tool.size(), 1U) << "scripts/run started no tool";
    m_children.push_back(tool.front());

    const Step steps[] = {
        {"click through the first-start tour",
         [](UserPaths& t) {
             for (int clicks = 0; clicks < 12 && !tourGone(t.grab()); ++clicks) {
                 const QImage before = t.m_last;
                 t.click(kAt::tourClicks[clicks % 2]); // two places: no double click
                 t.until([&](const QImage& s) { return s != before; }, 10s);
             }
             EXPECT_TRUE(t.until(tourGone)) << "the tour still covers the window";
         }},
        {"Return in a page's text field", returnInAPageField},
        {"a whole mask typed after a click on its fourth octet", maskTypedFromTheFourthOctet},
        {"Return in the manual search dialog", returnInTheRangeDialog},
        {"Tab into the tree with no current row", tabIntoTheTreeWithNoCurrentRow},
        {"sort the rows by address",
         [](UserPaths& t) {
             t.waitForSettledRows(); // every device listed first
             t.click(kAt::addressHeader); // after the two of the Tab step: highest first
             t.expectFirstRow("127.0.0.169");
         }},
        {"click a camera row: its pattern plays in the side panel",
         [](UserPaths& t) {
             t.click({kAt::nameX, rowY(2)});
             EXPECT_TRUE(t.until(patternShown, 60s)) << "no test pattern in the preview";
             const QImage first = t.m_last;
             EXPECT_TRUE(t.until([&](const QImage& s) { return !sameArea(first, s, kAt::video); }))
                 << "the preview does not move";
         }},
        {"click another camera",
         [](UserPaths& t) {
             t.click({kAt::nameX, rowY(5)});
             EXPECT_TRUE(t.until([](const QImage& s) { return succeeded(s, 5) && patternShown(s); }, 60s))
                 << "the second camera's preview did not start";
         }},
        {"press Refresh during the preview: the row and the view show it stopped",
         [](UserPaths& t) {
             EXPECT_TRUE(t.until(patternShown)) << "no preview runs";
             t.click(kAt::refresh);
             EXPECT_TRUE(t.until([](const QImage& s) { return !patternShown(s) && !anySucceeded(s); }))
                 << "the stopped preview still shows as live";
             // The rebuild put the rows back in the search's order; the header's next click sorts
             // lowest first, the one after it highest first again (two clicks 0.7 s apart, which
             // no double click joins). The first row is then an ONVIF device: a double click on it
             // starts no preview, which would hold the tree.
             t.waitForSettledRows();
             EXPECT_FALSE(patternShown(t.m_last) || anySucceeded(t.m_last))
                 << "the preview came back by itself";
             t.click(kAt::addressHeader, 2);
             t.expectFirstRow("127.0.0.169");
         }},
        {"click the camera again: its preview starts anew",
         [](UserPaths& t) {
             t.click({kAt::nameX, rowY(5)});
             EXPECT_TRUE(t.until([](const QImage& s) { return succeeded(s, 5) && patternShown(s); }, 60s))
                 << "the camera's preview did not start again";
         }},
        {"press Down after a preview started by a click", arrowKeysAfterAClickedPreview},
        {"double-click a camera row that is not current, 200 ms between the clicks",
         doubleClickOnACameraRowNotCurrent},
        {"hide and show the side panel, then click the current row",
         clickOnTheCurrentRowAfterTheSidePanelCameBack},
        {"click a camera row, its picture, then Down, three times", downAfterAClickedPreview},
        {"click a camera row, its picture, then type into a field, three times", typingAfterAClickedPreview},
        {"two Downs during a preview start, then two Ups back", arrowKeysDuringAPreviewStart},
        {"tick a row 0.3 s after a click on another", tickDuringAPreviewStart},
        {"Space in the tree during a preview start", spaceDuringAPreviewStart},
        {"type a device's name with a space into the tree", nameWithASpaceTypedIntoTheTree},
        {"tick a row",
         [](UserPaths& t) {
             t.click({kAt::tickX, rowY(9)});
             EXPECT_TRUE(t.until([](const QImage& s) { return ticked(s, 9); })) << "row 9 is not ticked";
         }},
        {"switch tabs", [](UserPaths& t) { t.showTab(kTimeZoneTab); }},
        {"open Help > About and close it with Return",
         [](UserPaths& t) {
             t.click(kAt::helpButton);
             t.click(kAt::aboutItem);
             EXPECT_TRUE(t.until(dialogShown)) << "no About box";
             t.key("Return");
             EXPECT_TRUE(t.until([](const QImage& s) { return !dialogShown(s); })) << "the About box stays";
         }},
        {"open the credentials dialog and cancel it",
         [](UserPaths& t) {
             t.showTab(kTimeZoneTab);
             t.click(kAt::applyTimeZone);
             EXPECT_TRUE(t.until(dialogShown)) << "no credentials dialog";
             t.click(kAt::credentialsCancel);
             EXPECT_TRUE(t.until([](const QImage& s) { return !dialogShown(s); })) << "the dialog stays";
             // The same batch shows its result within a second here (the next step): five seconds
             // without one say that none ran.
             EXPECT_FALSE(t.until([](const QImage& s) { return succeeded(s, 9); }, 5s))
                 << "a cancelled batch ran";
         }},
        {"run a configuration batch and read its row results",
         [](UserPaths& t) {
             t.click({kAt::tickX, rowY(5)});
             EXPECT_TRUE(t.until([](const QImage& s) { return ticked(s, 5); })) << "row 5 is not ticked";
             t.showTab(kTimeZoneTab);
             t.click(kAt::applyTimeZone);
             EXPECT_TRUE(t.until(dialogShown)) << "no credentials dialog";
             t.click(kAt::credentialsPassword);
             t.type("Demo-Fleet-2468");
             t.key("Return"); // presses OK; the field's eye button keeps the password hidden
             EXPECT_TRUE(t.until([](const QImage& s) { return !dialogShown(s); }))
                 << "Return did not press OK (the dialog stays)";
             EXPECT_TRUE(t.until([](const QImage& s) { return succeeded(s, 5) && succeeded(s, 9); }, 60s))
                 << "the ticked rows show no success";
             EXPECT_FALSE(succeeded(t.m_last, 10)) << "a row that was not ticked shows a result";
         }},
        {"Export configuration keeps the keyboard focus", exportKeepsTheKeyboardFocus},
        {"Tab from the tree, Shift+Tab back, then Down", tabAndShiftTabFromTheTree},
        {"11 Downs 0.15 s apart from a playing dome, ending on a row that cannot play",
         quickDownsEndingOnARowThatCannotPlay},
        {"11 Downs 0.15 s apart from a playing dome, ending on a camera", quickDownsEndingOnACamera},
    };
    for (size_t i = 0; i < std::size(steps); ++i) {
        SCOPED_TRACE(steps[i].name);
        steps[i].run(*this);
        if (!HasFailure())
            probe();
        grab().save(m_dir + QString::asprintf("/step-%02zu.png", i + 1));
        ASSERT_FALSE(HasFailure()) << "step " << i + 1 << ": " << steps[i].name;
    }

    SCOPED_TRACE("close the window mid-preview");
    EXPECT_TRUE(until(patternShown)) << "no preview runs";
    click(kAt::closeButton);
    EXPECT_TRUE(m_run.waitForFinished(20000)) << "scripts/run still runs 20 s after the window's close";
    for (const pid_t child : m_children)
        EXPECT_NE(::kill(child, 0), 0) << "process " << child << " (the tool or devsim) is left";
}
