/*
 * Lets the user enter a new device password and, once a box is ticked, an ONVIF account. Each
 * button emits the same signal with its own number, and the receiver then calls checkPassword or
 * checkOnvifAccount, which validate the fields and copy the values out. The box's state is read
 * from the user settings at construction and written back on each change. Column positions are
 * worked out again on every resize from the label widths, so translated texts fit.
 */
#include "pages/DevicePwdConfigDlg.h"

#include "common/IniFile.h"
#include "pages/PageLayout.h"
#include "pages/PageText.h"
#include "widgets/WidgetHelpers.h"
#include "widgets/ZynButton.h"
#include "widgets/ZynCheckBox.h"
#include "widgets/ZynLabel.h"
#include "widgets/ZynLineEdit.h"

namespace {

constexpr const char* kOnvifKey = "ModifyOnvifEnable";
constexpr const char* kPasswordSection = "CONFIG";
// Applies to the ONVIF user name as well as to the passwords; QLineEdit cuts longer text, typed or
// pasted, to this length.
constexpr int kPasswordMaxLength = 19;
constexpr int kPasswordRowHeight = 30;
constexpr int kEditWidth = 150;
constexpr int kPasswordLabelMinimum = 85;
constexpr int kPasswordLabelMargin = 5;

ZynLabel* centredLabel(const QString& text, QWidget* parent)
{
    auto* label = new ZynLabel(text, parent);
    label->setAlignment(Qt::AlignCenter);
    return label;
}

ZynLineEdit* limitedEdit(QLineEdit::EchoMode echo, QWidget* parent)
{
    auto* edit = new ZynLineEdit(parent);
    edit->setMaxLength(kPasswordMaxLength);
    edit->setEchoMode(echo);
    return edit;
}

int textButtonWidth(const ZynButton* button)
{
    return zyn::buttonTextWidth(button) + zyn::kTextButtonPadding;
}

} // namespace

DevicePwdConfigDlg::DevicePwdConfigDlg(QWidget* parent) : QWidget(parent)
{
    buildWidgets();
    resize(1000, 207);
    // Restored before the signal is connected, so that starting up writes nothing.
    const bool onvif = userConfig().getBool(kOnvifKey, false, kPasswordSection);
    m_checkOnvif->setChecked(onvif);
    // Called by hand because the signal is not connected yet; without it the ONVIF fields would
    // start enabled beside an unticked box.
    setOnvifFieldsEnabled(onvif);
    // Unlike clicked, stateChanged also fires when code changes the box, so from here on a
    // setChecked that alters the state writes the setting.
    connect(m_checkOnvif, &QCheckBox::stateChanged, this, &DevicePwdConfigDlg::slot_onvifEnabledClicked);
    connect(m_btnSet, &QAbstractButton::clicked, this, &DevicePwdConfigDlg::slot_btnSetClicked);
    connect(m_btnSetOnvif, &QAbstractButton::clicked, this, &DevicePwdConfigDlg::slot_btnSetOnvifClicked);
}

void DevicePwdConfigDlg::buildWidgets()
{
    using zyn::pageText;
    m_labelNewPwd = centredLabel(pageText("IDCS_DEVICE_MUL_PWD_NEW"), this);
    m_editNewPwd = limitedEdit(QLineEdit::Password, this);
    m_labelConfirmPwd = centredLabel(pageText("IDCS_DEVICE_MUL_PWD_NEW_CFG"), this);
    m_editConfirmPwd = limitedEdit(QLineEdit::Password, this);
    m_btnSet = new ZynButton(pageText("IDCS_DEVICE_MUL_SET"), this);
    m_checkOnvif = new ZynCheckBox(pageText("IDS_MODIFY_ONVIF_ACCOUNT"), this);
    m_checkOnvif->setFixedHeight(kPasswordRowHeight);
    m_labelOnvifUser = centredLabel(QStringLiteral("Onvif ") + pageText("IDCS_DEVICE_USER"), this);
    m_editOnvifUser = limitedEdit(QLineEdit::Normal, this);
    m_editOnvifUser->setText(QStringLiteral("admin"));
    m_labelOnvifNewPwd = centredLabel(pageText("IDCS_DEVICE_MUL_PWD_NEW"), this);
    m_editOnvifNewPwd = limitedEdit(QLineEdit::Password, this);
    m_labelOnvifConfirmPwd = centredLabel(pageText("IDCS_DEVICE_MUL_PWD_NEW_CFG"), this);
    m_editOnvifConfirmPwd = limitedEdit(QLineEdit::Password, this);
    m_btnSetOnvif = new ZynButton(pageText("IDCS_DEVICE_MUL_SET"), this);
}

// Emptiness is tested before equality, so two empty entries give 1 and do not pass as a match;
// "abc" against an empty confirmation also gives 1, not 2.
int DevicePwdConfigDlg::checkPassword(QString& password) const
{
    const QString entered = m_editNewPwd->text();
    const QString confirmed = m_editConfirmPwd->text();
    if (entered.isEmpty() || confirmed.isEmpty())
        return 1;
    if (entered != confirmed)
        return 2;
    password = entered;
    return 0;
}

// The outputs are filled as the checks proceed, so callers may use them only when the result is 0:
// "abc12" confirmed as "abc" returns 2 with both already set. An empty confirmation counts as a
// difference here and gives 2, where checkPassword gives 1.
int DevicePwdConfigDlg::checkOnvifAccount(QString& user, QString& password) const
{
    user = m_editOnvifUser->text();
    if (user.isEmpty())
        return 1;
    password = m_editOnvifNewPwd->text();
    if (password.isEmpty())
        return 1;
    return password == m_editOnvifConfirmPwd->text() ? 0 : 2;
}

void DevicePwdConfigDlg::slot_onvifEnabledClicked(int state)
{
    const bool enabled = state == Qt::Checked;
    setOnvifFieldsEnabled(enabled);
    userConfig().setBool(kOnvifKey, enabled, kPasswordSection);
}

void DevicePwdConfigDlg::setOnvifFieldsEnabled(bool enabled)
{
    m_editOnvifUser->setEnabled(enabled);
    m_editOnvifNewPwd->setEnabled(enabled);
    m_editOnvifConfirmPwd->setEnabled(enabled);
    m_btnSetOnvif->setEnabled(enabled);
}

void DevicePwdConfigDlg::slot_btnSetClicked()
{
    emit sig_pwdParamConfig(0);
}

void DevicePwdConfigDlg::slot_btnSetOnvifClicked()
{
    emit sig_pwdParamConfig(1);
}

void DevicePwdConfigDlg::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // One width serves the first label of both rows, which keeps the edits to their right aligned;
    // b does the same for the second column.
    const int a =
        zyn::maxLabelWidth(kPasswordLabelMinimum, kPasswordLabelMargin, {m_labelNewPwd, m_labelOnvifUser});
    const int b = zyn::maxLabelWidth(kPasswordLabelMinimum, kPasswordLabelMargin,
                                     {m_labelConfirmPwd, m_labelOnvifNewPwd});
    const int c = zyn::maxLabelWidth(kPasswordLabelMinimum, kPasswordLabelMargin,
                                     {m_labelConfirmPwd, m_labelOnvifConfirmPwd});
    // The left edge of the second edit column: 15 margin, a, a 150 edit, a 5 gap, then b. With a,
    // b and c at 85, the first edit spans 100 to 250, the second label starts at 255, d is 340 and
    // f, one edit and a gap further, is 495.
    const int d = a + b + 170;
    const int f = d + 155;

    constexpr int top = 35;
    m_labelNewPwd->setGeometry(15, top, a, kPasswordRowHeight);
    m_editNewPwd->setGeometry(a + 15, top, kEditWidth, kPasswordRowHeight);
    m_labelConfirmPwd->setGeometry(a + 170, top, b, kPasswordRowHeight);
    m_editConfirmPwd->setGeometry(d, top, kEditWidth, kPasswordRowHeight);
    const int setWidth = textButtonWidth(m_btnSet);
    m_btnSet->setGeometry(f, top, setWidth, kPasswordRowHeight);
    // Placed after the button's width is known, since that width depends on its text; a fixed
    // position could overlap a long translation.
    m_checkOnvif->move(f + setWidth + 10, top);
    m_checkOnvif->resize(m_checkOnvif->sizeHint().width(), kPasswordRowHeight);

    constexpr int second = 95;
    m_labelOnvifUser->setGeometry(15, second, a, kPasswordRowHeight);
    m_editOnvifUser->setGeometry(a + 15, second, kEditWidth, kPasswordRowHeight);
    m_labelOnvifNewPwd->setGeometry(a + 170, second, b, kPasswordRowHeight);
    m_editOnvifNewPwd->setGeometry(d, second, kEditWidth, kPasswordRowHeight);
    m_labelOnvifConfirmPwd->setGeometry(f, second, c, kPasswordRowHeight);
    m_editOnvifConfirmPwd->setGeometry(f + c, second, kEditWidth, kPasswordRowHeight);
    // The 155 is again an edit plus its gap: with the widths above, the last edit spans 580 to 730
    // and this button starts at 735.
    m_btnSetOnvif->setGeometry(f + c + 155, second, textButtonWidth(m_btnSetOnvif), kPasswordRowHeight);
}
