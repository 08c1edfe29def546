#pragma once

// The configuration batches' helpers (video streams, passwords, image, time zone, date and time,
// on-screen display): what each page hands the batch or the box that refuses it, which ticked
// devices a batch may send to, and the binding of the registry's completions to the window's
// result handlers. The slots in MainWindowBatches.cpp put them in each batch's order. GUI thread
// only.

#include "pages/DeviceDatetimeDlg.h"
#include "registry/DeviceInfo.h"
#include "registry/DeviceManager.h"

#include <QStringList>

#include <functional>
#include <memory>
#include <string>

class CMarkupSTL;
class DeviceImageConfig;
class DeviceOsdDlg;
class DevicePwdConfigDlg;
class DeviceVideoConfigPage;
class DeviceZoneDlg;
class MainWindow;

namespace zyn {

// ---- the pages' values; false after an error box without a parent ----

// The video page's check (3 "IDCS_I_SPACE_RANGE_ERROR", any other failure
// "IDCS_INCOMPLETE_INFO"), then its body ("IDCS_INCOMPLETE_INFO").
bool videoBody(const DeviceVideoConfigPage& page, std::string& body);
// The image page's body ("IDS_INVALID_CONFIG_PARAMETER"); logged masked (zyn::maskSecrets) when built.
bool imageBody(const DeviceImageConfig& page, std::string& body);
// The overlay page's body ("IDCS_DEVICENAME_EMPTY").
bool osdBody(const DeviceOsdDlg& page, std::string& body);
// The new device password, or the ONVIF user and password, as UTF-8 (1 "IDCS_INCOMPLETE_INFO",
// 2 "IDCS_PWD_NOT_EQUAL").
bool newDevicePassword(const DevicePwdConfigDlg& page, std::string& password);
bool newOnvifAccount(const DevicePwdConfigDlg& page, std::string& user, std::string& password);

// Whether a device password change also sets the ONVIF password: [CONFIG] ModifyOnvifEnable of
// the per-user settings (default false).
bool onvifPasswordFollows();

// The two bodies of the time batches: one for older devices, one for new-protocol devices.
struct ProtocolBodies
{
    std::string older;
    std::string newer;
    bool olderBuilt = false;
    bool newerBuilt = false;

    // The body for that device (chosen by isNewVersionDevice); null when it could not be built.
    const std::string* bodyFor(const DeviceInfoPtr& device) const;
};
ProtocolBodies zoneBodies(const DeviceZoneDlg& page);
// The date-and-time bodies of the choice read from the page; the PC mode carries the PC's time now.
ProtocolBodies datetimeBodies(const DeviceDatetimeDlg::Choice& choice);

// ---- the devices ----

// Which device types a batch accepts (without regard to case): every type but "ONVIF",
// "Zyn_DVR" and "Zyn_NVR", or cameras ("Zyn_IPC") only.
enum class ConfigTargets { NotRecorders, CamerasOnly };

// The record of a ticked device the batch may set, or null after its row said why: no record
// "IDCS_CONFIG_SET_FAIL", a refused type "IDCS_UNSUPPORTED_DEVICETYPE", not activated
// "IDCS_DEVICE_NOT_ACTIVATED".
DeviceInfoPtr admitConfigDevice(MainWindow& window, const std::string& mac, ConfigTargets targets);

// Calls `send` with each admitted device of `macs`, in order; refusals never stop the walk.
using ConfigSend = std::function<void(const std::string& mac, const DeviceInfoPtr& device)>;
void forEachConfigDevice(MainWindow& window, const QStringList& macs, ConfigTargets targets,
                         const ConfigSend& send);
// The same for the password batches: cameras only; a camera whose passwordLevel is above the
// strength of `newPassword` shows that level's tip in its row; the others show "IDCS_SETTING"
// (no icon) before `send`.
void forEachPasswordDevice(MainWindow& window, const QStringList& macs, const std::string& newPassword,
                           const ConfigSend& send);
// The time batches: a device whose body could not be built shows "IDCS_CONFIG_SET_FAIL" and
// is sent nothing; the others get theirs.
using BodySend = std::function<void(const std::string& mac, const std::string& body)>;
void forEachTimeDevice(MainWindow& window, const QStringList& macs, const ProtocolBodies& bodies,
                       const BodySend& send);

// The ticked devices' MACs (their statuses cleared); false, after saying so, when none is ticked.
bool checkedDevices(MainWindow& window, QStringList& macs);

// The confirmed credentials; false when the user gave none (cancelled, or an empty text: said).
bool batchCredentials(MainWindow& window, std::string& user, std::string& password);

// The ticked rows' MACs of the shown tree, in order, statuses left alone. False after the box
// "IDCS_CHOOSE_SAME_DEVICE" when two of them show different models; an empty list is not said.
bool checkedMacsOfOneModel(const MainWindow& window, QStringList& macs);

// A completion that hands the registry's report to one of the window's result handlers (which
// hop to the GUI thread themselves). It carries a ticket of the window's batchRequests: one
// completion per request.
using ConfigResultHandler = void (MainWindow::*)(const std::string& mac, int status,
                                                 const std::shared_ptr<CMarkupSTL>& reply);
DeviceManager::ReplyCallback resultTo(MainWindow& window, ConfigResultHandler handler);

} // namespace zyn
