#pragma once

#include "pages/PageLoader.h"

#include <QWidget>

#include <string>

class ZynButton;
class ZynCheckBox;
class ZynComboBox;
class ZynLabel;
class ZynLineEdit;

namespace zyn {
class PageHost;
}

// The on-screen-display tab: the two text overlays a camera draws on its video, the time stamp with
// its date format and the channel name with its text. Each box enables its own fields. "Set"
// emits sig_setOsd; the main window then asks buildConfig for the one body every ticked device gets.
//
// The page is enabled until its first reset or load; every load disables it until its reply is
// shown, reset shows the values as built (no device's) and disables it.
// A reply of an earlier load or of a load before a reset never reaches the page.
//
// Threading: setEnabled, loadConfig, reset and applyConfig move themselves to the GUI thread when
// called elsewhere; everything else is GUI thread only.
class DeviceOsdDlg final : public QWidget
{
    Q_OBJECT
public:
    explicit DeviceOsdDlg(QWidget* parent = nullptr);

    // Enables or disables the whole page.
    void setEnabled(bool enabled);
    // Disables the page, reads the device's overlay settings on the page-loading thread and shows
    // them; a failed read shows nothing and leaves the page disabled with the values it showed. An
    // empty MAC resets the page instead.
    void loadConfig(const QString& mac);
    // The page shows no device: disabled until the next reply; a load under way is dropped.
    void reset();
    // Shows a device's overlay settings (config/imageOsd; missing leaves keep their widgets; a
    // switch ticks its box only when it reads "true" exactly; a date format that is none of the
    // three keeps the combo) and enables the page (not while the window is busy). A null reply
    // changes nothing but the enabling.
    void applyConfig(zyn::PageReply reply);

    // The body for every ticked device. False, with `body` empty, when the channel name is to be
    // shown but is empty (the window tells the user and sends nothing).
    bool buildConfig(std::string& body) const;

signals:
    void sig_setOsd();

public slots:
    void slot_btnSetClicked();
    // The date format (and its label) follows the time-stamp box.
    void slot_checkTSClicked();
    // The channel-name edit (and its label) follows the channel-name box.
    void slot_checkDNClicked();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void buildWidgets();
    // The values as built: both boxes unticked, the first date format, no channel name.
    void showBuiltValues();
    void readTime(CMarkupSTL& reply);
    void readChannelName(CMarkupSTL& reply);

    zyn::PageHost& m_host;
    zyn::PageLoader m_loader;
    ZynCheckBox* m_checkTimeStamp = nullptr;
    ZynLabel* m_labelDateFormat = nullptr;
    ZynComboBox* m_comboDateFormat = nullptr;
    ZynCheckBox* m_checkChannelName = nullptr;
    ZynLabel* m_labelChannelName = nullptr;
    ZynLineEdit* m_editChannelName = nullptr;
    ZynButton* m_btnSet = nullptr;
};
