#pragma once

// The settings store: one INI file, with an optional overlay file (".local" inserted before the
// last '.' of the file name) that is read first. Every getter takes (key, default, section) and
// returns the default for a missing file, section or key; every setter takes (key, value,
// section), writes the main file only and returns true when the file was written. Each operation
// exists for std::string (UTF-8), const char*, std::wstring and const wchar_t*; null pointers
// are empty text.
//
// Values are read at each use from a parsed copy of the files, which costs no system call on the
// common path. A write through any store of this process shows at the next read, on every
// thread. An edit by another program (or one made to the file directly) shows within
// zyn::platform::kProfileRecheckMs (50 ms): each file is looked at again at most that often. A file
// replaced by rename, deleted or made unreadable follows the same delay.
//
// Empty values: a key present in the main file with an empty value gives empty text, not the
// default (an empty value in the overlay falls through to the main file). So "Username=" in the
// per-user file reads as "", not as the caller's default (the current user's name): a caller that
// needs a name checks for empty text itself. The typed getters treat empty text as missing.

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

class IniFile
{
public:
    // Resolves `path` (resolvePath) and sets the main and overlay paths. No path: a store with no
    // file, whose getters give their defaults and whose setters fail.
    explicit IniFile(const std::string& path = std::string());
    explicit IniFile(const std::wstring& path);
    IniFile(const IniFile&) = delete;
    IniFile& operator=(const IniFile&) = delete;

    // Empty names and root paths stay as they are; otherwise the name in the current folder when
    // that file exists there, else the name in the executable's folder.
    static std::string resolvePath(const std::string& name);
    static std::wstring resolvePath(const std::wstring& name);

    // Stores the main path and derives the overlay path.
    void setPath(const std::string& path);
    void setPath(const std::wstring& path);
    std::string path() const;
    std::string overlayPath() const;
    // The overlay of a main path: "/cfg/tool.ini" gives "/cfg/tool.local.ini", "/cfg/settings"
    // gives "/cfg/.localsettings"; an empty path gives an empty one.
    static std::string overlayPathOf(const std::string& mainPath);

    // True when the main path is set and the file exists.
    bool exists() const;

    // ---- text ----------------------------------------------------------------------------------
    std::string getString(const std::string& key, const std::string& defaultValue,
                          const std::string& section) const;
    std::string getString(const char* key, const char* defaultValue, const char* section) const;
    std::wstring getString(const std::wstring& key, const std::wstring& defaultValue,
                           const std::wstring& section) const;
    std::wstring getString(const wchar_t* key, const wchar_t* defaultValue, const wchar_t* section) const;
    bool setString(const std::string& key, const std::string& value, const std::string& section);
    bool setString(const char* key, const char* value, const char* section);
    bool setString(const std::wstring& key, const std::wstring& value, const std::wstring& section);
    bool setString(const wchar_t* key, const wchar_t* value, const wchar_t* section);

    // ---- boolean: "true" (any case) or "1" is true, other text false; written "1" or "0" ------
    bool getBool(const std::string& key, bool defaultValue, const std::string& section) const;
    bool getBool(const char* key, bool defaultValue, const char* section) const;
    bool getBool(const std::wstring& key, bool defaultValue, const std::wstring& section) const;
    bool getBool(const wchar_t* key, bool defaultValue, const wchar_t* section) const;
    bool setBool(const std::string& key, bool value, const std::string& section);
    bool setBool(const char* key, bool value, const char* section);
    bool setBool(const std::wstring& key, bool value, const std::wstring& section);
    bool setBool(const wchar_t* key, bool value, const wchar_t* section);

    // ---- integers: trimmed, "0x" reads base 16, else base 10; clamped to the type's limits ----
    int getInt(const std::string& key, int defaultValue, const std::string& section) const;
    int getInt(const char* key, int defaultValue, const char* section) const;
    int getInt(const std::wstring& key, int defaultValue, const std::wstring& section) const;
    int getInt(const wchar_t* key, int defaultValue, const wchar_t* section) const;
    bool setInt(const std::string& key, int value, const std::string& section);
    bool setInt(const char* key, int value, const char* section);
    bool setInt(const std::wstring& key, int value, const std::wstring& section);
    bool setInt(const wchar_t* key, int value, const wchar_t* section);

    std::int64_t getInt64(const std::string& key, std::int64_t defaultValue,
                          const std::string& section) const;
    std::int64_t getInt64(const char* key, std::int64_t defaultValue, const char* section) const;
    std::int64_t getInt64(const std::wstring& key, std::int64_t defaultValue,
                          const std::wstring& section) const;
    std::int64_t getInt64(const wchar_t* key, std::int64_t defaultValue, const wchar_t* section) const;
    bool setInt64(const std::string& key, std::int64_t value, const std::string& section);
    bool setInt64(const char* key, std::int64_t value, const char* section);
    bool setInt64(const std::wstring& key, std::int64_t value, const std::wstring& section);
    bool setInt64(const wchar_t* key, std::int64_t value, const wchar_t* section);

    // ---- floating point: "C" number rules whatever the process locale; written "%Lg" ---------
    float getFloat(const std::string& key, float defaultValue, const std::string& section) const;
    float getFloat(const char* key, float defaultValue, const char* section) const;
    float getFloat(const std::wstring& key, float defaultValue, const std::wstring& section) const;
    float getFloat(const wchar_t* key, float defaultValue, const wchar_t* section) const;
    bool setFloat(const std::string& key, float value, const std::string& section);
    bool setFloat(const char* key, float value, const char* section);
    bool setFloat(const std::wstring& key, float value, const std::wstring& section);
    bool setFloat(const wchar_t* key, float value, const wchar_t* section);

    double getDouble(const std::string& key, double defaultValue, const std::string& section) const;
    double getDouble(const char* key, double defaultValue, const char* section) const;
    double getDouble(const std::wstring& key, double defaultValue, const std::wstring& section) const;
    double getDouble(const wchar_t* key, double defaultValue, const wchar_t* section) const;
    bool setDouble(const std::string& key, double value, const std::string& section);
    bool setDouble(const char* key, double value, const char* section);
    bool setDouble(const std::wstring& key, double value, const std::wstring& section);
    bool setDouble(const wchar_t* key, double value, const wchar_t* section);

    // ---- lists -----------------------------------------------------------------------------------
    // Clears `list` and fills it with the non-empty pieces between any of the separator
    // characters; returns the number of pieces (0 for an empty value).
    std::size_t getStringList(const std::string& key, std::vector<std::string>& list,
                              const std::string& section, const std::string& separators = ",") const;
    std::size_t getStringList(const char* key, std::vector<std::string>& list, const char* section,
                              const char* separators = ",") const;
    std::size_t getStringList(const std::wstring& key, std::vector<std::wstring>& list,
                              const std::wstring& section, const std::wstring& separators = L",") const;
    // Appends to `list` (not cleared) every piece before each separator, empty pieces included,
    // then the rest when it is not empty; an empty value leaves the list unchanged.
    void getStringList(const wchar_t* key, std::vector<std::wstring>& list, const wchar_t* section,
                       wchar_t separator = L',') const;
    // The pieces joined with the separator, written as one text.
    bool setStringList(const std::string& key, const std::vector<std::string>& list,
                       const std::string& section, const std::string& separator = ",");
    bool setStringList(const char* key, const std::vector<std::string>& list, const char* section,
                       const char* separator = ",");
    bool setStringList(const std::wstring& key, const std::vector<std::wstring>& list,
                       const std::wstring& section, const std::wstring& separator = L",");
    bool setStringList(const wchar_t* key, const std::vector<std::wstring>& list, const wchar_t* section,
                       const wchar_t* separator = L",");

    // ---- process-wide stores ---------------------------------------------------------------
    // The program settings store: the first call creates it from its name (the executable's
    // base name with ".ini" when the name is null or empty), resolved as resolvePath says; later
    // calls return the same store and ignore their name.
    static IniFile& programIni(const char* name = nullptr);
    static IniFile& programIni(const std::string& name);
    static IniFile& programIniInstance();
    // The per-user settings store, in the per-user data folder. While its path is unset, each
    // call sets it: a root path name as it is, otherwise the name (or the executable's base name
    // with ".ini") in zyn::userDataDirectory().
    static IniFile& userIni(const char* name = nullptr);
    static IniFile& userIni(const std::string& name);

private:
    void paths(std::string& mainPath, std::string& overlay) const;

    mutable std::mutex m_pathMutex;
    std::string m_path;
    std::string m_overlayPath;
};

// Accessors of the two process-wide stores.
IniFile& getAppIni(const char* name = nullptr);
IniFile& userConfig();

namespace zyn {

// The per-user data folder of this program (the local application-data folder combined with the
// executable's base name), created with its parents (new folders 0700). Empty when the
// application-data folder cannot be determined.
std::string userDataDirectory();

} // namespace zyn
