/*
 * Collects three password entries in rows built from one key table, and on OK checks only that
 * none is empty. The row index ties kRowKeys, m_labels and m_edits together: row 0 is the current
 * password, row 1 the new one and row 2 its repetition. Comparing the last two is left to the
 * caller.
 */
#include "widgets/CModExportPwdDlg.h"

#include "widgets/MsgBox.h"
#include "widgets/PasswordLineEdit.h"
#include "widgets/WidgetHelpers.h"
#include "widgets/ZynButton.h"
#include "widgets/ZynLabel.h"

#include <QResizeEvent>

namespace {

// Needs one key per row, in row order, because the constructor indexes it up to the size of
// m_labels.
constexpr const char* kRowKeys[] = {"IDCS_DEVICE_PWD", "IDCS_DEVICE_MUL_PWD_NEW",
                                    "IDCS_DEVICE_MUL_PWD_NEW_CFG"};

} // namespace

CModExportPwdDlg::CModExportPwdDlg(QWidget* parent, Qt::WindowFlags flags)
    : FramedDialog(parent, flags, "IDCS_MODIFY_EXPORT_USERPWD")
{
    for (size_t i = 0; i < m_labels.size(); ++i) {
        m_labels[i] = new ZynLabel(text(kRowKeys[i]), this);
        m_edits[i] = new PasswordLineEdit(this);
        m_edits[i]->setMaxLength(kPasswordMaxLength);
        m_edits[i]->setEchoMode(QLineEdit::Password);
    }
    m_tips = new ZynLabel(text("IDCS_EXPORT_PWD_TIPS"), this);
    m_tips->setWordWrap(true);
    m_ok = new ZynButton(text("IDCS_OK"), this);
    m_cancel = new ZynButton(text("IDCS_CANCEL"), this);
    m_ok->setDefault(true); // Return in any field presses OK
    connect(m_ok, &QPushButton::clicked, this, &CModExportPwdDlg::slot_OK);
    connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);
    resize(400, 300);
}

void CModExportPwdDlg::getPasswords(QString& current, QString& newPassword, QString& repeated) const
{
    current = m_edits[0]->text();
    newPassword = m_edits[1]->text();
    repeated = m_edits[2]->text();
}

void CModExportPwdDlg::slot_OK()
{
    for (const PasswordLineEdit* edit : m_edits) {
        // Only a zero-length text counts as empty, so a field of blanks passes. The first empty
        // field ends the check, and one press of OK shows at most one warning.
        if (edit->text().isEmpty()) {
            showWarningBox(text("IDCS_INCOMPLETE_INFO"), this);
            return;
        }
    }
    accept();
}

void CModExportPwdDlg::resizeEvent(QResizeEvent* event)
{
    FramedDialog::resizeEvent(event);
    const int w = width();
    const int h = height();
    // The fields start 10 pixels after the label column: a column of 60 ends at x = 120 and puts
    // them at 130.
    const int column = zyn::maxLabelWidth(60, 0, {m_labels[0], m_labels[1], m_labels[2]});
    for (size_t i = 0; i < m_labels.size(); ++i) {
        const int y = 65 + 35 * static_cast<int>(i);
        m_labels[i]->setGeometry(60, y, column, 30);
        m_edits[i]->setGeometry(column + 70, y, 200, 30);
    }
    // The tip wraps at a fixed width of 300, so its height is computed for that same width.
    m_tips->setGeometry(60, 170, 300, m_tips->heightForWidth(300));
    m_ok->setGeometry(w - 191, h - 43, 84, 30);
    m_cancel->setGeometry(w - 97, h - 43, 84, 30);
}
