#pragma once

#include <cstdint>
#include <string>

namespace zyn {

// Seconds since 1970-01-01 00:00:00 UTC.
using TimeValue = int64_t;

// The calendar time record (the platform's system-time layout; dayOfWeek is not used).
struct SystemTime
{
    uint16_t year = 0;
    uint16_t month = 0;
    uint16_t dayOfWeek = 0;
    uint16_t day = 0;
    uint16_t hour = 0;
    uint16_t minute = 0;
    uint16_t second = 0;
    uint16_t milliseconds = 0;
};

// The range of time values the conversions accept: 1970-01-01 00:00:00 to 3000-12-31 23:59:59
// UTC. Outside it a conversion fails.
inline constexpr TimeValue kMinTimeValue = 0;
inline constexpr TimeValue kMaxTimeValue = 32535215999;

inline constexpr const char* kDateTimeFormat = "%04d-%02d-%02d %02d:%02d:%02d";
inline constexpr const char* kSystemTimeFormat = "%04d-%02d-%02d %02d:%02d:%02d.%03d";

// Formats may only hold integer conversions (%d, %i, %u, %x, %X, %o with flags and width) and
// "%%"; a format with any other conversion, or with more conversions than values, is refused.
//
// The wide forms follow the same rules: texts and formats are converted to UTF-8 on the way in
// and results back on the way out, so other text in a format (any script) passes through; their
// 50-character limit counts wide characters.

// Reads year, month, day, hour, minute and second from `text` with the scanf-style `format`
// (empty = kDateTimeFormat; fields not read count as 0) and converts them as local time with the
// daylight-saving flag (1, 0, or -1 = let the system decide); overflowing fields are normalised
// (23:59:60 is midnight of the next day). Returns -1 when nothing could be read, the format is
// refused, or the result lies outside the accepted range.
TimeValue parseDateTime(const std::string& text, const std::string& format = {}, int isDst = -1);
TimeValue parseDateTime(const std::wstring& text, const std::wstring& format = {}, int isDst = -1);

// Fills `out` with year, month, day, hour, minute and second of `time`, as local time or UTC,
// using the printf-style `format` (empty = kDateTimeFormat). A time outside the accepted range,
// a refused format or a result of 50 characters or more leaves `out` unchanged and gives false.
bool formatTime(TimeValue time, std::string& out, const std::string& format = {}, bool local = true);
bool formatTime(TimeValue time, std::wstring& out, const std::wstring& format = {}, bool local = true);

// The same for a calendar record with milliseconds (empty format = kSystemTimeFormat); a null
// record leaves `out` unchanged.
bool formatSystemTime(const SystemTime* time, std::string& out, const std::string& format = {});
bool formatSystemTime(const SystemTime* time, std::wstring& out, const std::wstring& format = {});

struct TimeOfDay
{
    int64_t seconds = 0;
    int64_t microseconds = 0;
};

// The current local wall-clock time converted as local time (the system deciding daylight
// saving), and the current milliseconds times 1000. Returns 0.
int currentTimeOfDay(TimeOfDay& out);

// True when both times convert to local time and agree in every calendar field from the year
// down to the named unit; false when either cannot be converted.
bool sameYear(TimeValue a, TimeValue b);
bool sameMonth(TimeValue a, TimeValue b);
bool sameDay(TimeValue a, TimeValue b);
bool sameHour(TimeValue a, TimeValue b);
bool sameMinute(TimeValue a, TimeValue b);
bool sameSecond(TimeValue a, TimeValue b);

} // namespace zyn
