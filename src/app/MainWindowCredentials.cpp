// The device user name and password that every operation uses: loaded from the settings at
// construction, changed through the side panel, saved when the user asks for it, and confirmed
// by re-entry before a batch.
#include "app/AppText.h"
#include "app/MainWindow.h"
#include "app/SavedPassword.h"

#include "common/IniFile.h"
#include "widgets/CCheckUserPwdDlg.h"
#include "widgets/MsgBox.h"

#include <QTabWidget>
#include <QTreeWidget>

namespace {

const char* const kSection = "CONFIG";

// [CONFIG] DefaultDevicePassword of the program settings: the device password start-up begins
// with (the devices' factory password unless a site changes it).
QString defaultDevicePassword()
{
    return QString::fromStdString(IniFile::programIni().getString(
        std::string("DefaultDevicePassword"), std::string(MainWindow::kDefaultDevicePassword),
        std::string(kSection)));
}

// Username and Password of one settings file over the pair held so far: an empty or missing
// Username keeps the user name, an empty Password keeps the password, and a Password that does not
// decode or decrypt gives an empty one.
void readSavedCredentials(const IniFile& ini, QString& user, QString& password)
{
    const std::string held = user.toStdString();
    const std::string name = ini.getString(std::string("Username"), held, std::string(kSection));
    user = QString::fromStdString(name.empty() ? held : name);
    const std::string stored = ini.getString(std::string("Password"), std::string(), std::string(kSection));
    if (!stored.empty())
        password = QString::fromStdString(zyn::unprotectPassword(stored));
}

// True when the per-user file holds "Password=" with an empty value: the user cleared the save
// box, which forgets the password, so start-up begins with none rather than a default.
bool passwordForgotten(const IniFile& ini)
{
    const std::string missing(1, '\x01');
    return ini.getString(std::string("Password"), missing, std::string(kSection)).empty();
}

// Writes the pair to the per-user file; nothing when either is empty. The file is narrowed to
// 0600 first: the store keeps an existing file's mode, and the stored form only hides the password.
void saveCredentials(const QString& user, const QString& password)
{
    if (user.isEmpty() || password.isEmpty())
        return;
    IniFile& ini = userConfig();
    zyn::narrowToOwner(ini.path());
    ini.setString(std::string("Username"), user.toStdString(), std::string(kSection));
    ini.setString(std::string("Password"), zyn::protectPassword(password.toStdString()),
                  std::string(kSection));
}

} // namespace

void MainWindow::loadCredentials()
{
    QString user = QStringLiteral("admin");
    QString password = defaultDevicePassword();
    readSavedCredentials(IniFile::programIni(), user, password);
    readSavedCredentials(userConfig(), user, password);
    if (passwordForgotten(userConfig()))
        password.clear();
    std::lock_guard<std::mutex> guard(m_credentialsMutex);
    m_user = user;
    m_password = password;
}

// Both texts are copied under one lock, so a reader on another thread never sees the user name of
// one pair with the password of another while the side panel assigns them.
bool MainWindow::getUserPwd(QString& user, QString& password) const
{
    std::lock_guard<std::mutex> guard(m_credentialsMutex);
    user = m_user;
    password = m_password;
    return true;
}

bool MainWindow::getUserPwd(std::string& user, std::string& password, bool ask)
{
    QString u;
    QString p;
    if (!(ask ? checkUserPwd(u, p) : getUserPwd(u, p)))
        return false;
    user = u.toStdString();
    password = p.toStdString();
    return true;
}

// GUI thread: may show the re-entry dialog and the error box.
bool MainWindow::checkUserPwd(QString& user, QString& password)
{
    QString currentUser;
    QString currentPassword;
    getUserPwd(currentUser, currentPassword);
    if (!m_confirmCredentials) {
        user = currentUser;
        password = currentPassword;
        return true;
    }
    CCheckUserPwdDlg dialog(this);
    dialog.setUser(currentUser);
    if (dialog.exec() != QDialog::Accepted)
        return false;
    if (dialog.user() != currentUser || dialog.password() != currentPassword) {
        showErrorBox(zyn::translated("IDCS_USERPWD_ERROR"), this);
        return false;
    }
    m_confirmCredentials = !dialog.isNoPasswordNextTime();
    user = currentUser;
    password = currentPassword;
    return true;
}

bool MainWindow::getConfirmedUserPwd(std::string& user, std::string& password, bool ask)
{
    return getUserPwd(user, password, ask);
}

void MainWindow::slot_modifyUserPwd(const QString& user, const QString& password)
{
    QString oldUser;
    QString oldPassword;
    {
        std::lock_guard<std::mutex> guard(m_credentialsMutex);
        oldUser = std::exchange(m_user, user);
        oldPassword = std::exchange(m_password, password);
    }
    if (user.isEmpty() || password.isEmpty() || (user == oldUser && password == oldPassword))
        return;
    m_confirmCredentials = true;
    if (userConfig().getBool("SavePassword", false, kSection))
        saveCredentials(user, password);
    if (auto* tree = qobject_cast<QTreeWidget*>(currentTree()))
        onCurrentRowChanged(tree->currentItem(), nullptr);
    loadCurrentPage(m_ui.toolbar->currentIndex());
}

// Clearing the box forgets the saved password (the user name stays): the per-user file keeps an
// empty Password, which the next start reads as no password.
void MainWindow::slot_savePassword(bool save)
{
    IniFile& ini = userConfig();
    ini.setBool("SavePassword", save, kSection);
    if (!save) {
        ini.setString(std::string("Password"), std::string(), std::string(kSection));
        return;
    }
    QString user;
    QString password;
    getUserPwd(user, password);
    saveCredentials(user, password);
}
