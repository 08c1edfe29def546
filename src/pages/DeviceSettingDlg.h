#pragma once

#include <QWidget>

// Stands in for the settings tab of the configuration toolbar until the page itself is built: it carries
// the members the main window calls (the page has no signal), shows nothing and loads nothing.
// Its enabled state follows enable and disable.
//
// Threading: setEnabled, enable and disable move themselves to the GUI thread when called elsewhere.
class DeviceSettingDlg final : public QWidget
{
    Q_OBJECT
public:
    explicit DeviceSettingDlg(QWidget* parent = nullptr);

    // Enables or disables the whole page.
    void setEnabled(bool enabled);
    void enable() { setEnabled(true); }
    void disable() { setEnabled(false); }
};
