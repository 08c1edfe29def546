#pragma once

#include "widgets/FramedDialog.h"

#include <array>

class PasswordLineEdit;
class ZynButton;
class ZynLabel;

// Asks for the current, the new and the repeated new export password (each at most 16
// characters). OK accepts when all three are filled, whether or not the new ones match; an empty
// field shows a warning box over the dialog, which stays open with its input. The label column is
// as wide as its widest label (at least 60 pixels).
class CModExportPwdDlg final : public zyn::FramedDialog
{
    Q_OBJECT
public:
    static constexpr int kPasswordMaxLength = 16;

    explicit CModExportPwdDlg(QWidget* parent = nullptr, Qt::WindowFlags flags = Qt::WindowFlags());

    // Copies the three texts: current, new, repeated new.
    void getPasswords(QString& current, QString& newPassword, QString& repeated) const;

    ZynLabel* rowLabel(int row) const { return m_labels.at(row); }
    PasswordLineEdit* rowEdit(int row) const { return m_edits.at(row); }

public slots:
    void slot_OK();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    std::array<ZynLabel*, 3> m_labels{};
    std::array<PasswordLineEdit*, 3> m_edits{};
    ZynLabel* m_tips = nullptr;
    ZynButton* m_ok = nullptr;
    ZynButton* m_cancel = nullptr;
};
