#pragma once

#include "pages/PageLoader.h"

#include <QDateTime>
#include <QWidget>

#include <string>

class QDateTimeEdit;
class QTimer;
class ZynButton;
class ZynLabel;
class ZynLineEdit;
class ZynRadioButton;

namespace zyn {
class PageHost;
}

// The date-and-time tab: how the current device keeps its clock, and the clock setting that "Set"
// hands to the main window for every ticked device. Three modes: 0 from an NTP server (server and
// interval), 1 once from this computer's clock (shown in two read-only fields that a one-second
// timer keeps current), 2 by hand (a date and time typed into the editor). "Set" asks first and
// only on Yes emits sig_setDatetime; the window then reads the page's choice and builds one body
// per protocol from it with buildConfig (older devices) and buildConfigV52 (new-protocol devices).
//
// The page is built disabled; every load disables it (a reload too, so that its reply cannot
// overwrite a mode the user picked meanwhile), a shown reply enables it (not while the window is
// busy), reset shows the values as built (no device's) and disables it again. A reply of an earlier load or of a load before a reset never
// reaches the page.
//
// Threading: setEnabled, loadConfig, reset and applyConfig move themselves to the GUI thread when
// called elsewhere; everything else is GUI thread only.
class DeviceDatetimeDlg final : public QWidget
{
    Q_OBJECT
public:
    enum Mode : int {
        NtpMode = 0,
        PcMode = 1,
        ManualMode = 2,
    };

    // What the user chose on the page: the mode, the server and the interval as typed, and the
    // editor's date and time. A batch reads it when "Set" is confirmed, before anything else can
    // change the page (a reset during the credentials dialog, say).
    struct Choice
    {
        Mode mode = ManualMode;
        std::string server;
        std::string interval;
        QDateTime manual;
    };

    explicit DeviceDatetimeDlg(QWidget* parent = nullptr);

    // Enables or disables the whole page.
    void setEnabled(bool enabled);
    // Disables the page, reads the device's time settings on the page-loading thread and shows
    // them; a failed read shows nothing and leaves the page disabled with the values it showed. An
    // empty MAC resets the page instead.
    void loadConfig(const QString& mac);
    // The page shows no device: disabled until the next reply; a load under way is dropped.
    void reset();
    // Shows a device's time settings (config/time/synchronizeInfo; missing leaves keep their
    // widgets) and enables the page. A null reply changes nothing but the enabling.
    void applyConfig(zyn::PageReply reply);

    // The page's choice as it stands.
    Choice choice() const;

    // The body for devices of the older protocol; true when built (`body` empty otherwise). The PC
    // mode carries `now`, the PC's time when the body is built.
    static bool buildConfig(const Choice& choice, const QDateTime& now, std::string& body);
    // The body for new-protocol devices: the PC mode goes out as a manual setting with `now`, and
    // the device takes the time in its automatic local zone.
    static bool buildConfigV52(const Choice& choice, const QDateTime& now, std::string& body);
    // The same for the page's choice as it stands and the PC's time now.
    bool buildConfig(std::string& body) const;
    bool buildConfigV52(std::string& body) const;

    Mode mode() const { return m_mode; }

signals:
    void sig_setDatetime();

public slots:
    // Asks (the prompt follows the mode) and emits sig_setDatetime on Yes only.
    void slot_btnSetClicked();
    // Shows this computer's local date and time in the PC fields.
    void slot_updateCurrentTime();
    void slot_synchronizeNTPClicked();
    void slot_syncComputerTimeClicked();
    void slot_handleSetClicked();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void buildWidgets();
    // The values as built: manual mode, the default NTP server, 1440 minutes, the time now.
    void showBuiltValues();
    void setMode(Mode mode);
    void applyModeStates();
    void readSynchronizeInfo(CMarkupSTL& reply);
    static bool buildBody(const Choice& choice, const QDateTime& now, bool newProtocol, std::string& body);

    zyn::PageHost& m_host;
    zyn::PageLoader m_loader;
    ZynLabel* m_labelHeading = nullptr;
    ZynRadioButton* m_radioNtp = nullptr;
    ZynLabel* m_labelServer = nullptr;
    ZynLineEdit* m_editServer = nullptr;
    ZynLabel* m_labelInterval = nullptr;
    ZynLineEdit* m_editInterval = nullptr;
    ZynLabel* m_labelMinutes = nullptr;
    ZynRadioButton* m_radioPc = nullptr;
    ZynLabel* m_labelPcDate = nullptr;
    ZynLineEdit* m_editPcDate = nullptr;
    ZynLabel* m_labelPcTime = nullptr;
    ZynLineEdit* m_editPcTime = nullptr;
    ZynRadioButton* m_radioManual = nullptr;
    ZynLabel* m_labelManual = nullptr;
    QDateTimeEdit* m_editDateTime = nullptr;
    ZynButton* m_btnSet = nullptr;
    QTimer* m_timer = nullptr;
    Mode m_mode = ManualMode;
};
