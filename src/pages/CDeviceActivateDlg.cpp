/*
 * Shows a page with two masked password fields, a tick box and a button, and turns the button's
 * click into sig_activated without looking at the input. Checking is left to the receiver:
 * checkPassword copies the first field into m_password and compares it with the second, and
 * getPassword hands out that copy, not the field's present text. So checkPassword has to run
 * before getPassword, and again after an edit.
 */
#include "pages/CDeviceActivateDlg.h"

#include "pages/PageLayout.h"
#include "pages/PageText.h"
#include "pages/PageThreads.h"
#include "widgets/WidgetHelpers.h"
#include "widgets/ZynButton.h"
#include "widgets/ZynCheckBox.h"
#include "widgets/ZynLabel.h"
#include "widgets/ZynLineEdit.h"

#include <algorithm>

namespace {

constexpr int kMaxLength = 19;
constexpr int kHeight = 30;
constexpr int kLabelWidth = 110;
constexpr int kLabelMargin = 5;

ZynLabel* leftLabel(const char* key, QWidget* parent)
{
    auto* label = new ZynLabel(zyn::pageText(key), parent);
    label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    return label;
}

ZynLineEdit* passwordEdit(QWidget* parent)
{
    auto* edit = new ZynLineEdit(parent);
    // QLineEdit cuts longer input to this limit, pasted text too: 25 pasted characters leave the
    // first 19.
    edit->setMaxLength(kMaxLength);
    edit->setEchoMode(QLineEdit::Password);
    return edit;
}

} // namespace

CDeviceActivateDlg::CDeviceActivateDlg(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("CDeviceActivateDlgClass"));
    m_checkOnvif = new ZynCheckBox(zyn::pageText("IDCS_DEVICE_ONVIF_PWD"), this);
    m_checkOnvif->setChecked(true);
    m_checkOnvif->setFixedHeight(kHeight);
    m_labelNewPwd = leftLabel("IDCS_DEVICE_MUL_PWD_NEW", this);
    m_labelConfirmPwd = leftLabel("IDCS_DEVICE_MUL_PWD_NEW_CFG", this);
    m_labelTips = leftLabel("IDCS_DEVICE_ACTIVATED_TIPS", this);
    m_editNewPwd = passwordEdit(this);
    m_editConfirmPwd = passwordEdit(this);
    m_btnActivate = new ZynButton(zyn::pageText("IDCS_DEVICE_ACTIVATED"), this);
    connect(m_btnActivate, &QAbstractButton::clicked, this, &CDeviceActivateDlg::slot_btnSetClicked);
    resize(1000, 207);
}

int CDeviceActivateDlg::checkPassword()
{
    // Stored before the checks, so after a result of 1 or 2 getPassword returns the refused text;
    // callers must go by the result first.
    m_password = m_editNewPwd->text();
    if (m_password.isEmpty())
        return 1;
    return m_password == m_editConfirmPwd->text() ? 0 : 2;
}

QString CDeviceActivateDlg::getPassword(int& onvifState) const
{
    onvifState = m_checkOnvif->isChecked() ? Qt::Checked : Qt::Unchecked;
    return m_password;
}

void CDeviceActivateDlg::setEnabled(bool enabled)
{
    if (zyn::repostToGui(this, &CDeviceActivateDlg::setEnabled, enabled))
        return;
    // The class name is needed here: a plain setEnabled would call this method again without end.
    QWidget::setEnabled(enabled);
}

void CDeviceActivateDlg::setOnvifBoxVisible(bool visible)
{
    if (zyn::repostToGui(this, &CDeviceActivateDlg::setOnvifBoxVisible, visible))
        return;
    m_checkOnvif->setVisible(visible);
}

bool CDeviceActivateDlg::isOnvifBoxVisible() const
{
    return !m_checkOnvif->isHidden();
}

void CDeviceActivateDlg::slot_btnSetClicked()
{
    emit sig_activated();
}

// The fixed positions stretch only where a translated text needs more room: the label column and
// the button grow to their texts, and what stands right of them moves along.
void CDeviceActivateDlg::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    const int labelWidth = zyn::maxLabelWidth(kLabelWidth, kLabelMargin, {m_labelNewPwd, m_labelConfirmPwd});
    // With labels that fit into 110, the fields start at 49 + 110 = 159, the button at 159 + 180 =
    // 339 (30 past the 150 wide field) and, with the button at its least width of 85, the tick box
    // at 339 + 85 + 35 = 459.
    const int editX = 49 + labelWidth;
    const int buttonX = editX + 180;
    const int buttonWidth = std::max(85, zyn::buttonTextWidth(m_btnActivate) + zyn::kTextButtonPadding);
    m_labelNewPwd->setGeometry(49, 40, labelWidth, kHeight);
    m_editNewPwd->setGeometry(editX, 35, 150, kHeight);
    m_btnActivate->setGeometry(buttonX, 35, buttonWidth, kHeight);
    m_checkOnvif->move(buttonX + buttonWidth + 35, 35);
    m_checkOnvif->resize(m_checkOnvif->sizeHint().width(), kHeight);
    m_labelConfirmPwd->setGeometry(49, 90, labelWidth, kHeight);
    m_editConfirmPwd->setGeometry(editX, 85, 150, kHeight);
    m_labelTips->setGeometry(49, 135, 1000, kHeight);
}
