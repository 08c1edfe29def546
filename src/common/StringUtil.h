#pragma once

// Text routines shared by the whole runtime (the hex, case and trimming cores are
// platform/TextCore.h; toQString is in common/QtText.h). Narrow text is std::string (UTF-8 here), wide text is
// std::wstring; every routine has both forms with the same rules. Case folding and number
// handling never depend on the process locale: only the ASCII letters fold.

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <list>
#include <string>
#include <string_view>
#include <vector>

namespace zyn {

// Code pages understood by the conversions. The "ANSI" code page of this system is UTF-8.
constexpr unsigned kCodePageAnsi = 0;
constexpr unsigned kCodePageUtf8 = 65001;

// ---- case ----------------------------------------------------------------------------------
std::string& toLower(std::string& s);
std::wstring& toLower(std::wstring& s);
std::string& toUpper(std::string& s);
std::wstring& toUpper(std::wstring& s);
std::string toLowerCopy(std::string_view s);
std::wstring toLowerCopy(std::wstring_view s);
std::string toUpperCopy(std::string_view s);
std::wstring toUpperCopy(std::wstring_view s);

// ---- trimming: space and the codes 0..29 ----------------------------------------------------
std::string& trimLeft(std::string& s);
std::wstring& trimLeft(std::wstring& s);
std::string& trimRight(std::string& s);
std::wstring& trimRight(std::wstring& s);
std::string& trim(std::string& s);
std::wstring& trim(std::wstring& s);
// Copies from a zero-terminated text; a null pointer is empty text.
std::string trimLeftCopy(const char* s);
std::wstring trimLeftCopy(const wchar_t* s);
std::string trimRightCopy(const char* s);
std::wstring trimRightCopy(const wchar_t* s);
std::string trimCopy(const char* s);
std::wstring trimCopy(const wchar_t* s);

// ---- printf-style formatting ---------------------------------------------------------------
// Numbers are formatted as in the "C" locale whatever the process locale is. In wide formats a
// wide string argument is "%ls" ("%s" takes a narrow one). Text longer than 33,554,432
// characters, or an argument that cannot be encoded, leaves the output unchanged.
std::string format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
std::wstring format(const wchar_t* fmt, ...);
std::string& formatTo(std::string& out, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
std::wstring& formatTo(std::wstring& out, const wchar_t* fmt, ...);
std::string& formatToV(std::string& out, const char* fmt, va_list args) __attribute__((format(printf, 2, 0)));
std::wstring& formatToV(std::wstring& out, const wchar_t* fmt, va_list args);
std::string& appendFormat(std::string& out, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
std::wstring& appendFormat(std::wstring& out, const wchar_t* fmt, ...);
// The core of all of the above: appends to `out`.
void appendFormatV(const char* fmt, va_list args, std::string& out) __attribute__((format(printf, 1, 0)));
void appendFormatV(const wchar_t* fmt, va_list args, std::wstring& out);

// ---- splitting -------------------------------------------------------------------------------
// Clears the output and fills it with the maximal runs of non-delimiter characters (never an
// empty piece); every character of `delimiters` is one delimiter. Returns the number of pieces.
std::size_t split(std::string_view text, std::string_view delimiters, std::vector<std::string>& out);
std::size_t split(std::string_view text, std::string_view delimiters, std::list<std::string>& out);
std::size_t split(std::wstring_view text, std::wstring_view delimiters, std::vector<std::wstring>& out);
std::size_t split(std::wstring_view text, std::wstring_view delimiters, std::list<std::wstring>& out);
// The same pieces through the reentrant tokenizer over a copy; null pointers give no pieces.
std::list<std::string> tokenize(const char* text, const char* delimiters);
std::list<std::wstring> tokenize(const wchar_t* text, const wchar_t* delimiters);

// ---- replacement -----------------------------------------------------------------------------
// Replaces every non-overlapping occurrence of `searched`, left to right, in place; returns the
// count. An empty searched text or target changes nothing.
std::size_t replaceAll(std::string_view searched, std::string_view replacement, std::string& target);
std::size_t replaceAll(std::wstring_view searched, std::wstring_view replacement, std::wstring& target);

// ---- hex -------------------------------------------------------------------------------------
void toHex(const void* bytes, std::size_t length, std::string& out); // lower case
std::string toHex(const void* bytes, std::size_t length);
std::string toHex(const std::string& bytes);
// Decodes pairs of hex digits until the first bad pair; an odd last digit is ignored.
std::size_t fromHex(const char* text, std::size_t length, std::string& out);
std::string fromHex(const std::string& text);
// Zero-terminated "%02x"/"%02X" text into a buffer; 2 * length, or -1 for bad arguments or a
// capacity not above 2 * length.
int toHexBuffer(const void* bytes, int length, char* buffer, int capacity, bool lowerCase);

// ---- tests -----------------------------------------------------------------------------------
bool startsWith(std::string_view text, std::string_view prefix, bool ignoreCase = false);
bool startsWith(std::wstring_view text, std::wstring_view prefix, bool ignoreCase = false);
bool endsWith(std::string_view text, std::string_view suffix, bool ignoreCase = false);
bool endsWith(std::wstring_view text, std::wstring_view suffix, bool ignoreCase = false);
// Index of the first occurrence at or after `start`, or -1; an empty needle gives 0.
int findText(std::string_view text, std::string_view needle, int start = 0, bool ignoreCase = false);
int findText(std::wstring_view text, std::wstring_view needle, int start = 0, bool ignoreCase = false);

// ---- code-page conversions (UTF-8 <-> wide) ------------------------------------------------
// Lengths of -1 mean zero-terminated text, terminator included in the conversion. Invalid
// input becomes U+FFFD. Code pages other than 0 and 65001 fail.
bool toWideBuffer(const char* text, int length, wchar_t* buffer, int capacity,
                  unsigned codePage = kCodePageUtf8);
bool toWide(const char* text, int length, std::wstring& out, unsigned codePage = kCodePageUtf8);
bool toMultiByteBuffer(const wchar_t* text, int length, char* buffer, int capacity,
                       unsigned codePage = kCodePageUtf8);
bool wideToMultiByte(const wchar_t* text, int length, std::string& out, unsigned codePage = kCodePageUtf8);
bool wstringToMultiByte(const std::wstring& text, std::string& out, unsigned codePage = kCodePageUtf8);
std::string toMultiByte(const std::wstring& text, unsigned codePage = kCodePageUtf8);
std::string toMultiByte(const wchar_t* text, unsigned codePage = kCodePageUtf8);

// The conversions the wide wrappers of this runtime use at their edge.
std::wstring utf8ToWide(std::string_view text);
std::string wideToUtf8(std::wstring_view text);

// ---- other -----------------------------------------------------------------------------------
// Copies from the start-th character (counted from 1; 0 means 1), at most maxCount when above 0
// and at most capacity - 1, then zero-terminates. Returns the count, or -1 for a missing source
// or destination or a capacity of 0 or less.
int copySubstring(char* destination, int capacity, const char* source, int start, int maxCount);
int copySubstring(wchar_t* destination, int capacity, const wchar_t* source, int start, int maxCount);

// The decimal text of a signed 64-bit value.
std::string int64ToString(std::int64_t value);

} // namespace zyn

std::wstring Int64ToWString(std::int64_t value);
