#pragma once

// Path texts and whole-file operations. Both '\' and '/' separate on input; paths come out with
// '/'. A path is absolute when it starts with '/'; a ':' inside a name is an ordinary character.

#include <cstdint>
#include <functional>
#include <string>

namespace zyn {

// Attribute bits handed to a directory visitor.
constexpr std::uint32_t kFileAttributeReadOnly = 0x01;
constexpr std::uint32_t kFileAttributeHidden = 0x02; // name begins with '.'
constexpr std::uint32_t kFileAttributeDirectory = 0x10;
constexpr std::uint32_t kFileAttributeNormal = 0x80;
constexpr std::uint32_t kFileAttributeSymlink = 0x400; // never carries the directory bit

// A file time: 100-nanosecond units since 1601-01-01 UTC.
using FileTime = std::uint64_t;
FileTime fileTimeFromUnix(std::int64_t seconds, std::int64_t nanoseconds);

// (directory as handed to this level, entry name, attributes, size, creation time, last-access
// time, last-write time) -> true goes on, false stops listing the current directory.
using DirectoryVisitor =
    std::function<bool(const std::string& directory, const std::string& name, std::uint32_t attributes,
                       std::uint64_t size, FileTime creation, FileTime lastAccess, FileTime lastWrite)>;

// ---- path texts ------------------------------------------------------------------------------
// Every '\' becomes '/'; then every pair of '/' after the first two characters becomes one, in one
// left-to-right pass. The first two characters never change.
std::string& normalizePath(std::string& path);
std::wstring& normalizePath(std::wstring& path);
bool isAbsolutePath(const std::string& path);
bool isAbsolutePath(const std::wstring& path);
// A root: "/" itself, or a share root "//server" / "//server/share" (trailing '/' allowed).
bool isRootPath(const std::string& path);
std::string joinPath(std::string base, std::string name);
std::wstring joinPath(std::wstring base, std::wstring name);
// The text after the last separator (the whole path when it has none); without the extension it
// is cut before its last '.'.
std::string fileNameOf(const std::string& path, bool withExtension = true);
std::wstring fileNameOf(const std::wstring& path, bool withExtension = true);
// The text up to and including the last separator, '\' written as '/'; empty when there is none.
std::string directoryOf(const std::string& path);
std::wstring directoryOf(const std::wstring& path);

// The running executable: its folder with a trailing '/', and its file name (without the part
// from the last '.' when withExtension is false). The module handle names the executable; any
// value is taken as the program itself. Empty when /proc/self/exe cannot be read.
using ModuleHandle = const void*;
std::string moduleDirectory(ModuleHandle module = nullptr);
std::string moduleFileName(ModuleHandle module = nullptr, bool withExtension = true);
// The executable's file name without directory and without the part from its last '.'.
std::string executableBaseName();

// "%NAME%" references expanded; "%LOCALAPPDATA%" falls back to the XDG data folder.
std::string expandEnvironmentStrings(const std::string& text);

// ---- directories -----------------------------------------------------------------------------
// Lists `directory` (entries matching `pattern`, "*" when empty) and calls the visitor for each;
// with `recursive`, enters subdirectories that match the pattern (a directory is visited before
// its contents). Symbolic links are reported as links and never entered. False for an empty
// visitor or directory, a missing directory, or nothing matching.
bool walkDirectory(const std::string& directory, const DirectoryVisitor& visitor, bool recursive = false,
                   const std::string& pattern = "*");
bool walkDirectory(const std::wstring& directory, const DirectoryVisitor& visitor, bool recursive = false,
                   const std::wstring& pattern = L"*");
// Deletes everything inside the directory (links themselves, never what they point to) and keeps
// the directory; stops at the first failure.
bool clearDirectory(const std::string& directory);
bool clearDirectory(const std::wstring& directory);
bool removeDirectory(std::string directory);
bool removeDirectory(std::wstring directory);
// Copies a tree; a file that exists at the destination fails unless `overwrite`; links are copied
// as links.
bool copyDirectory(const std::string& source, const std::string& destination, bool overwrite);
bool copyDirectory(const std::wstring& source, const std::wstring& destination, bool overwrite);
// Creates every missing folder of the chain; folders that exist count as success. New folders get
// `mode` (less the umask).
bool createDirectories(std::string path, unsigned mode = 0777);
bool createDirectories(std::wstring path, unsigned mode = 0777);

// ---- whole files -----------------------------------------------------------------------------
// The whole file into `out`; false (and `out` empty) when it cannot be opened or read completely.
bool readFile(std::string path, std::string& out);
bool readFile(std::wstring path, std::string& out);
// The whole file as bytes; empty on failure.
std::string readFile(const std::string& path);
std::string readFile(const std::wstring& path);
// Truncates (or appends to) the file and writes the bytes; false when any step fails.
bool writeFile(std::string path, const void* data, std::size_t length, bool append = false);
bool writeFile(std::wstring path, const void* data, std::size_t length, bool append = false);
// Sets the times that are not null. Linux keeps no settable creation time: that one is ignored.
bool setFileTimes(std::string path, const FileTime* creation, const FileTime* lastAccess,
                  const FileTime* lastWrite);
bool setFileTimes(std::wstring path, const FileTime* creation, const FileTime* lastAccess,
                  const FileTime* lastWrite);

} // namespace zyn
