#pragma once

#include <QWidget>

class ZynButton;
class ZynCheckBox;
class ZynLabel;
class ZynLineEdit;

// The password tab: a new device password typed twice, and an ONVIF account (user name and a
// password typed twice) editable only while its box is ticked. Each form has its own "Set"; the
// page checks nothing by itself but tells the main window which one was asked for, and the window
// reads the values through checkPassword and checkOnvifAccount. The box's state is kept in the
// per-user settings ([CONFIG] ModifyOnvifEnable). Talks to no device. GUI thread only.
class DevicePwdConfigDlg final : public QWidget
{
    Q_OBJECT
public:
    explicit DevicePwdConfigDlg(QWidget* parent = nullptr);

    // 0: the two entries match and `password` receives them; 1: one of them is empty; 2: they
    // differ. `password` is left alone unless the result is 0.
    int checkPassword(QString& password) const;
    // 0: valid; 1: the user name or the new password is empty; 2: the confirmation differs.
    // `user` and `password` receive what was read before the check that ended it, even on failure.
    int checkOnvifAccount(QString& user, QString& password) const;

signals:
    // 0 for the device password, 1 for the ONVIF account.
    void sig_pwdParamConfig(int which);

public slots:
    // The box's new state: the ONVIF edits and button are enabled exactly while it is ticked
    // (Qt::Checked), and the choice is stored.
    void slot_onvifEnabledClicked(int state);

private slots:
    void slot_btnSetClicked();
    void slot_btnSetOnvifClicked();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void buildWidgets();
    void setOnvifFieldsEnabled(bool enabled);

    ZynLabel* m_labelNewPwd = nullptr;
    ZynLineEdit* m_editNewPwd = nullptr;
    ZynLabel* m_labelConfirmPwd = nullptr;
    ZynLineEdit* m_editConfirmPwd = nullptr;
    ZynButton* m_btnSet = nullptr;
    ZynCheckBox* m_checkOnvif = nullptr;
    ZynLabel* m_labelOnvifUser = nullptr;
    ZynLineEdit* m_editOnvifUser = nullptr;
    ZynLabel* m_labelOnvifNewPwd = nullptr;
    ZynLineEdit* m_editOnvifNewPwd = nullptr;
    ZynLabel* m_labelOnvifConfirmPwd = nullptr;
    ZynLineEdit* m_editOnvifConfirmPwd = nullptr;
    ZynButton* m_btnSetOnvif = nullptr;
};
