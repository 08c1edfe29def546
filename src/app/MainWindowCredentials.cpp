// The device user name and password that every operation uses.
#include "app/MainWindow.h"

#include "common/IniFile.h"

namespace {

// [CONFIG] DefaultDevicePassword of the program settings: the device password start-up begins
// with (the devices' factory password unless a site changes it).
QString defaultDevicePassword()
{
    return QString::fromStdString(IniFile::programIni().getString(
        std::string("DefaultDevicePassword"), std::string(MainWindow::kDefaultDevicePassword),
        std::string("CONFIG")));
}

} // namespace

void MainWindow::loadCredentials()
{
    std::lock_guard<std::mutex> guard(m_credentialsMutex);
    m_user = QStringLiteral("admin");
    m_password = defaultDevicePassword();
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

bool MainWindow::checkUserPwd(QString& user, QString& password)
{
    return getUserPwd(user, password);
}

bool MainWindow::getConfirmedUserPwd(std::string& user, std::string& password, bool ask)
{
    return getUserPwd(user, password, ask);
}

void MainWindow::slot_modifyUserPwd(const QString& user, const QString& password)
{
    std::lock_guard<std::mutex> guard(m_credentialsMutex);
    m_user = user;
    m_password = password;
}

void MainWindow::slot_savePassword(bool save)
{}
