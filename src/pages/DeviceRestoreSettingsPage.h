#pragma once

#include <QWidget>

class QCheckBox;
class QLabel;
class QPushButton;

// The restore tab: one button that emits `sig_set` for the main window's batch restore, which asks
// needPassword which restore request to send. The "do not remember the password" box is hidden and
// stays unchecked, so needPassword is always true: the other request is the unauthenticated one,
// and the page offers no way to choose it. Talks to no device. GUI thread only, except setEnabled.
class DeviceRestoreSettingsPage final : public QWidget
{
    Q_OBJECT
public:
    explicit DeviceRestoreSettingsPage(QWidget* parent = nullptr);

    // True unless the hidden box is checked.
    bool needPassword() const;

    // Enables or disables the whole page; from any thread (a call off the GUI thread is queued
    // to it and returns at once).
    void setEnabled(bool enabled);
    void enable() { setEnabled(true); }
    void disable() { setEnabled(false); }

signals:
    void sig_set();

private slots:
    void on_btnSet_clicked();
    // Shows the tip icon and text while the box is checked.
    void on_checkPassword_toggled(bool checked);

private:
    QLabel* m_tipIcon = nullptr;
    QLabel* m_restoreSettingsTip = nullptr;
    QWidget* m_toolbar = nullptr;
    QPushButton* m_btnSet = nullptr;
    QCheckBox* m_checkPassword = nullptr;
};
