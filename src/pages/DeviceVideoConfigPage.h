#pragma once

#include <QStringList>
#include <QWidget>

// Stands in for the video-stream tab of the configuration toolbar until the page itself is built: it carries
// the page's signal (setConfiguration) and the members the main window calls, shows nothing and loads
// nothing. The loads and resets asked of it are recorded in calls(), in order.
//
// Threading: setEnabled, loadConfig and reset move themselves to the GUI thread when called elsewhere;
// everything else is GUI thread only.
class DeviceVideoConfigPage final : public QWidget
{
    Q_OBJECT
public:
    explicit DeviceVideoConfigPage(QWidget* parent = nullptr);

    // Enables or disables the whole page.
    void setEnabled(bool enabled);
    // Records "loadConfig <mac>"; an empty MAC resets the page with 2 rows instead.
    void loadConfig(const QString& mac);
    // Records "reset <rows>" and disables the page.
    void reset(int rows);

    QStringList calls() const { return m_calls; }

signals:
    void setConfiguration();

private:
    QStringList m_calls;
};
