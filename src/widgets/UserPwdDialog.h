#pragma once

#include "widgets/FramedDialog.h"

class PasswordLineEdit;
class ZynButton;
class ZynCheckBox;
class ZynLabel;
class ZynLineEdit;

namespace zyn {

// The form shared by the two device-credential dialogs: a user-name row, a password row (at most
// 16 characters, shown as password characters), a check box, OK and Cancel. OK accepts only when
// both fields are filled; otherwise an error box is shown over the dialog, which stays open with
// its input. Comparing and storing the values is the caller's work.
class UserPwdDialog : public FramedDialog
{
    Q_OBJECT
public:
    static constexpr int kPasswordMaxLength = 16;

    QString user() const;
    QString password() const;

    ZynLineEdit* userEdit() const { return m_userEdit; }
    PasswordLineEdit* passwordEdit() const { return m_passwordEdit; }
    ZynCheckBox* checkBox() const { return m_check; }

public slots:
    void slot_OK();

protected:
    UserPwdDialog(QWidget* parent, Qt::WindowFlags flags, const char* titleKey, const char* checkKey);

    void resizeEvent(QResizeEvent* event) override;

    void setUserText(const QString& user);
    void setPasswordText(const QString& password);

private:
    ZynLabel* m_userLabel = nullptr;
    ZynLineEdit* m_userEdit = nullptr;
    ZynLabel* m_passwordLabel = nullptr;
    PasswordLineEdit* m_passwordEdit = nullptr;
    ZynButton* m_ok = nullptr;
    ZynButton* m_cancel = nullptr;
    ZynCheckBox* m_check = nullptr;
};

} // namespace zyn
