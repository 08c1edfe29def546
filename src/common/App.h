#pragma once

#include <cstdint>
#include <memory>
#include <string>

class IniFile;
class QLockFile;

namespace zyn {

// The application's identity (identifier, name, display name, version) from the settings files.
// Created and loaded on first use by instance(), which must come after main has selected the
// program settings file (IniFile::programIni("app.ini")). Read-only after start-up.
class App
{
public:
    static App& instance();

    // An empty record (identifier and name empty, beta code -1); instance() loads it.
    App();
    ~App();
    App(const App&) = delete;
    App& operator=(const App&) = delete;

    // Reads the identity: [App] and [CONFIG] keys of `settings`, then `versionIniPath` (resolved
    // like any settings file), then the program's own version. A read that gives empty text keeps
    // the field's current value.
    void load(const IniFile& settings, const std::string& versionIniPath = "version.ini");

    std::string identifier() const { return m_identifier; }
    std::string name() const { return m_name; }
    std::string displayName() const { return m_displayName; }
    std::string version() const { return m_version; }
    int32_t betaCode() const { return m_betaCode; }
    bool isFacEnabled() const { return m_facEnabled; }

    // FormatVersion(version, beta code).
    std::string GetVersionText() const;
    // The version as it is when empty or when the beta code is negative; "<version>.beta" for 0;
    // "<version>.beta<code>" above 0.
    static std::string FormatVersion(const std::string& version, int32_t betaCode);

    // The executable's file name without extension, and its folder with a trailing '/'.
    static std::string appBaseName();
    static std::string appDirectory();

    // The single-instance guard: true when another process (or another guard of this one)
    // already holds the lock named by [App] SingletonMutex (default `mutexName`). The lock is a
    // file in the user's runtime folder and is held until closeMutex() or the process ends.
    bool IsRunning(const std::string& mutexName);
    void closeMutex();
    // The lock file that IsRunning uses for a name.
    static std::string lockFilePath(const std::string& mutexName);

private:
    std::string m_identifier;
    std::string m_name;
    std::string m_displayName;
    std::string m_version;
    int32_t m_betaCode = -1;
    bool m_facEnabled = false;
    std::unique_ptr<QLockFile> m_lock;
};

} // namespace zyn
