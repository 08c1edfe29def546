#pragma once

#include <cstdint>
#include <string>

namespace zyn {

// A version number: four 16-bit parts, most significant first (major, minor, build, revision).
using VersionNumber = uint64_t;

constexpr VersionNumber makeVersion(unsigned major, unsigned minor, unsigned build, unsigned revision)
{
    return (static_cast<uint64_t>(major & 0xFFFF) << 48) | (static_cast<uint64_t>(minor & 0xFFFF) << 32)
           | (static_cast<uint64_t>(build & 0xFFFF) << 16) | static_cast<uint64_t>(revision & 0xFFFF);
}

// The version this program was built as (the build system's project version).
VersionNumber buildVersion();

// The version information of a file: executables here carry none of their own, so this is the
// build's version for the running executable (any path naming the same file) and 0 for any other
// file or an empty path. The product and file versions are the same.
VersionNumber fileVersion(const std::string& path, bool product = true);

// fileVersion of a module's file path; an empty module means the running executable.
VersionNumber moduleVersion(const std::string& module = {}, bool product = true);

// "%d.%d.%d.%d" of major, minor, build and revision; empty text for 0. The narrow form is
// versionText(v), the wide one versionText<wchar_t>(v).
template <typename Char = char>
std::basic_string<Char> versionText(VersionNumber version);
template <>
std::string versionText<char>(VersionNumber version);
template <>
std::wstring versionText<wchar_t>(VersionNumber version);

} // namespace zyn
