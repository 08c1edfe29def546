#include "common/App.h"

#include "common/Digest.h"
#include "common/FileUtil.h"
#include "common/IniFile.h"
#include "common/Log.h"
#include "common/Version.h"

#include <QDir>
#include <QLockFile>
#include <QStandardPaths>

namespace zyn {

namespace {

// Keeps `field` when the settings give empty text for the key.
void readText(const IniFile& ini, std::string& field, const char* key, const char* section)
{
    std::string value = ini.getString(std::string(key), field, std::string(section));
    if (!value.empty())
        field = std::move(value);
}

// The longest lock name kept as it is; a longer one keeps its readable start and ends with a
// hash of the whole name, so that the lock and socket names stay within the file system's limits
// and two long names that share their start still differ.
constexpr std::size_t kMaxLockNameChars = 64;
constexpr std::size_t kLockNameHashChars = 16;

// A lock name as a file name: letters, digits, '.', '_' and '-' only, never "." or "..", and
// never longer than kMaxLockNameChars.
std::string safeLockName(const std::string& name)
{
    std::string out;
    for (char c : name) {
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.'
                        || c == '_' || c == '-';
        out += ok ? c : '_';
    }
    if (out.empty() || out.find_first_not_of('.') == std::string::npos)
        out = "zyn" + out;
    if (out.size() > kMaxLockNameChars) {
        out.resize(kMaxLockNameChars - kLockNameHashChars - 1);
        out += '-' + sha256Hex(name, true).substr(0, kLockNameHashChars);
    }
    return out;
}

} // namespace

App& App::instance()
{
    static App app;
    static const bool loaded = [] {
        app.load(IniFile::programIniInstance());
        return true;
    }();
    (void)loaded;
    return app;
}

App::App() = default;
App::~App() = default;

void App::load(const IniFile& settings, const std::string& versionIniPath)
{
    readText(settings, m_identifier, "Id", "App");
    readText(settings, m_identifier, "AppId", "CONFIG");
    if (m_identifier.empty())
        m_identifier = appBaseName();

    readText(settings, m_name, "Name", "App");
    readText(settings, m_name, "AppName", "CONFIG");
    if (m_name.empty())
        m_name = appBaseName();

    readText(settings, m_displayName, "DisplayName", "App");
    readText(settings, m_displayName, "AppDisplayName", "CONFIG");

    readText(settings, m_version, "Version", "App");
    m_betaCode = settings.getInt(std::string("BetaCode"), m_betaCode, std::string("App"));
    m_facEnabled = settings.getBool(std::string("FacEnable"), false, std::string("CONFIG"));

    const IniFile versionIni(versionIniPath);
    readText(versionIni, m_version, "Version", "Version");
    m_betaCode = versionIni.getInt(std::string("BetaCode"), m_betaCode, std::string("Version"));

    if (m_version.empty())
        m_version = versionText(moduleVersion({}, true));
}

std::string App::GetVersionText() const
{
    return FormatVersion(m_version, m_betaCode);
}

std::string App::FormatVersion(const std::string& version, int32_t betaCode)
{
    if (version.empty() || betaCode < 0)
        return version;
    if (betaCode == 0)
        return version + ".beta";
    return version + ".beta" + std::to_string(betaCode);
}

std::string App::appBaseName()
{
    return executableBaseName();
}

std::string App::appDirectory()
{
    return moduleDirectory();
}

std::string App::lockFilePath(const std::string& mutexName)
{
    // $XDG_RUNTIME_DIR, or a private folder Qt makes for the user when it is unset.
    QString dir = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (dir.isEmpty())
        dir = QDir::tempPath();
    return dir.toStdString() + "/" + safeLockName(mutexName) + ".lock";
}

bool App::IsRunning(const std::string& mutexName)
{
    const std::string name =
        IniFile::programIniInstance().getString(std::string("SingletonMutex"), mutexName, std::string("App"));
    auto lock = std::make_unique<QLockFile>(QString::fromStdString(lockFilePath(name)));
    lock->setStaleLockTime(0); // a long-running holder is never taken for a dead one
    if (lock->tryLock(0)) {
        if (!m_lock)
            m_lock = std::move(lock);
        return false;
    }
    if (lock->error() == QLockFile::LockFailedError)
        return true;
    ZYN_LOGW("CreateMutex failed %d", static_cast<int>(lock->error()));
    return false;
}

void App::closeMutex()
{
    m_lock.reset(); // unlocks and removes the file
}

} // namespace zyn
