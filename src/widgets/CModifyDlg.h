#pragma once

#include "widgets/UserPwdDialog.h"

// Asks for the device user name and password the tool uses for every device, and whether to save
// the password (checked at first). The user name has no length limit.
class CModifyDlg final : public zyn::UserPwdDialog
{
    Q_OBJECT
public:
    explicit CModifyDlg(QWidget* parent = nullptr, Qt::WindowFlags flags = Qt::WindowFlags());

    CModifyDlg& setUser(const QString& user);
    CModifyDlg& setPassword(const QString& password);
    CModifyDlg& setSavePassword(bool save);
    bool isSavePassword() const;
};
