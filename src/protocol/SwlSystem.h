#pragma once

// Portable system helpers of the protocol layer: threads, sleeps, locks, the tick count, bit
// sets, calendar-time conversions and texts, record-log paths, an address-configuration check,
// the kernel version and Base64. Plain functions; none throws.
//
// Time values: "microseconds" are microseconds since 1970-01-01 of a wall-clock reading taken as
// UTC (the device's local time without a zone), unless a function says otherwise.
//
// Threading: every function may be called from any thread.

#include "common/Mutex.h"
#include "common/Thread.h"

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <functional>
#include <initializer_list>
#include <memory>

// ---- threads --------------------------------------------------------------------------------

// Start function of a thread: gets the parameter given at creation; its result is dropped.
using SWL_ThreadProc = unsigned (*)(void* parameter);
// A thread of this layer. Its threads are zyn::Thread, so that a crash on them still leaves a
// report. Null when there is none.
using SWL_Thread = std::unique_ptr<zyn::Thread>;

// Creates and starts a thread running start(parameter); its id goes to `threadId` (may be null).
// Null when the thread cannot be created.
SWL_Thread SWL_CreateThread(int32_t* threadId, void* parameter, SWL_ThreadProc start);
// Waits without limit for the thread to end and releases it; the handle becomes null.
void SWL_CloseThread(SWL_Thread& thread);
// Sets the running flag, starts start(parameter) and clears the flag again when no thread could
// be created (then null).
SWL_Thread SWL_StartThread(SWL_ThreadProc start, void* parameter, std::atomic<bool>* running);
// When a thread is set: clears the running flag (when given), waits without limit for the thread
// and releases it. Called on that thread itself it only clears the flag and logs: a thread
// cannot wait for itself; the handle then stays for a later stop from another thread.
void SWL_StopThread(SWL_Thread* thread, std::atomic<bool>* running);
// True when the calling thread is the one behind `thread`.
bool SWL_IsCurrentThread(const SWL_Thread& thread);

// Runs `work` on a detached helper thread that has an alternate signal stack: for an owner that
// must join a thread it is running on (it cannot wait for itself). False when no thread could be
// made; then nothing runs.
bool SWL_RunDetached(std::function<void()> work);

// Sleeps `ms` milliseconds; 0 sleeps 10 ms.
void SWL_Sleep(uint32_t ms);

// A new lock, and its release (the pointer becomes null).
zyn::CriticalSection* SWL_InitLock();
void SWL_DestroyLock(zyn::CriticalSection*& lock);

// ---- tick count -----------------------------------------------------------------------------

// The 32-bit millisecond tick count; never 0 (read again while it is).
uint32_t SWL_GetTickCount();
// Reads the tick count (stored into `now` when given); true when now - start, as unsigned 32-bit
// arithmetic, is at least `interval`, so the wrap of the count does no harm.
bool SWL_TickElapsed(uint32_t start, uint32_t interval, uint32_t* now);
// The same test on given values.
bool SWL_IsTimeout(uint32_t start, uint32_t interval, uint32_t now);

// ---- bits -----------------------------------------------------------------------------------

// Bit n of a pair of 32-bit words: n below 32 in words[0], otherwise bit n - 32 of words[1]
// (n at most 63).
bool SWL_TestBit64(const uint32_t words[2], unsigned n);
void SWL_SetBit64(uint32_t words[2], unsigned n);
void SWL_ClearBit64(uint32_t words[2], unsigned n);
// Bit n modulo 32 of one word.
bool SWL_TestBit(uint32_t word, unsigned n);
void SWL_SetBit(uint32_t* word, unsigned n);
void SWL_ClearBit(uint32_t* word, unsigned n);
// True when the 8 bytes at `data` are all zero.
bool SWL_IsZero64(const void* data);
// Index 0..3 of the lowest set bit among the four lowest bits of `value`; 4 when none is set.
int SWL_LowestBit(uint64_t value);

// ---- calendar time --------------------------------------------------------------------------

// A FILETIME (100 ns units since 1601-01-01) to microseconds since 1970-01-01.
int64_t SWL_FileTimeToMicroseconds(uint64_t fileTime);
// The current UTC time in microseconds since 1970.
int64_t SWL_GetCurrentMicroseconds();
// Local calendar fields (month 0-based, year minus 1900) to microseconds; a daylight flag of 0
// lets the conversion find daylight saving itself.
int64_t SWL_TmToMicroseconds(int second, int minute, int hour, int day, int month, int year, int isDst);
// Calendar time (seconds since the epoch) to its local wall-clock reading, taken as UTC.
int64_t SWL_CTimeToMicroseconds(int64_t calendarTime);
// The inverse: a wall-clock reading in microseconds back to the calendar time (daylight saving
// found by the conversion).
int64_t SWL_MicrosecondsToCTime(int64_t microseconds);
// The broken-down wall-clock time of a reading; false when it cannot be converted.
bool SWL_MicrosecondsToTm(int64_t microseconds, std::tm* out);
// The readings of 00:00:00, 23:59:59 and 23:59:59.999999 of the same day.
int64_t SWL_DayBegin(int64_t microseconds);
int64_t SWL_DayEnd(int64_t microseconds);
int64_t SWL_DayEndExact(int64_t microseconds);

// ---- texts ----------------------------------------------------------------------------------

// "YYYY-MM-DD hh:mm:ss" into exactly 19 characters of `out`; no terminator is written.
void SWL_FormatDateTime(int64_t microseconds, char* out);
// Date and/or time text. Order 1 year/month/day, 2 month/day/year, others day/month/year; kind
// 0 date, a blank and hh:mm:ss, 1 date only, 2 time only. False (nothing written) unless `size`
// is above 19 (kind 0), above 10 (kind 1) or at least 10 (kind 2).
bool SWL_FormatDateText(int64_t microseconds, int order, int kind, char* out, int size);
// Prints the value to stdout: raw as "%8x %8x" (high and low word), otherwise as date, time and
// the microsecond remainder.
void SWL_PrintTime(int64_t microseconds, bool raw);
// Exactly `width` decimal digits, zero-padded on the left (higher digits dropped); no terminator.
void SWL_FormatDigits(uint32_t value, int width, char* out);

// "<directory>/reclog.bin", or with a number "<directory>/<number as 8 digits>.dat". False when
// `size` cannot hold it (then `out` holds a cut, terminated text).
bool SWL_RecLogPath(char* out, int size, const char* directory, bool withNumber, uint32_t number);
// The same under "<base>/<disk index as 2 digits>", or, without a base, under the drive
// "<letter>:" (disk index 0 = A).
bool SWL_DiskRecLogPath(char* out, int size, int diskIndex, const char* base, bool withNumber,
                        uint32_t number);

// Closes the file (when open) and clears it, deletes each array and clears its pointer; returns
// the number of arrays given.
int SWL_FreeBuffers(std::FILE** file, std::initializer_list<char**> buffers);

// True when address, mask and gateway (host order) make a usable classful configuration: mask
// contiguous from the top; first octet not 0, not 127, not above 233; 1..126 needs a mask of at
// least 255.0.0.0 and the gateway's first octet, 128..191 exactly 255.255.0.0 and the first two
// octets, 192..233 exactly 255.255.255.0 and the first three; address and gateway have a host
// part other than zero, the address one other than all ones.
bool SWL_CheckIPv4Config(uint32_t address, uint32_t mask, uint32_t gateway);

// The kernel release file of this system.
inline constexpr const char* kSwlKernelReleasePath = "/proc/sys/kernel/osrelease";
// Packs the first eight characters of the file's first line, each minus '0' and cut to 4 bits,
// into the eight 4-bit fields of `out`, first character highest (missing characters count 0).
// False when the file cannot be read.
bool SWL_ReadKernelVersion(uint32_t* out, const char* path = kSwlKernelReleasePath);

// Standard Base64 with "=" fill and a terminator into `out` (room for 4 * ceil(length / 3) + 1
// characters); returns 4 * ceil(length / 3).
int SWL_Base64Encode(char* out, const void* data, int length);
