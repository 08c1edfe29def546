#include "common/TimeUtils.h"

#include "common/StringUtil.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>
#include <string>
#include <utility>
#include <sys/time.h>

namespace zyn {

namespace {

// Results of this many characters or more are not produced.
constexpr size_t kResultLimit = 50;
// Room for any result under the limit in UTF-8 (at most four bytes a character).
constexpr size_t kResultBytes = 4 * kResultLimit;

// Counts the integer conversions of a printf/scanf format; -1 when it holds anything else.
int integerConversions(const char* format)
{
    int count = 0;
    for (const char* p = format; *p; ++p) {
        if (*p != '%')
            continue;
        ++p;
        if (*p == '%')
            continue;
        while (*p == '-' || *p == '+' || *p == ' ' || *p == '#' || *p == '0')
            ++p;
        while (*p >= '0' && *p <= '9')
            ++p;
        switch (*p) {
        case 'd':
        case 'i':
        case 'u':
        case 'x':
        case 'X':
        case 'o': ++count; break;
        default: return -1; // length modifiers, '*', strings, pointers, a trailing '%': refused
        }
    }
    return count;
}

bool inRange(TimeValue t)
{
    return t >= kMinTimeValue && t <= kMaxTimeValue;
}

bool toCalendar(TimeValue t, bool local, tm& out)
{
    if (!inRange(t))
        return false;
    const time_t value = static_cast<time_t>(t);
    return local ? localtime_r(&value, &out) != nullptr : gmtime_r(&value, &out) != nullptr;
}

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
// The UTF-8 text of the format over the values; false when the format is refused or the text
// could not hold kResultLimit wide characters. The callers apply the limit in their own units.
template <typename... Ints>
bool formatInts(std::string& out, const char* format, int maxConversions, Ints... values)
{
    const int n = integerConversions(format);
    if (n < 0 || n > maxConversions)
        return false;
    char buf[kResultBytes];
    const int len = std::snprintf(buf, sizeof buf, format, values...);
    if (len < 0 || static_cast<size_t>(len) >= sizeof buf)
        return false;
    out.assign(buf, static_cast<size_t>(len));
    return true;
}
#pragma GCC diagnostic pop

// Hands a finished text to the caller's output when it stays under the limit.
bool deliver(std::string text, std::string& out)
{
    if (text.size() >= kResultLimit)
        return false;
    out = std::move(text);
    return true;
}

bool deliver(const std::string& utf8, std::wstring& out)
{
    std::wstring text = utf8ToWide(utf8);
    if (text.size() >= kResultLimit)
        return false;
    out = std::move(text);
    return true;
}

bool formatTimeText(TimeValue time, std::string& text, const std::string& format, bool local)
{
    tm t{};
    if (!toCalendar(time, local, t))
        return false;
    return formatInts(text, format.empty() ? kDateTimeFormat : format.c_str(), 6, t.tm_year + 1900,
                      t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec);
}

bool formatSystemTimeText(const SystemTime* time, std::string& text, const std::string& format)
{
    if (!time)
        return false;
    return formatInts(
        text, format.empty() ? kSystemTimeFormat : format.c_str(), 7, static_cast<int>(time->year),
        static_cast<int>(time->month), static_cast<int>(time->day), static_cast<int>(time->hour),
        static_cast<int>(time->minute), static_cast<int>(time->second), static_cast<int>(time->milliseconds));
}

enum Unit { Year, Month, Day, Hour, Minute, Second };

bool sameUpTo(TimeValue a, TimeValue b, Unit unit)
{
    tm x{}, y{};
    if (!toCalendar(a, true, x) || !toCalendar(b, true, y))
        return false;
    const int fx[] = {x.tm_year, x.tm_mon, x.tm_mday, x.tm_hour, x.tm_min, x.tm_sec};
    const int fy[] = {y.tm_year, y.tm_mon, y.tm_mday, y.tm_hour, y.tm_min, y.tm_sec};
    for (int i = 0; i <= unit; ++i) {
        if (fx[i] != fy[i])
            return false;
    }
    return true;
}

int clampToInt(long long v)
{
    return v > 1000000 ? 1000000 : v < -1000000 ? -1000000 : static_cast<int>(v);
}

// mktime reads the zone again on every call (a look at the zone file each time); here the zone is
// read again once a second, and at once when TZ changes, which is as soon as a new zone can matter.
void refreshZoneNowAndThen()
{
    static std::mutex mutex;
    static time_t lastSecond = -1;
    static std::string lastTz;
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC_COARSE, &now);
    const char* tz = std::getenv("TZ");
    std::lock_guard<std::mutex> lock(mutex);
    const bool tzSame = tz ? lastTz == tz : lastTz == "\x01unset";
    if (now.tv_sec == lastSecond && tzSame)
        return;
    lastSecond = now.tv_sec;
    lastTz = tz ? tz : "\x01unset";
    tzset();
}

bool zoneOffsetAt(time_t at, long& offset)
{
    tm local{};
    if (!localtime_r(&at, &local))
        return false;
    offset = local.tm_gmtoff;
    return true;
}

// The local seconds of the calendar fields, as mktime gives them with the daylight-saving flag
// left to the system. Where the zone's offset is the same a day before and a day after the wall
// time, that offset applies; near a change of offset mktime decides (gaps and repeated hours).
time_t localSeconds(tm fields)
{
    refreshZoneNowAndThen();
    tm utc = fields;
    const time_t wall = timegm(&utc);
    long before = 0;
    long after = 0;
    long at = 0;
    if (wall == static_cast<time_t>(-1) || !zoneOffsetAt(wall - 86400, before)
        || !zoneOffsetAt(wall + 86400, after) || before != after || !zoneOffsetAt(wall - before, at)
        || at != before)
        return std::mktime(&fields);
    return wall - before;
}

} // namespace

TimeValue parseDateTime(const std::string& text, const std::string& format, int isDst)
{
    const char* fmt = format.empty() ? kDateTimeFormat : format.c_str();
    const int n = integerConversions(fmt);
    if (n < 0 || n > 6)
        return -1;
    int f[6] = {0, 0, 0, 0, 0, 0};
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
    const int read = std::sscanf(text.c_str(), fmt, &f[0], &f[1], &f[2], &f[3], &f[4], &f[5]);
#pragma GCC diagnostic pop
    if (read <= 0)
        return -1;
    tm t{};
    // Fields far out of any calendar's range cannot overflow the conversion below.
    t.tm_year = clampToInt(static_cast<long long>(f[0]) - 1900);
    t.tm_mon = clampToInt(static_cast<long long>(f[1]) - 1);
    t.tm_mday = clampToInt(f[2]);
    t.tm_hour = clampToInt(f[3]);
    t.tm_min = clampToInt(f[4]);
    t.tm_sec = clampToInt(f[5]);
    t.tm_isdst = isDst < 0 ? -1 : (isDst > 0 ? 1 : 0);
    const time_t value = isDst < 0 ? localSeconds(t) : std::mktime(&t);
    if (value == static_cast<time_t>(-1) || !inRange(static_cast<TimeValue>(value)))
        return -1;
    return static_cast<TimeValue>(value);
}

TimeValue parseDateTime(const std::wstring& text, const std::wstring& format, int isDst)
{
    return parseDateTime(wideToUtf8(text), wideToUtf8(format), isDst);
}

bool formatTime(TimeValue time, std::string& out, const std::string& format, bool local)
{
    std::string text;
    return formatTimeText(time, text, format, local) && deliver(std::move(text), out);
}

bool formatTime(TimeValue time, std::wstring& out, const std::wstring& format, bool local)
{
    std::string text;
    return formatTimeText(time, text, wideToUtf8(format), local) && deliver(text, out);
}

bool formatSystemTime(const SystemTime* time, std::string& out, const std::string& format)
{
    std::string text;
    return formatSystemTimeText(time, text, format) && deliver(std::move(text), out);
}

bool formatSystemTime(const SystemTime* time, std::wstring& out, const std::wstring& format)
{
    std::string text;
    return formatSystemTimeText(time, text, wideToUtf8(format)) && deliver(text, out);
}

int currentTimeOfDay(TimeOfDay& out)
{
    timeval now{};
    gettimeofday(&now, nullptr);
    const time_t secs = now.tv_sec;
    tm local{};
    localtime_r(&secs, &local);
    local.tm_isdst = -1;
    out.seconds = static_cast<int64_t>(std::mktime(&local));
    out.microseconds = static_cast<int64_t>(now.tv_usec / 1000) * 1000;
    return 0;
}

bool sameYear(TimeValue a, TimeValue b)
{
    return sameUpTo(a, b, Year);
}
bool sameMonth(TimeValue a, TimeValue b)
{
    return sameUpTo(a, b, Month);
}
bool sameDay(TimeValue a, TimeValue b)
{
    return sameUpTo(a, b, Day);
}
bool sameHour(TimeValue a, TimeValue b)
{
    return sameUpTo(a, b, Hour);
}
bool sameMinute(TimeValue a, TimeValue b)
{
    return sameUpTo(a, b, Minute);
}
bool sameSecond(TimeValue a, TimeValue b)
{
    return sameUpTo(a, b, Second);
}

} // namespace zyn
