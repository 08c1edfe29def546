#pragma once

#include <QString>
#include <QWidget>

class ZynButton;
class ZynCheckBox;
class ZynLabel;
class ZynLineEdit;

// The activation tab: a first password for factory-fresh devices, typed twice, and whether it
// also becomes their ONVIF password (a box ticked at start). "Activate" emits sig_activated; the
// main window's activation batch then reads the password through checkPassword and getPassword.
// Talks to no device.
//
// Threading: setEnabled, enable, disable and setOnvifBoxVisible move themselves to the GUI thread
// when called elsewhere; everything else is GUI thread only.
class CDeviceActivateDlg final : public QWidget
{
    Q_OBJECT
public:
    explicit CDeviceActivateDlg(QWidget* parent = nullptr);

    // Stores the new-password field as the page's password, whatever the result, then gives
    // 0 valid, 1 the new password is empty (the confirmation is not read), 2 the confirmation
    // differs (exact comparison, letter case included).
    int checkPassword();
    // The password stored by the last checkPassword; `onvifState` receives the ONVIF box's check
    // state: 2 ticked (the same password becomes the ONVIF password), 0 unticked.
    QString getPassword(int& onvifState) const;

    // Enables or disables the whole page.
    void setEnabled(bool enabled);
    void enable() { setEnabled(true); }
    void disable() { setEnabled(false); }
    // Shows or hides the ONVIF box (the window's device check decides whether it applies).
    void setOnvifBoxVisible(bool visible);
    // Whether the box is shown within the page (true while the page itself is hidden too).
    bool isOnvifBoxVisible() const;

signals:
    void sig_activated();

private slots:
    void slot_btnSetClicked();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    ZynCheckBox* m_checkOnvif = nullptr;
    ZynLabel* m_labelNewPwd = nullptr;
    ZynLabel* m_labelConfirmPwd = nullptr;
    ZynLabel* m_labelTips = nullptr;
    ZynLineEdit* m_editNewPwd = nullptr;
    ZynLineEdit* m_editConfirmPwd = nullptr;
    ZynButton* m_btnActivate = nullptr;
    QString m_password;
};
