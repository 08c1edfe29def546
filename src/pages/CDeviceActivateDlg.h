#pragma once

#include <QWidget>

// Stands in for the activation tab of the configuration toolbar until the page itself is built: it carries
// the page's signal (sig_activated) and the members the main window calls, shows nothing and loads
// nothing. Its enabled state follows enable and disable.
//
// Threading: setEnabled, enable, disable and setOnvifBoxVisible move themselves to the GUI thread when
// called elsewhere; everything else is GUI thread only.
class CDeviceActivateDlg final : public QWidget
{
    Q_OBJECT
public:
    explicit CDeviceActivateDlg(QWidget* parent = nullptr);

    // Enables or disables the whole page.
    void setEnabled(bool enabled);
    void enable() { setEnabled(true); }
    void disable() { setEnabled(false); }
    // Shows or hides the ONVIF option of the page.
    void setOnvifBoxVisible(bool visible);
    bool isOnvifBoxVisible() const { return m_onvifBoxVisible; }

signals:
    void sig_activated();

private:
    bool m_onvifBoxVisible = true;
};
