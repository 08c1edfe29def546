/*
 * Turns the shared user and password dialog into a confirmation: it passes its own text keys to
 * the base, then locks the user field against typing and leaves filling it to setUser.
 */
#include "widgets/CCheckUserPwdDlg.h"

#include "widgets/ZynCheckBox.h"
#include "widgets/ZynLineEdit.h"

CCheckUserPwdDlg::CCheckUserPwdDlg(QWidget* parent, Qt::WindowFlags flags)
    : UserPwdDialog(parent, flags, "IDCS_CONFIRM_DEVICE_USERPWD", "IDS_NEXT_NO_PASSWORD")
{
    userEdit()->setReadOnly(true);
    checkBox()->setChecked(false);
}

CCheckUserPwdDlg& CCheckUserPwdDlg::setUser(const QString& user)
{
    setUserText(user);
    return *this;
}

bool CCheckUserPwdDlg::isNoPasswordNextTime() const
{
    return checkBox()->isChecked();
}
