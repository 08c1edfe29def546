#pragma once

#include <QStringList>
#include <QWidget>

// Stands in for the on-screen-display tab of the configuration toolbar until the page itself is built: it carries
// the page's signal (sig_setOsd) and the members the main window calls, shows nothing and loads
// nothing. The loads and resets asked of it are recorded in calls(), in order.
//
// Threading: setEnabled, loadConfig and reset move themselves to the GUI thread when called elsewhere;
// everything else is GUI thread only.
class DeviceOsdDlg final : public QWidget
{
    Q_OBJECT
public:
    explicit DeviceOsdDlg(QWidget* parent = nullptr);

    // Enables or disables the whole page.
    void setEnabled(bool enabled);
    // Records "loadConfig <mac>"; an empty MAC resets the page instead.
    void loadConfig(const QString& mac);
    // Records "reset" and disables the page.
    void reset();

    QStringList calls() const { return m_calls; }

signals:
    void sig_setOsd();

private:
    QStringList m_calls;
};
