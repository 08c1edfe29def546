/*
 * Builds a form of two text fields, a check box and two buttons, and lays it out by hand. The
 * constructor creates the children and wires the buttons, and each resize event places them. A
 * click on OK runs slot_OK, which either accepts or leaves the dialog open.
 */
#include "widgets/UserPwdDialog.h"

#include "widgets/MsgBox.h"
#include "widgets/PasswordLineEdit.h"
#include "widgets/ZynButton.h"
#include "widgets/ZynCheckBox.h"
#include "widgets/ZynLabel.h"
#include "widgets/ZynLineEdit.h"

#include <QResizeEvent>

namespace zyn {

UserPwdDialog::UserPwdDialog(QWidget* parent, Qt::WindowFlags flags, const char* titleKey,
                             const char* checkKey)
    : FramedDialog(parent, flags, titleKey)
{
    m_userLabel = new ZynLabel(text("IDCS_DEVICE_USER"), this);
    m_userEdit = new ZynLineEdit(this);
    m_passwordLabel = new ZynLabel(text("IDCS_DEVICE_PWD"), this);
    m_passwordEdit = new PasswordLineEdit(this);
    m_passwordEdit->setMaxLength(kPasswordMaxLength);
    m_passwordEdit->setEchoMode(QLineEdit::Password);
    m_ok = new ZynButton(text("IDCS_OK"), this);
    m_cancel = new ZynButton(text("IDCS_CANCEL"), this);
    m_ok->setDefault(true); // Return in any field presses OK
    m_check = new ZynCheckBox(text(checkKey), this);
    connect(m_ok, &QPushButton::clicked, this, &UserPwdDialog::slot_OK);
    connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);
    // resizeEvent uses the child pointers, so the size is set once all the children exist.
    resize(400, 250);
}

QString UserPwdDialog::user() const
{
    return m_userEdit->text();
}

QString UserPwdDialog::password() const
{
    return m_passwordEdit->text();
}

void UserPwdDialog::setUserText(const QString& user)
{
    m_userEdit->setText(user);
}

void UserPwdDialog::setPasswordText(const QString& password)
{
    m_passwordEdit->setText(password);
}

void UserPwdDialog::slot_OK()
{
    // Nothing is trimmed, so a single space counts as filled in.
    if (user().isEmpty() || password().isEmpty()) {
        showErrorBox(text("IDCS_INCOMPLETE_INFO"), this);
        return;
    }
    accept();
}

void UserPwdDialog::resizeEvent(QResizeEvent* event)
{
    FramedDialog::resizeEvent(event);
    const int w = width();
    const int h = height();
    m_userLabel->setGeometry(70, 75, 60, 30);
    m_userEdit->setGeometry(130, 75, 200, 30);
    m_passwordLabel->setGeometry(70, 125, 60, 30);
    m_passwordEdit->setGeometry(130, 125, 200, 30);
    m_check->setGeometry(130, 165, 200, 20);
    // The buttons follow the bottom right corner while the rows above stay put: at width 400 OK
    // covers x 209 to 292 and Cancel 303 to 386, 10 pixels apart.
    m_ok->setGeometry(w - 191, h - 53, 84, 30);
    m_cancel->setGeometry(w - 97, h - 53, 84, 30);
}

} // namespace zyn
