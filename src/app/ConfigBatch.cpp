// The configuration batches' helpers: the pages' values, the devices a batch sends to, and the
// completions.
#include "app/ConfigBatch.h"

#include "app/AppText.h"
#include "app/MainWindow.h"
#include "app/SavedPassword.h"

#include "common/IniFile.h"
#include "common/Log.h"
#include "common/LogMask.h"
#include "pages/DeviceDatetimeDlg.h"
#include "pages/DeviceImageConfig.h"
#include "pages/DeviceOsdDlg.h"
#include "pages/DevicePwdConfigDlg.h"
#include "pages/DeviceVideoConfigPage.h"
#include "pages/DeviceZoneDlg.h"
#include "platform/TextCore.h"
#include "widgets/MsgBox.h"

#include <QTreeWidgetItem>

#include <array>
#include <string_view>

namespace zyn {

namespace {

constexpr std::array<std::string_view, 3> kRecorderTypes = {kDeviceTypeOnvif, kDeviceTypeDvr, kDeviceTypeNvr};

// False after the box of `key`; true for a null key.
bool passes(const char* key)
{
    // A null key means no refusal, so a caller can return a check's result and show its box in one
    // expression.
    if (!key)
        return true;
    showErrorBox(translated(key));
    return false;
}

// The refusal of the password page's checks: 1 an empty field, 2 a confirmation that differs.
const char* passwordCheckRefusal(int check)
{
    // Code 1 and any code not listed fall to the default, so an unknown result refuses the input
    // instead of letting it through.
    switch (check) {
    case 0: return nullptr;
    case 2: return "IDCS_PWD_NOT_EQUAL";
    default: return "IDCS_INCOMPLETE_INFO";
    }
}

bool acceptsType(ConfigTargets targets, std::string_view type)
{
    // The two modes treat an unknown type differently: CamerasOnly refuses whatever is not the
    // camera type, while the list below refuses only the types it names and lets the others pass.
    if (targets == ConfigTargets::CamerasOnly)
        return platform::equalsIgnoreCase(type, kDeviceTypeIpc);
    for (const std::string_view refused : kRecorderTypes)
        if (platform::equalsIgnoreCase(type, refused))
            return false;
    return true;
}

} // namespace

bool videoBody(const DeviceVideoConfigPage& page, std::string& body)
{
    // The body is requested only after the check gives 0, so a failed check leaves `body` as the
    // caller passed it.
    const int check = page.checkConfig();
    if (check != 0)
        return passes(check == 3 ? "IDCS_I_SPACE_RANGE_ERROR" : "IDCS_INCOMPLETE_INFO");
    return passes(page.getConfiguration(body) ? nullptr : "IDCS_INCOMPLETE_INFO");
}

bool imageBody(const DeviceImageConfig& page, std::string& body)
{
    if (!page.getConfiguration(body))
        return passes("IDS_INVALID_CONFIG_PARAMETER");
    // Built from the page's values, it names no secret today; masked all the same, as every body
    // bound for the log.
    ZYN_LOGI("configParameter: %s", zyn::maskSecrets(body).c_str());
    return true;
}

bool osdBody(const DeviceOsdDlg& page, std::string& body)
{
    return passes(page.buildConfig(body) ? nullptr : "IDCS_DEVICENAME_EMPTY");
}

bool newDevicePassword(const DevicePwdConfigDlg& page, std::string& password)
{
    QString text;
    const int check = page.checkPassword(text);
    // Emptied on failure, so a caller never holds a text that did not pass the check.
    password = check == 0 ? text.toStdString() : std::string();
    return passes(passwordCheckRefusal(check));
}

bool newOnvifAccount(const DevicePwdConfigDlg& page, std::string& user, std::string& password)
{
    QString userText;
    QString passwordText;
    const int check = page.checkOnvifAccount(userText, passwordText);
    // The page fills both texts even when a check fails: read only on success.
    user = check == 0 ? userText.toStdString() : std::string();
    password = check == 0 ? passwordText.toStdString() : std::string();
    return passes(passwordCheckRefusal(check));
}

bool onvifPasswordFollows()
{
    return userConfig().getBool("ModifyOnvifEnable", false, "CONFIG");
}

const std::string* ProtocolBodies::bodyFor(const DeviceInfoPtr& device) const
{
    // There is no fallback to the other body: a device whose own form failed gets null even if the
    // other was built. The pointer refers into this object, which must outlive its use.
    if (isNewVersionDevice(device))
        return newerBuilt ? &newer : nullptr;
    return olderBuilt ? &older : nullptr;
}

ProtocolBodies zoneBodies(const DeviceZoneDlg& page)
{
    ProtocolBodies bodies;
    // A body that is reported as built but is empty counts as not built. The two forms are tried
    // independently, so one failing still leaves the other usable.
    bodies.olderBuilt = page.buildConfig(bodies.older) && !bodies.older.empty();
    bodies.newerBuilt = page.buildConfigV52(bodies.newer) && !bodies.newer.empty();
    return bodies;
}

ProtocolBodies datetimeBodies(const DeviceDatetimeDlg::Choice& choice)
{
    // Read once for both bodies, so older and newer devices in one batch are given the same
    // moment.
    const QDateTime now = QDateTime::currentDateTime();
    ProtocolBodies bodies;
    bodies.olderBuilt = DeviceDatetimeDlg::buildConfig(choice, now, bodies.older) && !bodies.older.empty();
    bodies.newerBuilt = DeviceDatetimeDlg::buildConfigV52(choice, now, bodies.newer) && !bodies.newer.empty();
    return bodies;
}

DeviceInfoPtr admitConfigDevice(MainWindow& window, const std::string& mac, ConfigTargets targets)
{
    DeviceInfoPtr device = DeviceManager::instance().getDevice(mac);
    // The first refusal wins. The record is tested first because the later tests read it, and the
    // type comes before activation, so a recorder that is not activated is reported as an
    // unsupported type.
    const char* refusal = nullptr;
    if (!device)
        refusal = "IDCS_CONFIG_SET_FAIL";
    else if (!acceptsType(targets, device->productSeries))
        refusal = "IDCS_UNSUPPORTED_DEVICETYPE";
    else if (device->activated == 0)
        refusal = "IDCS_DEVICE_NOT_ACTIVATED";
    if (!refusal)
        return device;
    window.setDeviceStatusFail(mac, translated(refusal));
    return nullptr;
}

void forEachConfigDevice(MainWindow& window, const QStringList& macs, ConfigTargets targets,
                         const ConfigSend& send)
{
    for (const QString& text : macs) {
        const std::string mac = text.toStdString();
        // Each record is looked up just before its own send, not for the whole list beforehand. A
        // null means the row already shows the reason, so nothing more is said here.
        if (const DeviceInfoPtr device = admitConfigDevice(window, mac, targets))
            send(mac, device);
    }
}

void forEachPasswordDevice(MainWindow& window, const QStringList& macs, const std::string& newPassword,
                           const ConfigSend& send)
{
    // Computed once, since every camera in the batch gets the same password.
    const int strength = passwordStrength(newPassword);
    // The lambda may capture by reference because forEachConfigDevice has finished calling it when
    // it returns.
    forEachConfigDevice(window, macs, ConfigTargets::CamerasOnly,
                        [&](const std::string& mac, const DeviceInfoPtr& device) {
                            const QString row = QString::fromStdString(mac);
                            // An equal level is enough: strength 2 is sent to a camera of level 2
                            // and refused for one of level 3.
                            if (strength < device->passwordLevel) {
                                window.setDeviceStatusFail(row, passwordLevelTip(device->passwordLevel));
                                // Leaves only the lambda; the walk goes on with the next camera.
                                return;
                            }
                            // Set before the request leaves, so that this text cannot overwrite
                            // the result of a quick reply.
                            window.setDeviceStatus(row, QString(), translated("IDCS_SETTING"));
                            send(mac, device);
                        });
}

void forEachTimeDevice(MainWindow& window, const QStringList& macs, const ProtocolBodies& bodies,
                       const BodySend& send)
{
    forEachConfigDevice(window, macs, ConfigTargets::NotRecorders,
                        [&](const std::string& mac, const DeviceInfoPtr& device) {
                            // The body is borrowed from `bodies`; a `send` that needs it after
                            // returning must keep its own copy.
                            if (const std::string* body = bodies.bodyFor(device))
                                send(mac, *body);
                            else
                                window.setDeviceStatusFail(mac, translated("IDCS_CONFIG_SET_FAIL"));
                        });
}

bool checkedMacsOfOneModel(const MainWindow& window, QStringList& macs)
{
    macs.clear();
    QString model;
    bool sameModel = true;
    window.forEachRow([&](const QString& mac, QTreeWidgetItem* row) {
        // An unticked row neither sets the model nor counts as a difference.
        if (row->checkState(MainWindow::ColCheck) != Qt::Checked)
            return true;
        // The empty list marks the first ticked row, whose model the later ones are compared with.
        // For ticked models A, A, B the third clears sameModel, and nothing sets it back.
        if (macs.isEmpty())
            model = row->text(MainWindow::ColModel);
        else if (row->text(MainWindow::ColModel) != model)
            sameModel = false;
        // The differing row is added too, so after a refusal `macs` holds a partial list that must
        // not be used.
        macs << mac;
        return sameModel;
    });
    // With nothing ticked sameModel is still true, so the result is true with an empty list; a
    // caller has to test for that itself.
    return passes(sameModel ? nullptr : "IDCS_CHOOSE_SAME_DEVICE");
}

// The window is captured by reference, the flag and the ticket by value, so those two live as long
// as the callback does.
DeviceManager::ReplyCallback resultTo(MainWindow& window, ConfigResultHandler handler)
{
    // The registry's worker may end a request after the window is gone (the shutdown's join of it
    // is bounded): the flag taken here, never the window, is read first. The ticket counts the
    // request as under way until the worker is done with it.
    return [&window, handler, closing = window.closingFlag(), ticket = window.batchRequests().take()](
               const std::string& mac, int status, const std::shared_ptr<CMarkupSTL>& reply) {
        if (!closing->load())
            (window.*handler)(mac, status, reply);
    };
}

bool checkedDevices(MainWindow& window, QStringList& macs)
{
    window.collectCheckedMacs(macs, true);
    // Here an empty list is a refusal, unlike in checkedMacsOfOneModel.
    if (!macs.isEmpty())
        return true;
    showErrorBox(translated("IDCS_CHOOSE_DEVICE"));
    return false;
}

bool batchCredentials(MainWindow& window, std::string& user, std::string& password)
{
    // This way out shows no box of its own; the box below is for credentials that were confirmed
    // with the user name or the password left empty.
    if (!window.getConfirmedUserPwd(user, password, true))
        return false;
    if (!user.empty() && !password.empty())
        return true;
    showErrorBox(translated("IDCS_USER_PWD_EMPTY"));
    return false;
}

} // namespace zyn
