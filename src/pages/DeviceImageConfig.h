#pragma once

#include "pages/ImageConfigEntity.h"
#include "pages/PageLoader.h"
#include "pages/Ui_DeviceImageConfigClass.h"

#include <QString>
#include <QWidget>

#include <cstdint>
#include <string>
#include <vector>

class CMarkupSTL;
class ZynComboBox;

namespace zyn {
class PageHost;
}

// The image tab of the configuration toolbar: shows the image settings of the window's current
// device, offers only the parameters that device reports, and builds the request body of the image
// batch: the device's own answer with the page's values written into it (getConfiguration). The
// set button emits setConfiguration(). Choosing another illumination mode sends the edited answer
// to the current device at once and reloads the page from it.
//
// A load disables the page; its answer (HTTP 200) fills it and then enables it (not while the
// window is busy), as one step on the GUI thread; any other status leaves it disabled with what it showed. Only the latest load or
// reset counts (the loader's ticket): an older answer, and the completion of an illumination send
// made before a later load or reset, are dropped. reset shows the defaults and disables the page,
// keeping the kept answer and the device key.
//
// Threading: setEnabled, loadConfig, applyConfig, showConfig and reset move themselves to the GUI
// thread when called elsewhere; everything else is GUI thread only. The load runs on the
// page-loading thread and the send on the registry's worker; neither touches a widget.
class DeviceImageConfig final : public QWidget
{
    Q_OBJECT
public:
    explicit DeviceImageConfig(QWidget* parent = nullptr);

    // Enables or disables the whole page.
    void setEnabled(bool enabled);
    // Loads the device's image settings (channel 1) in the background; an empty MAC resets.
    void loadConfig(const QString& mac);
    // Keeps the answer, reads it into the record and shows the record.
    void applyConfig(zyn::PageReply reply);
    // Fills every control from the record; sends nothing.
    void showConfig(ImageConfigEntity config);
    // Shows the defaults and disables the page.
    void reset();

    // `doc` becomes a copy of the kept answer with the page's values written into it (shown rows
    // only). False, nothing written, when the copy has no `config` root.
    bool buildConfig(CMarkupSTL& doc) const;
    // The batch's request body: the text of buildConfig's document. False (body unchanged) when
    // buildConfig gives false.
    bool getConfiguration(std::string& body) const;
    // Sends a document to the current device at once (SetImageConfig, channel 1) and disables the
    // page until the answer: 200 reloads the page, any other status enables it again. Nothing
    // without a text or a current device.
    void sendConfig(const std::string& text);

    // The current device key: the MAC last loaded.
    QString currentMac() const { return m_mac; }

signals:
    void setConfiguration();

private slots:
    void on_checkWDR_toggled(bool checked);
    void on_checkSharpness_toggled(bool checked);
    void on_checkNoiseReduction_toggled(bool checked);
    void on_checkDefog_toggled(bool checked);
    void on_cbWhiteBalance_currentIndexChanged(int index);
    void on_cbDNMode_currentIndexChanged(int index);
    void on_cbBLC_currentIndexChanged(int index);
    void on_cbIlluminationMode_currentIndexChanged(int index);
    void on_checkSmartIR_toggled(bool checked);
    void on_cbWhiteLightMode_currentIndexChanged(int index);
    void on_btnSet_clicked();

private:
    // The load's one GUI step: filled, then enabled.
    void showLoaded(zyn::PageReply reply);
    // The completion of an illumination send, on the GUI thread; ignored unless `ticket` is still
    // the loader's latest.
    void sendDone(std::uint64_t ticket, int status);

    void fillOptionCombo(ZynComboBox* combo, const std::vector<std::string>& options,
                         const std::string& current);
    void fillIntOptionCombo(ZynComboBox* combo, const std::vector<int>& options, int current);
    void alignLabels();

    void showPictureAndSwitches(const ImageConfigEntity& config);
    void showBacklight(const ImageConfigEntity& config);
    void showOrientationAndBalance(const ImageConfigEntity& config);
    void showDayNight(const ImageConfigEntity& config);
    void showLights(const ImageConfigEntity& config);

    void writeBacklight(CMarkupSTL& doc) const;
    void writeDayNight(CMarkupSTL& doc) const;
    void writeLights(CMarkupSTL& doc) const;

    Ui_DeviceImageConfigClass m_ui;
    zyn::PageHost& m_host;
    zyn::PageLoader m_loader;
    zyn::PageReply m_answer; // the kept answer of the last successful load
    ImageConfigEntity m_config;
    QString m_mac;
    bool m_filling = false;
};
