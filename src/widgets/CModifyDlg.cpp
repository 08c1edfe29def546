/*
 * Sets up the shared user and password dialog for editing, with saving switched on at first. Each
 * setter returns the dialog so that calls can be chained, and the check box itself holds the save
 * choice.
 */
#include "widgets/CModifyDlg.h"

#include "widgets/ZynCheckBox.h"

CModifyDlg::CModifyDlg(QWidget* parent, Qt::WindowFlags flags)
    : UserPwdDialog(parent, flags, "IDCS_MODIFY_DEVICE_USERPWD", "IDS_SAVE_PASSWORD")
{
    checkBox()->setChecked(true);
}

CModifyDlg& CModifyDlg::setUser(const QString& user)
{
    setUserText(user);
    return *this;
}

CModifyDlg& CModifyDlg::setPassword(const QString& password)
{
    setPasswordText(password);
    return *this;
}

CModifyDlg& CModifyDlg::setSavePassword(bool save)
{
    checkBox()->setChecked(save);
    return *this;
}

bool CModifyDlg::isSavePassword() const
{
    return checkBox()->isChecked();
}
