/*
 * Reads and writes typed settings in a profile file identified by a main path, with an optional
 * overlay file beside it whose non-empty values win on reading. Typed getters fetch text through
 * the narrow getString and then convert it; typed setters turn their value into text and pass it
 * to setString, which writes to the main file only. Wide and C-string overloads convert to UTF-8
 * std::string and forward, so the rules live in the narrow versions. A mutex guards the two paths,
 * which change together. Two function-local stores serve the whole process, and the first name
 * that takes effect fixes each one's path.
 */
#include "common/IniFile.h"

#include "common/FileUtil.h"
#include "common/StringUtil.h"
#include "platform/CLocale.h"
#include "platform/Environment.h"
#include "platform/IniProfile.h"

#include <climits>
#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A null pointer becomes an empty string, because constructing std::string from null is undefined.
// The C-string overloads therefore treat a null key, section or default exactly like an empty one.
std::string str(const char* s)
{
    return s ? std::string(s) : std::string();
}
std::string str(const wchar_t* s)
{
    return s ? zyn::wideToUtf8(s) : std::string();
}
std::string str(const std::wstring& s)
{
    return zyn::wideToUtf8(s);
}
std::wstring wstr(const std::string& s)
{
    return zyn::utf8ToWide(s);
}

// stat follows symbolic links, so a link whose target is gone counts as missing. An empty path is
// rejected before the call.
bool fileExists(const std::string& path)
{
    struct stat st;
    return !path.empty() && stat(path.c_str(), &st) == 0;
}

// The "C"-locale conversions: digits up to the first character that is not one, no digits give 0,
// values out of range are clamped.
std::int64_t toInt64(std::string text)
{
    // The prefix test below looks at the very first characters, so surrounding blanks must go
    // first; lowering the case lets "0X" match as well.
    zyn::trim(text);
    zyn::toLower(text);
    // "0x1F" is read in base 16 and gives 31. Everything else is read in base 10, so a leading
    // zero does not mean octal: "010" gives 10.
    const int base = zyn::startsWith(text, "0x") ? 16 : 10;
    return strtoll_l(text.c_str(), nullptr, base, zyn::platform::cLocale());
}

// Narrows by saturating instead of wrapping: 3000000000 becomes 2147483647, where a plain cast
// would typically give a negative number.
int clampInt(std::int64_t v)
{
    if (v > INT_MAX)
        return INT_MAX;
    if (v < INT_MIN)
        return INT_MIN;
    return static_cast<int>(v);
}

std::vector<std::string> narrowList(const std::vector<std::wstring>& list)
{
    std::vector<std::string> out;
    out.reserve(list.size());
    for (const auto& s : list)
        out.push_back(zyn::wideToUtf8(s));
    return out;
}

// The separator goes between elements only, so {"a", "b"} with "," gives "a,b" and an empty list
// gives an empty string. Elements are not escaped: one that contains the separator reads back as
// several.
std::string join(const std::vector<std::string>& list, const std::string& separator)
{
    std::string out;
    for (std::size_t i = 0; i < list.size(); ++i) {
        if (i)
            out += separator;
        out += list[i];
    }
    return out;
}

} // namespace

// ---- paths ---------------------------------------------------------------------------------

IniFile::IniFile(const std::string& path)
{
    // Only construction searches for the file. A direct call to setPath takes its argument as
    // given, apart from normalizing the separators.
    setPath(resolvePath(path));
}
IniFile::IniFile(const std::wstring& path) : IniFile(str(path))
{}

// Looks for the name under the current working directory first and falls back to the executable's
// folder. The fallback is returned without checking that it exists, so a store can name a file
// that is yet to be created. The answer depends on the working directory at the time of the call;
// a later change of directory does not move a store already constructed.
std::string IniFile::resolvePath(const std::string& name)
{
    // An empty name stays empty, which leaves the store without a path instead of pointing it at a
    // folder.
    if (name.empty() || zyn::isRootPath(name))
        return name;
    char cwd[PATH_MAX];
    // When getcwd fails, for instance because the path does not fit the buffer, the search goes
    // straight to the executable's folder.
    if (getcwd(cwd, sizeof cwd)) {
        const std::string here = zyn::joinPath(cwd, name);
        if (fileExists(here))
            return here;
    }
    return zyn::joinPath(zyn::moduleDirectory(), name);
}

std::wstring IniFile::resolvePath(const std::wstring& name)
{
    return wstr(resolvePath(str(name)));
}

// Derives the overlay name by inserting ".local" before the extension: "/etc/app.ini" gives
// "/etc/app.local.ini". An empty main path gives an empty overlay path, which getString takes as
// having no overlay.
std::string IniFile::overlayPathOf(const std::string& mainPath)
{
    if (mainPath.empty())
        return {};
    const std::size_t slash = mainPath.find_last_of("/\\");
    const std::size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
    const std::size_t dot = mainPath.rfind('.');
    // A dot to the left of the file name belongs to a folder and must not be taken for an
    // extension. In "/etc/conf.d/app" the last dot is at index 9 while the name starts at 12.
    if (dot == std::string::npos || dot < nameStart)
        return mainPath.substr(0, nameStart) + ".local" + mainPath.substr(nameStart);
    return mainPath.substr(0, dot) + ".local" + mainPath.substr(dot);
}

void IniFile::setPath(const std::string& path)
{
    std::string p = path;
    zyn::normalizePath(p);
    // Both members are replaced under one lock, so a reader never sees the new main path with the
    // old overlay. Normalizing works on a local copy and needs no lock.
    std::lock_guard<std::mutex> lock(m_pathMutex);
    m_path = p;
    m_overlayPath = overlayPathOf(p);
}

void IniFile::setPath(const std::wstring& path)
{
    setPath(str(path));
}

std::string IniFile::path() const
{
    std::lock_guard<std::mutex> lock(m_pathMutex);
    return m_path;
}

std::string IniFile::overlayPath() const
{
    std::lock_guard<std::mutex> lock(m_pathMutex);
    return m_overlayPath;
}

// Copies both paths under a single lock. Calling path() and then overlayPath() would lock twice
// and could return halves of two different settings if setPath ran in between.
void IniFile::paths(std::string& mainPath, std::string& overlay) const
{
    std::lock_guard<std::mutex> lock(m_pathMutex);
    mainPath = m_path;
    overlay = m_overlayPath;
}

// Asks about the main file only; an overlay file on its own does not make this true.
bool IniFile::exists() const
{
    return fileExists(path());
}

// ---- text ----------------------------------------------------------------------------------

std::string IniFile::getString(const std::string& key, const std::string& defaultValue,
                               const std::string& section) const
{
    // Works on copies, so the mutex is not held during the profile reads.
    std::string mainPath;
    std::string overlay;
    paths(mainPath, overlay);
    std::string value;
    if (!overlay.empty()) {
        // The default passed here is empty, not the caller's, so that a key absent from the
        // overlay can be told from one that has a value there.
        value = zyn::platform::getProfileString(section, key, std::string(), overlay);
        // A listing (empty key or section) reads as Win32 buffer text: up to the first zero.
        if (key.empty() || section.empty())
            value.resize(std::char_traits<char>::length(value.c_str()));
        // An empty result moves on to the main file, so an overlay can replace a value but cannot
        // blank it out.
        if (!value.empty())
            return value;
    }
    // The caller's default comes into play only here, after the overlay has given nothing.
    value = zyn::platform::getProfileString(section, key, defaultValue, mainPath);
    if (key.empty() || section.empty())
        value.resize(std::char_traits<char>::length(value.c_str()));
    return value;
}

// A null key or section arrives as an empty one and so asks for a listing, as in the narrow
// version.
std::string IniFile::getString(const char* key, const char* defaultValue, const char* section) const
{
    return getString(str(key), str(defaultValue), str(section));
}

std::wstring IniFile::getString(const std::wstring& key, const std::wstring& defaultValue,
                                const std::wstring& section) const
{
    return wstr(getString(str(key), str(defaultValue), str(section)));
}

std::wstring IniFile::getString(const wchar_t* key, const wchar_t* defaultValue, const wchar_t* section) const
{
    return wstr(getString(str(key), str(defaultValue), str(section)));
}

// Writes to the main file even when the overlay holds the same key. In that case a following
// getString still returns the overlay's value.
bool IniFile::setString(const std::string& key, const std::string& value, const std::string& section)
{
    return zyn::platform::writeProfileString(section, key, value, path());
}

bool IniFile::setString(const char* key, const char* value, const char* section)
{
    return setString(str(key), str(value), str(section));
}

bool IniFile::setString(const std::wstring& key, const std::wstring& value, const std::wstring& section)
{
    return setString(str(key), str(value), str(section));
}

bool IniFile::setString(const wchar_t* key, const wchar_t* value, const wchar_t* section)
{
    return setString(str(key), str(value), str(section));
}

// ---- boolean -------------------------------------------------------------------------------

bool IniFile::getBool(const std::string& key, bool defaultValue, const std::string& section) const
{
    // The empty default serves as a marker: a missing key and a key with an empty value both lead
    // to the caller's default. The numeric getters below use the same scheme.
    const std::string text = getString(key, std::string(), section);
    if (text.empty())
        return defaultValue;
    // Any other non-empty text is false, whatever the default: "yes" and "2" both give false.
    return text == "1" || zyn::toLowerCopy(text) == "true";
}

bool IniFile::getBool(const char* key, bool d, const char* section) const
{
    return getBool(str(key), d, str(section));
}
bool IniFile::getBool(const std::wstring& key, bool d, const std::wstring& section) const
{
    return getBool(str(key), d, str(section));
}
bool IniFile::getBool(const wchar_t* key, bool d, const wchar_t* section) const
{
    return getBool(str(key), d, str(section));
}

bool IniFile::setBool(const std::string& key, bool value, const std::string& section)
{
    // Stores "1" or "0", and getBool recognizes "1" as true.
    return setString(key, value ? "1" : "0", section);
}
bool IniFile::setBool(const char* key, bool v, const char* section)
{
    return setBool(str(key), v, str(section));
}
bool IniFile::setBool(const std::wstring& key, bool v, const std::wstring& section)
{
    return setBool(str(key), v, str(section));
}
bool IniFile::setBool(const wchar_t* key, bool v, const wchar_t* section)
{
    return setBool(str(key), v, str(section));
}

// ---- integers ------------------------------------------------------------------------------

int IniFile::getInt(const std::string& key, int defaultValue, const std::string& section) const
{
    const std::string text = getString(key, std::string(), section);
    if (text.empty())
        return defaultValue;
    // Parsing in 64 bits first lets an oversized value be clamped to the int range. Text without
    // leading digits gives 0, not the default, since the default covers empty text only.
    return clampInt(toInt64(text));
}

int IniFile::getInt(const char* key, int d, const char* section) const
{
    return getInt(str(key), d, str(section));
}
int IniFile::getInt(const std::wstring& key, int d, const std::wstring& section) const
{
    return getInt(str(key), d, str(section));
}
int IniFile::getInt(const wchar_t* key, int d, const wchar_t* section) const
{
    return getInt(str(key), d, str(section));
}

bool IniFile::setInt(const std::string& key, int value, const std::string& section)
{
    return setString(key, zyn::int64ToString(value), section);
}
bool IniFile::setInt(const char* key, int v, const char* section)
{
    return setInt(str(key), v, str(section));
}
bool IniFile::setInt(const std::wstring& key, int v, const std::wstring& section)
{
    return setInt(str(key), v, str(section));
}
bool IniFile::setInt(const wchar_t* key, int v, const wchar_t* section)
{
    return setInt(str(key), v, str(section));
}

std::int64_t IniFile::getInt64(const std::string& key, std::int64_t defaultValue,
                               const std::string& section) const
{
    const std::string text = getString(key, std::string(), section);
    if (text.empty())
        return defaultValue;
    // No further clamping is needed, since strtoll_l already limits its result to the 64-bit
    // range.
    return toInt64(text);
}

std::int64_t IniFile::getInt64(const char* key, std::int64_t d, const char* section) const
{
    return getInt64(str(key), d, str(section));
}
std::int64_t IniFile::getInt64(const std::wstring& key, std::int64_t d, const std::wstring& section) const
{
    return getInt64(str(key), d, str(section));
}
std::int64_t IniFile::getInt64(const wchar_t* key, std::int64_t d, const wchar_t* section) const
{
    return getInt64(str(key), d, str(section));
}

bool IniFile::setInt64(const std::string& key, std::int64_t value, const std::string& section)
{
    return setString(key, zyn::int64ToString(value), section);
}
bool IniFile::setInt64(const char* key, std::int64_t v, const char* section)
{
    return setInt64(str(key), v, str(section));
}
bool IniFile::setInt64(const std::wstring& key, std::int64_t v, const std::wstring& section)
{
    return setInt64(str(key), v, str(section));
}
bool IniFile::setInt64(const wchar_t* key, std::int64_t v, const wchar_t* section)
{
    return setInt64(str(key), v, str(section));
}

// ---- floating point ------------------------------------------------------------------------

float IniFile::getFloat(const std::string& key, float defaultValue, const std::string& section) const
{
    const std::string text = getString(key, std::string(), section);
    if (text.empty())
        return defaultValue;
    // The fixed "C" locale makes '.' the decimal point whatever locale the process runs in; under
    // a comma locale plain strtof would stop at the dot and read "1.5" as 1. Text that is not a
    // number gives 0.
    return strtof_l(text.c_str(), nullptr, zyn::platform::cLocale());
}

float IniFile::getFloat(const char* key, float d, const char* section) const
{
    return getFloat(str(key), d, str(section));
}
float IniFile::getFloat(const std::wstring& key, float d, const std::wstring& section) const
{
    return getFloat(str(key), d, str(section));
}
float IniFile::getFloat(const wchar_t* key, float d, const wchar_t* section) const
{
    return getFloat(str(key), d, str(section));
}

bool IniFile::setFloat(const std::string& key, float value, const std::string& section)
{
    // The L modifier requires a long double argument, hence the cast. %Lg keeps six significant
    // digits, so 1234567 is stored as 1.23457e+06.
    return setString(key, zyn::format("%Lg", static_cast<long double>(value)), section);
}
bool IniFile::setFloat(const char* key, float v, const char* section)
{
    return setFloat(str(key), v, str(section));
}
bool IniFile::setFloat(const std::wstring& key, float v, const std::wstring& section)
{
    return setFloat(str(key), v, str(section));
}
bool IniFile::setFloat(const wchar_t* key, float v, const wchar_t* section)
{
    return setFloat(str(key), v, str(section));
}

double IniFile::getDouble(const std::string& key, double defaultValue, const std::string& section) const
{
    const std::string text = getString(key, std::string(), section);
    if (text.empty())
        return defaultValue;
    return strtod_l(text.c_str(), nullptr, zyn::platform::cLocale());
}

double IniFile::getDouble(const char* key, double d, const char* section) const
{
    return getDouble(str(key), d, str(section));
}
double IniFile::getDouble(const std::wstring& key, double d, const std::wstring& section) const
{
    return getDouble(str(key), d, str(section));
}
double IniFile::getDouble(const wchar_t* key, double d, const wchar_t* section) const
{
    return getDouble(str(key), d, str(section));
}

bool IniFile::setDouble(const std::string& key, double value, const std::string& section)
{
    // Uses the same six-digit format as setFloat, so 0.123456789 is stored as 0.123457 and
    // getDouble returns that shorter value.
    return setString(key, zyn::format("%Lg", static_cast<long double>(value)), section);
}
bool IniFile::setDouble(const char* key, double v, const char* section)
{
    return setDouble(str(key), v, str(section));
}
bool IniFile::setDouble(const std::wstring& key, double v, const std::wstring& section)
{
    return setDouble(str(key), v, str(section));
}
bool IniFile::setDouble(const wchar_t* key, double v, const wchar_t* section)
{
    return setDouble(str(key), v, str(section));
}

// ---- lists ---------------------------------------------------------------------------------

std::size_t IniFile::getStringList(const std::string& key, std::vector<std::string>& list,
                                   const std::string& section, const std::string& separators) const
{
    // The default is empty, so a missing key hands an empty text to split. The return value is
    // whatever split reports.
    return zyn::split(getString(key, std::string(), section), separators, list);
}

std::size_t IniFile::getStringList(const char* key, std::vector<std::string>& list, const char* section,
                                   const char* separators) const
{
    return getStringList(str(key), list, str(section), str(separators));
}

std::size_t IniFile::getStringList(const std::wstring& key, std::vector<std::wstring>& list,
                                   const std::wstring& section, const std::wstring& separators) const
{
    return zyn::split(getString(key, std::wstring(), section), separators, list);
}

// Unlike the other overloads, this one splits at a single character and reports no count. It
// appends to the list without clearing it, and leaves it untouched when the value is empty.
void IniFile::getStringList(const wchar_t* key, std::vector<std::wstring>& list, const wchar_t* section,
                            wchar_t separator) const
{
    std::wstring text = getString(key, L"", section);
    if (text.empty())
        return;
    std::size_t pos;
    // Each pass takes the text before the first separator and erases it together with that
    // separator. Empty items in the middle are kept but a trailing one is dropped: "a,,b," adds
    // "a", "" and "b".
    while ((pos = text.find(separator)) != std::wstring::npos) {
        list.push_back(text.substr(0, pos));
        text.erase(0, pos + 1);
    }
    if (!text.empty())
        list.push_back(text);
}

bool IniFile::setStringList(const std::string& key, const std::vector<std::string>& list,
                            const std::string& section, const std::string& separator)
{
    // An empty list is written as an empty value.
    return setString(key, join(list, separator), section);
}

bool IniFile::setStringList(const char* key, const std::vector<std::string>& list, const char* section,
                            const char* separator)
{
    return setStringList(str(key), list, str(section), str(separator));
}

bool IniFile::setStringList(const std::wstring& key, const std::vector<std::wstring>& list,
                            const std::wstring& section, const std::wstring& separator)
{
    return setStringList(str(key), narrowList(list), str(section), str(separator));
}

bool IniFile::setStringList(const wchar_t* key, const std::vector<std::wstring>& list, const wchar_t* section,
                            const wchar_t* separator)
{
    return setStringList(str(key), narrowList(list), str(section), str(separator));
}

// ---- process-wide stores -------------------------------------------------------------------

IniFile& IniFile::programIni(const std::string& name)
{
    // The static is initialized once, on the first call, and the language makes that thread-safe.
    // The name counts only on that call; later calls get the same store whatever they pass.
    static IniFile store(name.empty() ? zyn::executableBaseName() + ".ini" : name);
    return store;
}

IniFile& IniFile::programIni(const char* name)
{
    return programIni(str(name));
}

// Passes no name, so if this is the first access to the program store, it is fixed to the
// executable's base name plus ".ini".
IniFile& IniFile::programIniInstance()
{
    return programIni(std::string());
}

IniFile& IniFile::userIni(const std::string& name)
{
    // Starts without a path, and the code below sets one on the first call that can work it out.
    // After that the name argument is ignored; until then each call tries again.
    static IniFile store;
    static std::mutex setup;
    // Held across both the test for an empty path and setPath, so two threads arriving together
    // cannot both choose the path. The store's own path mutex is taken inside this one.
    std::lock_guard<std::mutex> lock(setup);
    if (store.path().empty()) {
        std::string p;
        // A root or absolute name is used as it stands; any other name is placed in the per-user
        // folder.
        if (!name.empty() && (zyn::isRootPath(name) || zyn::isAbsolutePath(name))) {
            p = name;
        } else {
            // Without a per-user folder the store stays unset (never a file in the current folder).
            const std::string dir = zyn::userDataDirectory();
            if (!dir.empty())
                p = zyn::joinPath(dir, name.empty() ? zyn::executableBaseName() + ".ini" : name);
        }
        if (!p.empty())
            store.setPath(p);
    }
    return store;
}

IniFile& IniFile::userIni(const char* name)
{
    return userIni(str(name));
}

// A null name becomes an empty one and selects the default file name, provided the program store
// has not been set up yet.
IniFile& getAppIni(const char* name)
{
    return IniFile::programIni(name);
}

IniFile& userConfig()
{
    return IniFile::userIni();
}

namespace zyn {

// Gives the per-user folder named after the executable, and tries to create it as a side effect.
// An empty result means no base folder is known, which userIni answers by leaving its store unset.
std::string userDataDirectory()
{
    const std::string base = platform::localAppDataDirectory();
    if (base.empty())
        return {};
    const std::string dir = joinPath(base, executableBaseName());
    // Mode 0700 keeps other users out of the folders created here; one that already exists keeps
    // its permissions. The path is returned whatever the outcome of the creation.
    createDirectories(dir, 0700);
    return dir;
}

} // namespace zyn
