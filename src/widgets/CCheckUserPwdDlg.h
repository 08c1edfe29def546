#pragma once

#include "widgets/UserPwdDialog.h"

// Asks the user to confirm the current device password; the user name is filled in by the caller
// and cannot be changed. The check box ("do not ask again") starts unchecked.
class CCheckUserPwdDlg final : public zyn::UserPwdDialog
{
    Q_OBJECT
public:
    explicit CCheckUserPwdDlg(QWidget* parent = nullptr, Qt::WindowFlags flags = Qt::WindowFlags());

    CCheckUserPwdDlg& setUser(const QString& user);
    bool isNoPasswordNextTime() const;
};
