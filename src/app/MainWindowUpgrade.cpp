// The firmware-upgrade batch and its reports in the device rows.
#include "app/AppText.h"
#include "app/ConfigBatch.h"
#include "app/GuiHop.h"
#include "app/MainWindow.h"

#include "common/IniFile.h"
#include "common/Log.h"
#include "common/QtText.h"
#include "pages/DeviceUpgradePage.h"
#include "registry/DeviceManager.h"
#include "upgrade/UpgradeManager.h"
#include "upgrade/UpgradePackage.h"
#include "widgets/MsgBox.h"

#include <QTreeWidgetItem>

#include <strings.h>

using zyn::translated;

namespace {

// The first pass over the ticked devices: the type of the first one found, whether every found
// device is of that type (exact text) and whether every found device is a new-protocol device.
struct UpgradeSurvey
{
    std::string type;
    bool alike = true;
    bool allNew = true;
};

bool isRecorderType(const std::string& type)
{
    return strcasecmp(type.c_str(), "Zyn_DVR") == 0 || strcasecmp(type.c_str(), "Zyn_NVR") == 0;
}

bool isOnvifType(const std::string& type)
{
    return strcasecmp(type.c_str(), "ONVIF") == 0;
}

// The refusal of one device (a translation key), or null when its task may be queued.
const char* deviceRefusal(const zyn::DeviceInfoPtr& device, int kind)
{
    if (!device)
        return "IDS_NOT_FOUND_DEVICE";
    if (isOnvifType(device->productSeries))
        return "IDCS_UNSUPPORTED_DEVICETYPE";
    if (kind == zyn::PackageKernel && isRecorderType(device->productSeries))
        return "IDCS_NOT_SUPPORT_KERNEL";
    if (device->activated == 0)
        return "IDCS_DEVICE_NOT_ACTIVATED";
    return nullptr;
}

// The refusal of the whole batch before the credentials (a translation key), or null.
const char* batchRefusal(const UpgradeSurvey& survey, int kind, const QString& path)
{
    if (!survey.alike)
        return "IDCS_CHOOSE_NOT_SAME";
    if (isOnvifType(survey.type))
        return "IDCS_NOT_SUPPORT";
    if (kind == zyn::PackageKernel && isRecorderType(survey.type))
        return "IDCS_NOT_SUPPORT_KERNEL";
    if (path.isEmpty())
        return "IDCS_CHOOSE_FILE";
    return nullptr;
}

// A package too short for any device to take: no software package below 10 bytes, no kernel
// package without room for its trailer.
bool isTooShort(const std::string& package, int kind)
{
    return package.size()
           < (kind == zyn::PackageSoftware ? zyn::kMinSoftwarePackageSize : zyn::kComponentTrailerSize);
}

// Loads the package into the manager (after dropping the tasks of an earlier run) and applies the
// package refusals; false, after saying so, when the batch ends.
bool loadUpgradePackage(const QString& path, int kind, bool allNew)
{
    zyn::UpgradeManager& manager = zyn::UpgradeManager::instance();
    manager.cancelAll();
    const std::shared_ptr<const std::string> package =
        manager.loadPackage(path.toStdString(), kind) ? manager.package() : nullptr;
    if (!package || isTooShort(*package, kind)) {
        showErrorBox(translated("IDCS_FILE_OPEN_ERROR"));
        return false;
    }
    if (kind != zyn::PackageSoftware)
        return true;
    if (zyn::isNewPackageHeader(*package)) {
        showErrorBox(translated("IDS_NotSupportFactoryPackage"));
        return false;
    }
    if (zyn::hasPackageTail(*package) || !zyn::isNewFormatPackage(*package) || allNew)
        return true;
    const int answer = showWarningBox(translated("IDS_UPGRADE_RESTORE_FACTORY_SETTINGS_TIP"),
                                      MsgBox::Close | MsgBox::Yes | MsgBox::No, nullptr);
    return answer == MsgBox::Yes;
}

void logNotFound(const QString& mac)
{
    ZYN_LOGW("not found device, mac: %s", mac.toStdString().c_str());
}

} // namespace

QString MainWindow::upgradeResultText(int result)
{
    switch (result) {
    case 0:
    case 15: return translated("IDCS_SUCCESS_UPDATE");
    case 2: return translated("IDCS_UPDATE_ERROR");
    case 3:
    case 12:
    case 19: return translated("IDCS_UPDATING");
    case 4: return translated("IDS_NOT_FOUND_DEVICE");
    case 5: return translated("IDCS_DEVICE_NOT_ACTIVATED");
    case 6: return translated("IDCS_NOT_SUPPORT");
    case 8: return translated("IDCS_USERPWD_ERROR");
    default: return translated("IDCS_UPDATE_FAIL");
    }
}

// Refused at once while a batch runs (a second upgrade included) or while another batch's
// requests are still under way.
void MainWindow::slot_update()
{
    if (refusedBesidePendingRequests())
        return;
    QStringList macs;
    if (!zyn::checkedDevices(*this, macs))
        return;
    zyn::DeviceManager& registry = zyn::DeviceManager::instance();
    UpgradeSurvey survey;
    bool first = true;
    for (const QString& mac : macs) {
        const zyn::DeviceInfoPtr device = registry.getDevice(mac.toStdString());
        if (!device) {
            logNotFound(mac);
            setDeviceStatusFail(mac, translated("IDS_NOT_FOUND_DEVICE"));
            continue;
        }
        if (first)
            survey.type = device->productSeries;
        first = false;
        survey.alike = device->productSeries == survey.type;
        if (!survey.alike)
            break;
        survey.allNew = survey.allNew && zyn::isNewVersionDevice(device);
    }
    const int kind = m_upgradePage->upgradeType();
    const QString path = m_upgradePage->filePath();
    if (const char* refusal = batchRefusal(survey, kind, path)) {
        showErrorBox(translated(refusal));
        return;
    }
    std::string user;
    std::string password;
    if (!zyn::batchCredentials(*this, user, password))
        return;
    if (!loadUpgradePackage(path, kind, survey.allNew))
        return;
    zyn::UpgradeManager& manager = zyn::UpgradeManager::instance();
    for (const QString& mac : macs) {
        const zyn::DeviceInfoPtr device = registry.getDevice(mac.toStdString());
        if (const char* refusal = deviceRefusal(device, kind)) {
            if (!device)
                logNotFound(mac);
            setDeviceStatusFail(mac, translated(refusal));
            continue;
        }
        setDeviceStatusFail(mac, translated("IDCS_UPDATE_READY"));
        const bool superUser = IniFile::programIni().getBool("SuperUser", false, "CONFIG");
        manager.addTask(mac.toStdString(), user, password, superUser, false);
    }
    if (manager.taskCount() == 0)
        return;
    enterBatchBusy(false);
    manager.start();
}

void MainWindow::onUpgrading(const std::string& mac)
{
    if (zyn::hopToGui(this, [mac](MainWindow* w) { w->onUpgrading(mac); }))
        return;
    setDeviceStatus(toQString(mac), Translator::instance().findFile(QStringLiteral("skin/update.png")),
                    translated("IDCS_UPDATING"));
}

// The text alone: the row keeps the update icon.
void MainWindow::onUpgradeProgress(const std::string& mac, int kind, int percent)
{
    if (zyn::hopToGui(this,
                      [mac, kind, percent](MainWindow* w) { w->onUpgradeProgress(mac, kind, percent); }))
        return;
    if (QTreeWidgetItem* item = findDeviceItem(toQString(mac)))
        item->setText(ColStatusText,
                      QStringLiteral("%1% %2").arg(QString::number(percent), translated("IDCS_UPDATING")));
}

// The search's change of the row may wait for the next refresh tick (isHeldBack): until then the
// result would stand beside the version of before. The change, once applied, shows the same.
void MainWindow::onUpgradeVersion(const std::string& mac, const zyn::DeviceInfoPtr& device)
{
    if (zyn::hopToGui(this, [mac, device](MainWindow* w) { w->onUpgradeVersion(mac, device); }) || !device)
        return;
    if (QTreeWidgetItem* item = findDeviceItem(toQString(mac))) {
        item->setText(ColVersion, versionText(recordForTexts(device)));
        item->setText(ColKernel, toQString(device->kernelVer));
    }
}

void MainWindow::onUpgradeResult(const std::string& mac, int result)
{
    if (zyn::hopToGui(this, [mac, result](MainWindow* w) { w->onUpgradeResult(mac, result); }))
        return;
    if (result == 0 || result == 15)
        setDeviceStatusSuccess(toQString(mac), upgradeResultText(result));
    else
        setDeviceStatusFail(toQString(mac), upgradeResultText(result));
}
