#pragma once

// The INI-file reader/writer behind the settings store, with the rules of the classic profile
// functions:
// - "[section]" lines open a section; "key=value" lines inside a section hold values; a line
//   without '=' is a key with an empty value; lines before the first section belong to no section.
// - Section and key names match without regard to ASCII case (never the process locale) and with
//   the blanks around them ignored; the first match in file order wins.
// - A value is the text after the first '=' as written (not trimmed; a trailing '\r' is dropped).
// - Writes change one line (or add one) and keep the rest of the file byte for byte.
//
// Parsed files are kept while the file's identity (device, inode), size, change time and
// modification time (nanoseconds) stay the same; a file changed within the same clock tick as its
// parse is read again until it is older than that. The file is looked at (one stat) at most once
// every kProfileRecheckMs per path, reads in between cost no system call:
// - a write through writeProfileString (any path, any thread of this process) is seen by the
//   next read on every thread, at once;
// - a change by anything else (another program, a file replaced by rename, deleted or made
//   unreadable, a direct write to the file) is seen within kProfileRecheckMs. A missing or
//   unreadable file is remembered the same way. clearProfileCache() forgets everything at once.

#include <cstddef>
#include <string>

namespace zyn::platform {

// The longest time a change made outside this process's writes stays unseen.
inline constexpr long long kProfileRecheckMs = 50;

// Reads (section, key) from `path`. With an empty section the result is the names of all
// sections, with an empty key the names of the section's keys, each followed by '\0'. Otherwise
// the stored value, or `defaultValue` when the file, section or key is missing, or when the path
// holds anything but a regular file (read without waiting: a named pipe never blocks a read). `found` (when not
// null) tells whether the value came from the file.
std::string getProfileString(const std::string& section, const std::string& key,
                             const std::string& defaultValue, const std::string& path, bool* found = nullptr);

// Writes (section, key) = value to `path`, creating the file (mode 0600) but not its folder.
// The file is replaced atomically (temporary file, then rename) and keeps its mode; a path that
// is a symbolic link is written through to its target when this user or root owns every link on
// the way (a link of another user is refused and logged). A path that holds anything but a
// regular file (a folder, a named pipe, a device) is refused at once. Section, key and value must not contain
// line breaks, the key no '=' and the section no ']'; empty section or key are refused.
// Returns true when the file was written.
bool writeProfileString(const std::string& section, const std::string& key, const std::string& value,
                        const std::string& path);

// Forgets every parsed file: the next read of each path looks at its file (tests use it to start
// cold, or after changing a file behind the store's back).
void clearProfileCache();

} // namespace zyn::platform
