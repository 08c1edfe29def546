// Address texts, the tick count across its wrap, calendar-time conversions and the small helpers
// of the socket layer.
#include "protocol/SwlPublic.h"
#include "protocol/SwlSync.h"
#include "protocol/SwlSystem.h"
#include "protocol/TimeInterval.h"

#include "platform/Tick.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <ostream>
#include <string>
#include <thread>

namespace {

// ---- SWL_ParseIPv4 --------------------------------------------------------------------------

struct Ipv4Case
{
    const char* name;
    const char* text;
    int result;
    uint32_t hostOrder; // expected address when result is 0
};

// googletest finds this overload through the argument's type and prints the name in failures,
// instead of the struct's raw bytes.
void PrintTo(const Ipv4Case& c, std::ostream* os)
{
    *os << c.name;
}

class ParseIPv4Test : public ::testing::TestWithParam<Ipv4Case>
{};

TEST_P(ParseIPv4Test, ParsesOrLeavesOutputAlone)
{
    const Ipv4Case& c = GetParam();
    // A pattern that no table row expects, so a write on failure shows.
    uint32_t out = 0xA5A5A5A5u;
    EXPECT_EQ(SWL_ParseIPv4(c.text, &out), c.result);
    // The output is in network order, so the table's host-order value is converted before
    // comparing.
    EXPECT_EQ(out, c.result == 0 ? htonl(c.hostOrder) : 0xA5A5A5A5u);
}

INSTANTIATE_TEST_SUITE_P(Table, ParseIPv4Test,
                         ::testing::Values(Ipv4Case{"Plain", "192.168.1.10", 0, 0xC0A8010Au},
                                           Ipv4Case{"TrailingBlank", "192.168.1.10 ", 0, 0xC0A8010Au},
                                           Ipv4Case{"ThreeParts", "192.168.1", -1, 0},
                                           Ipv4Case{"PartOf256", "256.1.1.1", -1, 0},
                                           Ipv4Case{"TrailingLetter", "1.2.3.4a", -1, 0},
                                           Ipv4Case{"EmptyPart", "1..2.3", -1, 0},
                                           Ipv4Case{"LeadingZeroIsDecimal", "010.1.1.1", 0, 0x0A010101u},
                                           Ipv4Case{"AllZero", "0.0.0.0", 0, 0},
                                           Ipv4Case{"AllOnes", "255.255.255.255", 0, 0xFFFFFFFFu},
                                           Ipv4Case{"Empty", "", -1, 0}, Ipv4Case{"Null", nullptr, -1, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(SwlAddressTextTest, TextRoundTripAndBadTextValue)
{
    char text[16];
    EXPECT_STREQ(SWL_IPv4ToText(SWL_IPv4FromText("10.0.200.7"), text), "10.0.200.7");
    EXPECT_EQ(SWL_IPv4FromText("10.0.0"), 0xFFFFFFFFu);
}

// ---- SWL_ParseAddrPort ----------------------------------------------------------------------

struct AddrPortCase
{
    const char* name;
    const char* text;
    int result;
    uint32_t hostOrder;
    uint16_t port;
};

void PrintTo(const AddrPortCase& c, std::ostream* os)
{
    *os << c.name;
}

class ParseAddrPortTest : public ::testing::TestWithParam<AddrPortCase>
{};

TEST_P(ParseAddrPortTest, ParsesOrRestoresOutputs)
{
    const AddrPortCase& c = GetParam();
    // Neither preset appears in the table, so they show that a failed parse leaves both outputs as
    // they were, even when only one half of the text is bad.
    uint32_t address = 0xDEADBEEFu;
    uint16_t port = 4321;
    EXPECT_EQ(SWL_ParseAddrPort(c.text, &address, &port), c.result);
    EXPECT_EQ(address, c.result == 0 ? htonl(c.hostOrder) : 0xDEADBEEFu);
    // Unlike the address, the port is in host order.
    EXPECT_EQ(port, c.result == 0 ? c.port : 4321);
}

INSTANTIATE_TEST_SUITE_P(Table, ParseAddrPortTest,
                         ::testing::Values(AddrPortCase{"AnyAddress", "*:80", 0, 0, 80},
                                           AddrPortCase{"Address", "127.0.0.9:9008", 0, 0x7F000009u, 9008},
                                           AddrPortCase{"HighestPort", "1.2.3.4:65535", 0, 0x01020304u,
                                                        65535},
                                           AddrPortCase{"EmptyAddress", ":80", -1, 0, 0},
                                           AddrPortCase{"PortTooHigh", "1.2.3.4:65536", -1, 0, 0},
                                           AddrPortCase{"SixDigitPort", "1.2.3.4:000080", -1, 0, 0},
                                           AddrPortCase{"EmptyPort", "1.2.3.4:", -1, 0, 0},
                                           AddrPortCase{"NoColon", "1.2.3.4", -1, 0, 0},
                                           AddrPortCase{"PortWithLetter", "1.2.3.4:8a", -1, 0, 0},
                                           AddrPortCase{"BadAddress", "1.2.3:80", -1, 0, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- tick count -----------------------------------------------------------------------------

struct TimeoutCase
{
    const char* name;
    uint32_t start;
    uint32_t interval;
    uint32_t now;
    bool timedOut;
};

void PrintTo(const TimeoutCase& c, std::ostream* os)
{
    *os << c.name;
}

class IsTimeoutTest : public ::testing::TestWithParam<TimeoutCase>
{};

TEST_P(IsTimeoutTest, ComparesByUnsignedDifference)
{
    const TimeoutCase& c = GetParam();
    EXPECT_EQ(SWL_IsTimeout(c.start, c.interval, c.now), c.timedOut);
}

// The difference now - start is taken modulo 2^32. From 0xFFFFFF00, an interval of 0x200 ends at
// 0x100: at 0xFF the difference is 0x1FF and the time is not up, at 0x100 it is 0x200 and it is.
// Reaching the interval exactly counts as timed out, so an interval of 0 is over at once.
INSTANTIATE_TEST_SUITE_P(
    Table, IsTimeoutTest,
    ::testing::Values(TimeoutCase{"Before", 1000, 500, 1499, false},
                      TimeoutCase{"Exactly", 1000, 500, 1500, true},
                      TimeoutCase{"AcrossWrapBefore", 0xFFFFFF00u, 0x200, 0x000000FFu, false},
                      TimeoutCase{"AcrossWrapAfter", 0xFFFFFF00u, 0x200, 0x00000100u, true},
                      TimeoutCase{"ZeroInterval", 5, 0, 5, true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SwlTickTest, TickElapsedAcrossTheWrapAndCountNeverZero)
{
    // Puts the count 16 ms before its wrap to 0, so the 60 ms sleep carries it across.
    zyn::platform::setTickCountForTesting(0xFFFFFFF0u);
    const uint32_t start = SWL_GetTickCount();
    EXPECT_FALSE(SWL_TickElapsed(start, 60000, nullptr));
    std::this_thread::sleep_for(std::chrono::milliseconds(60));
    uint32_t now = 0;
    EXPECT_TRUE(SWL_TickElapsed(start, 40, &now));
    EXPECT_LT(now, start); // wrapped
    EXPECT_FALSE(SWL_TickElapsed(start, 60000, nullptr));

    zyn::platform::setTickCountForTesting(0);
    EXPECT_NE(SWL_GetTickCount(), 0u);
}

TEST(SwlTickTest, SleepOfZeroSleepsTenMilliseconds)
{
    CTimeInterval interval;
    EXPECT_EQ(interval.GetElapsed(), -1);
    interval.Begin();
    SWL_Sleep(0);
    EXPECT_GE(interval.GetElapsedAndRestart(), 10);
    EXPECT_LT(interval.GetElapsed(), 10);
}

// ---- calendar time, with a zone that has daylight saving --------------------------------------

class SwlCalendarTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // POSIX zone text: CET-1 is one hour ahead of UTC, and summer time runs from the last
        // Sunday of March to the last Sunday of October, ending at 03:00. With the rules in the
        // text itself, no installed zone file is needed.
        setenv("TZ", "CET-1CEST,M3.5.0,M10.5.0/3", 1); // each test runs in its own process
        tzset();
    }
    static constexpr int64_t kUs = 1000000;
    static constexpr int64_t kSummerNoonUtc = 1719835200; // 2024-07-01 12:00:00 UTC, 14:00 CEST
    static constexpr int64_t kWinterNoonUtc = 1705320000; // 2024-01-15 12:00:00 UTC, 13:00 CET
    // The wall-clock constants are the local reading counted as if it were UTC: 1719835200 + 7200
    // for two hours in summer, 1705320000 + 3600 for one hour in winter.
    static constexpr int64_t kSummerWallClock = 1719842400; // 2024-07-01 14:00:00 as UTC
    static constexpr int64_t kWinterWallClock = 1705323600; // 2024-01-15 13:00:00 as UTC
};

TEST_F(SwlCalendarTest, CalendarTimeToWallClockAndBack)
{
    EXPECT_EQ(SWL_CTimeToMicroseconds(kSummerNoonUtc), kSummerWallClock * kUs);
    EXPECT_EQ(SWL_CTimeToMicroseconds(kWinterNoonUtc), kWinterWallClock * kUs);
    // The microseconds are cut off, not rounded: 999999 of them do not reach the next second.
    EXPECT_EQ(SWL_MicrosecondsToCTime(kSummerWallClock * kUs + 999999), kSummerNoonUtc);
    EXPECT_EQ(SWL_MicrosecondsToCTime(kWinterWallClock * kUs), kWinterNoonUtc);
}

TEST_F(SwlCalendarTest, FieldsFindDaylightSavingThemselves)
{
    // The arguments run from seconds up to years, with the month counted from 0 and the year from
    // 1900, so 6 and 124 are July 2024. The last argument is 0 in both calls, yet neither hour is
    // shifted.
    EXPECT_EQ(SWL_TmToMicroseconds(0, 0, 14, 1, 6, 124, 0), kSummerWallClock * kUs);
    EXPECT_EQ(SWL_TmToMicroseconds(0, 0, 13, 15, 0, 124, 0), kWinterWallClock * kUs);
}

TEST_F(SwlCalendarTest, TextsAndDayBoundsOfAWallClockReading)
{
    const int64_t reading = kSummerWallClock * kUs + 5 * 60 * kUs + 123456; // 14:05:00.123456
    char text[20] = {};
    SWL_FormatDateTime(reading, text);
    EXPECT_STREQ(text, "2024-07-01 14:05:00");

    char out[32];
    // The second argument picks the order of the date and the third the parts: 0 for date and
    // time, 1 for the date, 2 for the time.
    ASSERT_TRUE(SWL_FormatDateText(reading, 1, 0, out, sizeof out));
    EXPECT_STREQ(out, "2024/07/01 14:05:00");
    ASSERT_TRUE(SWL_FormatDateText(reading, 2, 1, out, 11));
    EXPECT_STREQ(out, "07/01/2024");
    ASSERT_TRUE(SWL_FormatDateText(reading, 3, 2, out, 10));
    EXPECT_STREQ(out, "14:05:00");
    // One byte too few in both calls: with the terminator the texts need 19 + 1 and 10 + 1.
    EXPECT_FALSE(SWL_FormatDateText(reading, 1, 0, out, 19));
    EXPECT_FALSE(SWL_FormatDateText(reading, 1, 1, out, 10));

    std::tm fields{};
    ASSERT_TRUE(SWL_MicrosecondsToTm(reading, &fields));
    EXPECT_EQ(fields.tm_hour, 14);

    ASSERT_TRUE(SWL_FormatDateText(SWL_DayBegin(reading), 1, 0, out, sizeof out));
    EXPECT_STREQ(out, "2024/07/01 00:00:00");
    ASSERT_TRUE(SWL_FormatDateText(SWL_DayEnd(reading), 1, 0, out, sizeof out));
    EXPECT_STREQ(out, "2024/07/01 23:59:59");
    // SWL_DayEnd gives the start of the day's last second; the exact form adds the 999999
    // microseconds that lead up to midnight.
    EXPECT_EQ(SWL_DayEndExact(reading), SWL_DayEnd(reading) + 999999);
}

TEST(SwlTimeTest, FileTimeAndCurrentTime)
{
    // File time counts steps of 100 ns from 1601, and the constant is the start of 1970. Ten
    // million steps are one second, or 1000000 microseconds.
    EXPECT_EQ(SWL_FileTimeToMicroseconds(116444736000000000ull), 0);
    EXPECT_EQ(SWL_FileTimeToMicroseconds(116444736000000000ull + 10 * 1000000), 1000000);
    const int64_t now = SWL_GetCurrentMicroseconds();
    EXPECT_NEAR(static_cast<double>(now / 1000000), static_cast<double>(std::time(nullptr)), 2.0);
}

// ---- bits, digits, paths, address configuration, kernel version, Base64 -----------------------

TEST(SwlBitsTest, PairOfWordsAndOneWord)
{
    uint32_t words[2] = {0, 0};
    SWL_SetBit64(words, 3);
    // Bit 40 is bit 8 of the second word, 40 - 32, which gives 0x100.
    SWL_SetBit64(words, 40);
    EXPECT_EQ(words[0], 0x8u);
    EXPECT_EQ(words[1], 0x100u);
    EXPECT_TRUE(SWL_TestBit64(words, 40));
    SWL_ClearBit64(words, 40);
    EXPECT_FALSE(SWL_TestBit64(words, 40));

    uint32_t word = 0;
    SWL_SetBit(&word, 33); // modulo 32
    EXPECT_EQ(word, 0x2u);
    EXPECT_TRUE(SWL_TestBit(word, 1));
    SWL_ClearBit(&word, 1);
    EXPECT_EQ(word, 0u);

    const unsigned char zero[8] = {};
    const unsigned char one[8] = {0, 0, 0, 0, 0, 0, 0, 1};
    EXPECT_TRUE(SWL_IsZero64(zero));
    EXPECT_FALSE(SWL_IsZero64(one));
    EXPECT_EQ(SWL_LowestBit(0b1100), 2);
    EXPECT_EQ(SWL_LowestBit(0x10), 4);
    // Zero gives 4 as well, so a result of 4 does not prove that a bit is set.
    EXPECT_EQ(SWL_LowestBit(0), 4);
}

TEST(SwlTextTest, DigitsAndRecordLogPaths)
{
    char digits[8] = "xxxxxxx";
    SWL_FormatDigits(42, 5, digits);
    // SWL_FormatDigits writes the five digits and no terminator, so the x characters behind them
    // survive and the string is built with an explicit length.
    EXPECT_EQ(std::string(digits, 7), "00042xx");

    char path[64];
    ASSERT_TRUE(SWL_RecLogPath(path, sizeof path, "/data/rec", false, 0));
    EXPECT_STREQ(path, "/data/rec/reclog.bin");
    ASSERT_TRUE(SWL_RecLogPath(path, sizeof path, "/data/rec", true, 7));
    EXPECT_STREQ(path, "/data/rec/00000007.dat");
    ASSERT_TRUE(SWL_DiskRecLogPath(path, sizeof path, 3, "/mnt", true, 12));
    EXPECT_STREQ(path, "/mnt/03/00000012.dat");
    // Without a root the disk number becomes a drive letter, 2 giving C, where a root gives a
    // two-digit directory such as 03.
    ASSERT_TRUE(SWL_DiskRecLogPath(path, sizeof path, 2, nullptr, false, 0));
    EXPECT_STREQ(path, "C:/reclog.bin");
    EXPECT_FALSE(SWL_RecLogPath(path, 8, "/data/rec", false, 0));
}

TEST(SwlFreeBuffersTest, ClosesFileAndClearsEveryPointer)
{
    std::FILE* file = std::tmpfile();
    char* first = new char[4];
    char* second = nullptr;
    // It gets the addresses of the variables, so it can set them to null itself. An entry that is
    // already null, such as second, is allowed.
    EXPECT_EQ(SWL_FreeBuffers(&file, {&first, &second}), 2);
    EXPECT_EQ(file, nullptr);
    EXPECT_EQ(first, nullptr);
    EXPECT_EQ(second, nullptr);
}

struct ConfigCase
{
    const char* name;
    const char* address;
    const char* mask;
    const char* gateway;
    bool valid;
};

void PrintTo(const ConfigCase& c, std::ostream* os)
{
    *os << c.name;
}

class CheckIPv4ConfigTest : public ::testing::TestWithParam<ConfigCase>
{};

TEST_P(CheckIPv4ConfigTest, ClassRules)
{
    const ConfigCase& c = GetParam();
    // SWL_CheckIPv4Config takes host order, while SWL_IPv4FromText gives network order.
    const auto host = [](const char* text) { return ntohl(SWL_IPv4FromText(text)); };
    EXPECT_EQ(SWL_CheckIPv4Config(host(c.address), host(c.mask), host(c.gateway)), c.valid);
}

INSTANTIATE_TEST_SUITE_P(
    Table, CheckIPv4ConfigTest,
    ::testing::Values(ConfigCase{"ClassC", "192.168.1.10", "255.255.255.0", "192.168.1.1", true},
                      ConfigCase{"ClassCWrongMask", "192.168.1.10", "255.255.0.0", "192.168.1.1", false},
                      ConfigCase{"ClassCOtherGateway", "192.168.1.10", "255.255.255.0", "192.168.2.1", false},
                      ConfigCase{"ClassB", "172.16.5.4", "255.255.0.0", "172.16.0.1", true},
                      ConfigCase{"ClassAWiderMask", "10.1.2.3", "255.255.0.0", "10.9.0.1", true},
                      ConfigCase{"ClassAShortMask", "10.1.2.3", "254.0.0.0", "10.0.0.1", false},
                      ConfigCase{"GappedMask", "10.1.2.3", "255.0.255.0", "10.0.0.1", false},
                      ConfigCase{"Loopback", "127.0.0.5", "255.0.0.0", "127.0.0.1", false},
                      ConfigCase{"Multicast", "234.1.1.1", "255.255.255.0", "234.1.1.2", false},
                      ConfigCase{"NetworkAddress", "192.168.1.0", "255.255.255.0", "192.168.1.1", false},
                      ConfigCase{"BroadcastAddress", "192.168.1.255", "255.255.255.0", "192.168.1.1", false},
                      ConfigCase{"GatewayHostZero", "192.168.1.10", "255.255.255.0", "192.168.1.0", false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SwlKernelVersionTest, PacksEightFieldsFromTheReleaseFile)
{
    const std::string path = ::testing::TempDir() + "osrelease";
    // The temporary stream is closed at the end of this statement, so the text is in the file
    // before it is read.
    std::ofstream(path) << "6.1.0-18-amd64\n";
    uint32_t version = 0;
    // Each of the first eight characters gives four bits, the first one the highest. '.' is 0x2E,
    // two below '0', which leaves E; '-' is 0x2D, three below, and leaves D.
    ASSERT_TRUE(SWL_ReadKernelVersion(&version, path.c_str()));
    // '6' '.' '1' '.' '0' '-' '1' '8': '.' and '-' fall below '0' and are cut to 4 bits.
    EXPECT_EQ(version, 0x6E1E0D18u);
    EXPECT_FALSE(SWL_ReadKernelVersion(&version, (path + ".missing").c_str()));
    EXPECT_TRUE(SWL_ReadKernelVersion(&version)); // the system's own file is found
}

TEST(SwlBase64Test, EncodesWithPadding)
{
    char out[16];
    EXPECT_EQ(SWL_Base64Encode(out, "abcd", 4), 8);
    EXPECT_STREQ(out, "YWJjZA==");
}

// ---- synchronisation objects ------------------------------------------------------------------

TEST(SwlSyncTest, EventWaitResetsAndSemaphoreCountsToOne)
{
    CSWL_Event event;
    EXPECT_EQ(event.WaitAndReset(0), zyn::Event::kFailed);
    ASSERT_TRUE(event.Create());
    EXPECT_EQ(event.WaitAndReset(0), zyn::Event::kTimeout);
    ASSERT_TRUE(event.Set());
    EXPECT_EQ(event.WaitAndReset(0), zyn::Event::kSignalled);
    EXPECT_EQ(event.WaitAndReset(0), zyn::Event::kTimeout); // reset by the wait

    CSWL_Semaphore semaphore;
    ASSERT_TRUE(semaphore.Create());
    std::thread releaser([&] { semaphore.Release(); });
    // Either order works: a release that comes before the wait is kept in the count.
    EXPECT_EQ(semaphore.Wait(), 0);
    releaser.join();

    CSWL_Lock lock;
    {
        CSWL_AutoLock guard(lock);
        EXPECT_TRUE(lock.Section()->tryLock()); // re-entrant
        lock.Unlock();
    }
    std::thread other([&] {
        // Succeeds only if both levels taken above were released, as another thread cannot share
        // the lock.
        EXPECT_TRUE(lock.Section()->tryLock());
        lock.Unlock();
    });
    other.join();
}

unsigned countUp(void* counter)
{
    static_cast<std::atomic<int>*>(counter)->fetch_add(1);
    return 0;
}

TEST(SwlThreadTest, StartStopAndCreateClose)
{
    std::atomic<int> counter{0};
    std::atomic<bool> running{false};
    SWL_Thread thread = SWL_StartThread(countUp, &counter, &running);
    ASSERT_TRUE(thread);
    // The flag is true however far the thread has come, since countUp neither reads nor clears it.
    EXPECT_TRUE(running.load());
    SWL_StopThread(&thread, &running);
    EXPECT_FALSE(thread);
    EXPECT_FALSE(running.load());

    int32_t id = 0;
    SWL_Thread created = SWL_CreateThread(&id, &counter, countUp);
    ASSERT_TRUE(created);
    EXPECT_NE(id, 0);
    SWL_CloseThread(created);
    EXPECT_FALSE(created);
    // Both threads have counted by now without any other waiting, so SWL_StopThread and
    // SWL_CloseThread must each have waited for their thread.
    EXPECT_EQ(counter.load(), 2);
}

} // namespace
