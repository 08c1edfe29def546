#include "app/AppMain.h"

#include "app/AppText.h"
#include "app/MainWindow.h"
#include "app/ProcessExit.h"
#include "app/SingleApplication.h"

#include "common/App.h"
#include "common/CrashHandler.h"
#include "common/IniFile.h"
#include "common/Log.h"
#include "common/LogSettings.h"
#include "common/Translator.h"
#include "platform/Logger.h"
#include "widgets/Skin.h"
#include "widgets/ZynStyle.h"

#include <QFile>
#include <QFont>
#include <QMetaType>

#include <memory>

namespace zyn {

namespace {

constexpr int kMessageTimeoutMs = 5000;

struct StartSettings
{
    QString appId;
    QString resourceFolder;
    int languageId = -1;
    QString languageFile;
};

StartSettings readStartSettings(const IniFile& ini)
{
    StartSettings s;
    s.appId =
        QString::fromStdString(ini.getString(std::string("AppId"), std::string("Lodrin_Tool"), "CONFIG"));
    s.resourceFolder =
        QString::fromStdString(ini.getString(std::string("ResourceFolder"), std::string(), "CONFIG"));
    s.languageId = ini.getInt("LanguageId", -1, "CONFIG");
    s.languageFile =
        QString::fromStdString(ini.getString(std::string("LanguageFile"), std::string(), "CONFIG"));
    return s;
}

// Steps 2 to 4: the log and crash-report folders (handed on unexpanded) and the message handler.
void setUpLogging(const IniFile& ini)
{
    const std::string name = App::instance().name();
    GetLogInstance()->setDirectory("%LOCALAPPDATA%\\" + name + " Log");
    applyLogLevelSetting(ini);
    installCrashHandler(std::string(), "%LOCALAPPDATA%\\" + name + " Dump\\");
    qInstallMessageHandler(QtLogOutput);
}

// The skin folder beside the program, else the built-in sheet, else none.
void applySkin(QApplication& app)
{
    if (Skin::apply(QStringLiteral("qss"), QStringLiteral("skin")))
        return;
    QFile sheet(QStringLiteral(":/skin/qss/General.css"));
    if (sheet.open(QIODevice::ReadOnly))
        app.setStyleSheet(QString::fromUtf8(sheet.readAll()));
}

void registerMetaTypes()
{
    qRegisterMetaType<quint16>("tuint16");
    qRegisterMetaType<qint16>("tint16");
    qRegisterMetaType<quint32>("tuint32");
    qRegisterMetaType<qint32>("tint32");
    qRegisterMetaType<quint64>("tuint64");
    qRegisterMetaType<qint64>("tint64");
    // Pointer-sized here (the 32-bit types would cut pointers on a 64-bit system).
    qRegisterMetaType<quintptr>("tuint_ptr");
    qRegisterMetaType<qintptr>("tint_ptr");
}

// Steps 7 to 16: translations, name, start record, skin, font, style, plug-in folder, meta types.
void prepareApplication(SingleApplication& app, const StartSettings& settings)
{
    Translator& translator = Translator::instance();
    translator.load(settings.languageId, settings.resourceFolder, settings.languageFile);
    QApplication::setApplicationName(translated("IDCS_TOOL_NAME"));
    ZYN_LOGI("version: %s(%s %s), languageId: 0x%04x", App::instance().GetVersionText().c_str(), __DATE__,
             __TIME__, static_cast<unsigned>(translator.languageId()));
    applySkin(app);
    ZynStyle::addFontSubstitutes();
    QApplication::setFont(QFont(QString::fromLatin1(ZynStyle::kFontFamily), ZynStyle::kFontPointSize));
    QApplication::setQuitOnLastWindowClosed(true);
    QApplication::setStyle(new ZynStyle);
    // The program's own folder: a relative "./plugins" would follow whatever folder the tool was
    // started from, which someone else may control.
    QCoreApplication::addLibraryPath(QCoreApplication::applicationDirPath() + QStringLiteral("/plugins"));
    registerMetaTypes();
}

} // namespace

int qtMessageLevel(QtMsgType type)
{
    switch (type) {
    case QtDebugMsg: return LogDebug;
    case QtInfoMsg: return LogInfo;
    case QtWarningMsg: return LogWarning;
    case QtCriticalMsg:
    case QtFatalMsg: return LogError;
    }
    return LogError;
}

int appMain(int argc, char** argv, const AppHooks& hooks)
{
    IniFile& ini = IniFile::programIni("app.ini"); // before anything reads a setting
    setUpLogging(ini);
    const StartSettings settings = readStartSettings(ini);
    SingleApplication app(settings.appId, argc, argv);
    prepareApplication(app, settings);
    if (app.isRunning()) {
        app.sendMessage(QString(), kMessageTimeoutMs);
        return -1;
    }
    auto window = std::make_unique<MainWindow>();
    app.setActivationWindow(window.get());
    window->show();
    if (hooks.windowShown)
        hooks.windowShown(*window);
    const int result = app.exec();
    window.reset(); // its destructor runs the shutdown once more
    ZYN_LOGI("app exit %d", result);
    ProcessExit::exitProcess(result);
}

} // namespace zyn

void QtLogOutput(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    ZYN_LOG_AS(zyn::qtMessageLevel(type), "QtLogOutput", "%s", message.toUtf8().constData());
}
