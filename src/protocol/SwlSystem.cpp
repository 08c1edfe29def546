/*
 * Collects independent helpers, most of them stateless, around a few shared rules. Thread handles
 * own their thread: SWL_StartThread and SWL_StopThread pair a handle with a running flag that the
 * thread's function is expected to watch. Time values are wall-clock readings stored as if they
 * were UTC, so the conversions go through the local zone once and afterwards break down and format
 * without it. Division rounds down throughout, which keeps readings before 1970 in the right
 * second and day. Path and text builders check the length snprintf reports to detect cut output.
 */
#include "protocol/SwlSystem.h"

#include "common/Base64.h"
#include "common/Log.h"
#include "platform/SignalStack.h"
#include "platform/ThreadId.h"
#include "platform/Tick.h"

#include <chrono>
#include <cinttypes>
#include <cstring>
#include <exception>
#include <thread>
#include <fstream>
#include <string>

namespace {

constexpr int64_t kMicrosPerSecond = 1000000;
constexpr int64_t kMicrosPerDay = 86400 * kMicrosPerSecond;

// C++ division rounds towards zero, which would put times before 1970 into the following unit. For
// -1 and 1000000, q is 0 with a remainder, so the result is -1. The divisor must be positive.
int64_t floorDiv(int64_t value, int64_t divisor)
{
    const int64_t q = value / divisor;
    return (value % divisor != 0 && value < 0) ? q - 1 : q;
}

// snprintf returns the length the whole text needs without its terminator, so a result equal to
// size already means that the text was cut.
bool fits(int written, int size)
{
    return written >= 0 && written < size;
}

} // namespace

// ---- threads --------------------------------------------------------------------------------

SWL_Thread SWL_CreateThread(int32_t* threadId, void* parameter, SWL_ThreadProc start)
{
    auto thread = std::make_unique<zyn::Thread>([start, parameter] { start(parameter); });
    if (!thread->start())
        return nullptr;
    // Stored after the thread has started, so start may already be running before the id is
    // visible; it must not rely on finding it there.
    if (threadId)
        *threadId = thread->threadId();
    return thread;
}

void SWL_CloseThread(SWL_Thread& thread)
{
    // The handle is released only when join reports success; otherwise it stays set. An empty
    // handle is left alone.
    if (thread && thread->join(0))
        thread.reset();
}

SWL_Thread SWL_StartThread(SWL_ThreadProc start, void* parameter, std::atomic<bool>* running)
{
    // Set before the thread exists: a loop that tests the flag could otherwise see false on its
    // first pass and end at once.
    running->store(true);
    SWL_Thread thread = SWL_CreateThread(nullptr, parameter, start);
    if (!thread)
        running->store(false);
    return thread;
}

void SWL_StopThread(SWL_Thread* thread, std::atomic<bool>* running)
{
    if (!*thread)
        return;
    // The flag has to be cleared before the join below, which would otherwise wait for a loop that
    // was never told to end.
    if (running)
        running->store(false);
    if (SWL_IsCurrentThread(*thread)) {
        ZYN_LOGW("thread %d cannot wait for itself; it ends on its own", (*thread)->threadId());
        return;
    }
    SWL_CloseThread(*thread);
}

bool SWL_IsCurrentThread(const SWL_Thread& thread)
{
    return thread && thread->threadId() == zyn::platform::currentThreadId();
}

bool SWL_RunDetached(std::function<void()> work)
{
    // The std::thread constructor throws when the system refuses a thread; the handler turns that
    // into false. It does not cover work itself, which runs on the other thread, where an escaping
    // exception would end the process.
    try {
        std::thread([work = std::move(work)] {
            // An alternate signal stack belongs to a single thread, so it has to be set up on the
            // helper itself.
            zyn::platform::ensureAltSignalStack();
            work();
        }).detach();
    } catch (const std::exception& e) {
        ZYN_LOGE("no helper thread: %s", e.what());
        return false;
    }
    return true;
}

void SWL_Sleep(uint32_t ms)
{
    zyn::platform::sleepMs(ms == 0 ? 10 : ms);
}

zyn::CriticalSection* SWL_InitLock()
{
    return new zyn::CriticalSection;
}

void SWL_DestroyLock(zyn::CriticalSection*& lock)
{
    // Pairs with the new in SWL_InitLock. Deleting a null pointer does nothing, so a second call
    // is harmless, but no thread may still hold or wait for the lock.
    delete lock;
    lock = nullptr;
}

// ---- tick count -----------------------------------------------------------------------------

uint32_t SWL_GetTickCount()
{
    uint32_t now = zyn::platform::tickCount();
    while (now == 0)
        now = zyn::platform::tickCount();
    return now;
}

bool SWL_TickElapsed(uint32_t start, uint32_t interval, uint32_t* now)
{
    const uint32_t current = SWL_GetTickCount();
    if (now)
        *now = current;
    return SWL_IsTimeout(start, interval, current);
}

bool SWL_IsTimeout(uint32_t start, uint32_t interval, uint32_t now)
{
    // The subtraction wraps together with the count: start 0xFFFFFFF0 and now 0x10 give 0x20, so
    // 32 ms have passed. An interval of 0 has always elapsed.
    return static_cast<uint32_t>(now - start) >= interval;
}

// ---- bits -----------------------------------------------------------------------------------

bool SWL_TestBit64(const uint32_t words[2], unsigned n)
{
    return n < 32 ? SWL_TestBit(words[0], n) : SWL_TestBit(words[1], n - 32);
}

void SWL_SetBit64(uint32_t words[2], unsigned n)
{
    // n needs no reduction because SWL_SetBit takes it modulo 32: bit 40 becomes bit 8 of
    // words[1].
    SWL_SetBit(n < 32 ? &words[0] : &words[1], n);
}

void SWL_ClearBit64(uint32_t words[2], unsigned n)
{
    SWL_ClearBit(n < 32 ? &words[0] : &words[1], n);
}

bool SWL_TestBit(uint32_t word, unsigned n)
{
    return (word >> (n % 32)) & 1u;
}

void SWL_SetBit(uint32_t* word, unsigned n)
{
    *word |= 1u << (n % 32);
}

void SWL_ClearBit(uint32_t* word, unsigned n)
{
    *word &= ~(1u << (n % 32));
}

bool SWL_IsZero64(const void* data)
{
    uint64_t value = 0;
    // Copied instead of read through a cast pointer, so data needs no particular alignment.
    std::memcpy(&value, data, sizeof value);
    return value == 0;
}

int SWL_LowestBit(uint64_t value)
{
    // Bits above the lowest four are ignored: 0b1100 gives 2, while 0x10 gives 4, the same as 0.
    for (int i = 0; i < 4; ++i)
        if (value & (uint64_t{1} << i))
            return i;
    return 4;
}

// ---- calendar time --------------------------------------------------------------------------

int64_t SWL_FileTimeToMicroseconds(uint64_t fileTime)
{
    constexpr int64_t kEpochDifference = 116444736000000000; // 1601 to 1970 in 100 ns units
    // Ten units of 100 ns make one microsecond, so a FILETIME 10 units past the difference gives
    // 1.
    return (static_cast<int64_t>(fileTime) - kEpochDifference) / 10;
}

int64_t SWL_GetCurrentMicroseconds()
{
    using namespace std::chrono;
    return duration_cast<microseconds>(system_clock::now().time_since_epoch()).count();
}

int64_t SWL_TmToMicroseconds(int second, int minute, int hour, int day, int month, int year, int isDst)
{
    std::tm fields{};
    fields.tm_sec = second;
    fields.tm_min = minute;
    fields.tm_hour = hour;
    fields.tm_mday = day;
    fields.tm_mon = month;
    fields.tm_year = year;
    // A flag of 0 would make mktime read the fields as standard time; -1 makes it look up whether
    // daylight saving applies on that date.
    fields.tm_isdst = isDst == 0 ? -1 : isDst;
    // mktime also normalises fields out of range, so day 32 of January becomes 1 February before
    // the value is turned back into a wall-clock reading.
    return SWL_CTimeToMicroseconds(std::mktime(&fields));
}

int64_t SWL_CTimeToMicroseconds(int64_t calendarTime)
{
    const time_t t = static_cast<time_t>(calendarTime);
    std::tm local{};
    if (!localtime_r(&t, &local))
        return 0;
    // timegm reads the local fields as if they were UTC, and that makes the result a wall-clock
    // value. In a zone two hours ahead of UTC, calendar time 0 reads 02:00 and gives 7200000000.
    return static_cast<int64_t>(timegm(&local)) * kMicrosPerSecond;
}

int64_t SWL_MicrosecondsToCTime(int64_t microseconds)
{
    const time_t t = static_cast<time_t>(floorDiv(microseconds, kMicrosPerSecond));
    std::tm wallClock{};
    if (!gmtime_r(&t, &wallClock))
        return 0;
    // gmtime_r sets this flag to 0, which would shift summer readings by the daylight offset; -1
    // leaves the decision to mktime.
    wallClock.tm_isdst = -1;
    return std::mktime(&wallClock);
}

bool SWL_MicrosecondsToTm(int64_t microseconds, std::tm* out)
{
    // The reading is the wall clock already: break it down without a zone.
    const time_t t = static_cast<time_t>(floorDiv(microseconds, kMicrosPerSecond));
    return gmtime_r(&t, out) != nullptr;
}

int64_t SWL_DayBegin(int64_t microseconds)
{
    // Rounding down keeps earlier dates right: -1 belongs to the day that begins at -86400000000,
    // not to the one that begins at 0.
    return floorDiv(microseconds, kMicrosPerDay) * kMicrosPerDay;
}

int64_t SWL_DayEnd(int64_t microseconds)
{
    // The start of the day's last whole second: for a day beginning at 0 this is 86399000000,
    // while SWL_DayEndExact gives 86399999999.
    return SWL_DayBegin(microseconds) + kMicrosPerDay - kMicrosPerSecond;
}

int64_t SWL_DayEndExact(int64_t microseconds)
{
    return SWL_DayBegin(microseconds) + kMicrosPerDay - 1;
}

// ---- texts ----------------------------------------------------------------------------------

void SWL_FormatDateTime(int64_t microseconds, char* out)
{
    std::tm t{};
    SWL_MicrosecondsToTm(microseconds, &t);
    // Formatted here first because snprintf adds a terminator, which would overwrite the caller's
    // byte after the 19 characters.
    char text[64];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", t.tm_year + 1900, t.tm_mon + 1,
                  t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec);
    std::memcpy(out, text, 19);
}

bool SWL_FormatDateText(int64_t microseconds, int order, int kind, char* out, int size)
{
    // Date and time take 19 characters and a date alone 10, each plus a terminator. Any other kind
    // matches no case and is refused before out is touched.
    const bool roomy = (kind == 0 && size > 19) || (kind == 1 && size > 10) || (kind == 2 && size >= 10);
    if (!roomy || !out)
        return false;
    std::tm t{};
    SWL_MicrosecondsToTm(microseconds, &t);
    const unsigned long year = static_cast<unsigned long>(t.tm_year + 1900);
    const unsigned long month = static_cast<unsigned long>(t.tm_mon + 1);
    const unsigned long day = static_cast<unsigned long>(t.tm_mday);
    char date[32];
    if (order == 1)
        std::snprintf(date, sizeof date, "%lu/%02lu/%02lu", year, month, day);
    else if (order == 2)
        std::snprintf(date, sizeof date, "%02lu/%02lu/%lu", month, day, year);
    else
        std::snprintf(date, sizeof date, "%02lu/%02lu/%lu", day, month, year);
    char time[16];
    std::snprintf(time, sizeof time, "%02lu:%02lu:%02lu", static_cast<unsigned long>(t.tm_hour),
                  static_cast<unsigned long>(t.tm_min), static_cast<unsigned long>(t.tm_sec));
    if (kind == 1)
        return fits(std::snprintf(out, static_cast<size_t>(size), "%s", date), size);
    if (kind == 2)
        return fits(std::snprintf(out, static_cast<size_t>(size), "%s", time), size);
    return fits(std::snprintf(out, static_cast<size_t>(size), "%s %s", date, time), size);
}

void SWL_PrintTime(int64_t microseconds, bool raw)
{
    const uint64_t bits = static_cast<uint64_t>(microseconds);
    if (raw) {
        std::printf("%8x %8x\n", static_cast<unsigned>(bits >> 32),
                    static_cast<unsigned>(bits & 0xFFFFFFFFu));
        return;
    }
    std::tm t{};
    SWL_MicrosecondsToTm(microseconds, &t);
    // Subtracting the rounded-down second leaves a remainder from 0 to 999999 for negative values
    // as well: -1 prints 999999 within second 59 of the day before.
    std::printf("%d-%d-%d %d:%d:%d ms:%d\n", t.tm_year + 1900, t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min,
                t.tm_sec,
                static_cast<int>(microseconds - floorDiv(microseconds, kMicrosPerSecond) * kMicrosPerSecond));
}

void SWL_FormatDigits(uint32_t value, int width, char* out)
{
    // Fills from the right, taking the lowest digit each time: 1234 gives "001234" with width 6
    // and "34" with width 2. A width of 0 writes nothing.
    for (int i = width - 1; i >= 0; --i) {
        out[i] = static_cast<char>('0' + value % 10);
        value /= 10;
    }
}

bool SWL_RecLogPath(char* out, int size, const char* directory, bool withNumber, uint32_t number)
{
    if (!out || size <= 0)
        return false;
    const char* dir = directory ? directory : "";
    // Eight digits are a minimum: 42 becomes "00000042.dat", while a number with nine or ten
    // digits is written in full.
    const int n = withNumber
                      ? std::snprintf(out, static_cast<size_t>(size), "%s/%08" PRIu32 ".dat", dir, number)
                      : std::snprintf(out, static_cast<size_t>(size), "%s/reclog.bin", dir);
    return fits(n, size);
}

bool SWL_DiskRecLogPath(char* out, int size, int diskIndex, const char* base, bool withNumber,
                        uint32_t number)
{
    char directory[4096];
    // With base "/mnt" and index 3 the directory is "/mnt/03"; without a base, index 2 gives "C:".
    // A directory that does not fit ends the call before out is written.
    const int n = base ? std::snprintf(directory, sizeof directory, "%s/%02d", base, diskIndex)
                       : std::snprintf(directory, sizeof directory, "%c:", 'A' + diskIndex);
    if (!fits(n, static_cast<int>(sizeof directory)))
        return false;
    return SWL_RecLogPath(out, size, directory, withNumber, number);
}

int SWL_FreeBuffers(std::FILE** file, std::initializer_list<char**> buffers)
{
    if (file && *file) {
        std::fclose(*file);
        *file = nullptr;
    }
    for (char** buffer : buffers) {
        if (!buffer)
            continue;
        // The arrays must come from new[]. Clearing the pointer afterwards lets the same cleanup
        // run twice without a double delete.
        delete[] * buffer;
        *buffer = nullptr;
    }
    // Counts the list entries, including null ones that were skipped.
    return static_cast<int>(buffers.size());
}

// ---- address configuration ------------------------------------------------------------------

namespace {

// Mask and number of leading octets that address and gateway must share, for the address's class.
struct AddressClass
{
    // The smallest mask accepted, or the only one when exactMask is set.
    uint32_t minimumMask;
    bool exactMask;
    uint32_t sharedPrefix;
};

bool addressClass(uint32_t firstOctet, AddressClass* out)
{
    if (firstOctet >= 1 && firstOctet <= 126)
        *out = {0xFF000000u, false, 0xFF000000u};
    else if (firstOctet >= 128 && firstOctet <= 191)
        *out = {0xFFFF0000u, true, 0xFFFF0000u};
    else if (firstOctet >= 192 && firstOctet <= 233)
        *out = {0xFFFFFF00u, true, 0xFFFFFF00u};
    else
        return false;
    return true;
}

} // namespace

bool SWL_CheckIPv4Config(uint32_t address, uint32_t mask, uint32_t gateway)
{
    const uint32_t hostBits = ~mask;
    if ((hostBits & (hostBits + 1)) != 0) // the ones of the mask are not contiguous from the top
        return false;
    AddressClass cls{};
    if (!addressClass(address >> 24, &cls))
        return false;
    // Comparing by size is valid because the mask is known to be contiguous here: a larger value
    // means a longer prefix.
    if (cls.exactMask ? mask != cls.minimumMask : mask < cls.minimumMask)
        return false;
    if ((address & cls.sharedPrefix) != (gateway & cls.sharedPrefix))
        return false;
    const uint32_t host = address & hostBits;
    return host != 0 && host != hostBits && (gateway & hostBits) != 0;
}

bool SWL_ReadKernelVersion(uint32_t* out, const char* path)
{
    std::ifstream file(path);
    if (!file)
        return false;
    std::string line;
    std::getline(file, line);
    uint32_t packed = 0;
    for (std::size_t i = 0; i < 8; ++i) {
        // Punctuation is packed like digits: '.' minus '0' is -2, which keeps 14 in four bits.
        // "5.10.0-8" therefore becomes 0x5E10E0D8. An empty first line gives 0 and still counts as
        // success.
        const uint32_t field = i < line.size() ? static_cast<uint32_t>(line[i] - '0') & 0xFu : 0u;
        packed |= field << (28 - 4 * i);
    }
    *out = packed;
    return true;
}

int SWL_Base64Encode(char* out, const void* data, int length)
{
    // Each started group of three bytes becomes four characters: 5 bytes give 8 and 0 bytes give
    // 0. The encoder is offered one more for the terminator, which the returned count leaves out.
    const int encoded = (length + 2) / 3 * 4;
    zyn::base64Encode(data, length, out, encoded + 1);
    return encoded;
}
