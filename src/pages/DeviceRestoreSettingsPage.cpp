/*
 * Builds a page with one button and a tip that shows only while a hidden check box is checked. The
 * constructor makes and names the widgets, lets Qt join them to the on_... slots by those names,
 * then sets the tip's starting state by hand. A click leaves as the sig_set signal, and
 * needPassword reads the box when asked, so the page keeps no state beside its widgets.
 */
#include "pages/DeviceRestoreSettingsPage.h"

#include "pages/PageText.h"
#include "pages/PageThreads.h"
#include "widgets/ZynCheckBox.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

DeviceRestoreSettingsPage::DeviceRestoreSettingsPage(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("DeviceRestoreSettingsPageClass"));
    auto* layout = new QVBoxLayout(this);
    layout->setSpacing(6);
    layout->setContentsMargins(11, 11, 11, 11);

    m_tipIcon = new QLabel(this);
    m_tipIcon->setObjectName(QStringLiteral("tipIcon"));
    m_tipIcon->setFixedSize(30, 30);
    m_restoreSettingsTip = new QLabel(zyn::pageText("IDS_RESTORE_SETTINGS_TIP"), this);
    m_restoreSettingsTip->setObjectName(QStringLiteral("restoreSettingsTip"));
    layout->addWidget(m_tipIcon);
    layout->addWidget(m_restoreSettingsTip);

    auto* toolbarRow = new QHBoxLayout;
    toolbarRow->addSpacing(200);
    m_toolbar = new QWidget(this);
    m_toolbar->setObjectName(QStringLiteral("toolbar"));
    auto* toolbarLayout = new QHBoxLayout(m_toolbar);
    toolbarLayout->setContentsMargins(0, 0, 0, 0);
    toolbarLayout->setSpacing(10);
    m_btnSet = new QPushButton(zyn::pageText("IDS_BATCH_RESTORE_SETTINGS"), m_toolbar);
    m_btnSet->setObjectName(QStringLiteral("btnSet"));
    m_checkPassword = new ZynCheckBox(zyn::pageText("IDS_NOT_REMEMBER_PWD"), m_toolbar);
    m_checkPassword->setObjectName(QStringLiteral("checkPassword"));
    toolbarLayout->addWidget(m_btnSet);
    toolbarLayout->addWidget(m_checkPassword);
    toolbarRow->addWidget(m_toolbar);
    toolbarRow->addStretch();
    layout->addLayout(toolbarRow);
    layout->addStretch();

    // Needs the object names set above: it joins btnSet's clicked and checkPassword's toggled to
    // the slots named after them.
    QMetaObject::connectSlotsByName(this);
    m_checkPassword->hide();
    // toggled fires only on a change, so the starting state is applied here: unchecked gives false
    // and hides both tip labels.
    on_checkPassword_toggled(m_checkPassword->isChecked());
}

bool DeviceRestoreSettingsPage::needPassword() const
{
    return !m_checkPassword->isChecked();
}

void DeviceRestoreSettingsPage::setEnabled(bool enabled)
{
    if (zyn::repostToGui(this, &DeviceRestoreSettingsPage::setEnabled, enabled))
        return;
    // Qualified, because an unqualified call would enter this method again.
    QWidget::setEnabled(enabled);
}

void DeviceRestoreSettingsPage::on_btnSet_clicked()
{
    emit sig_set();
}

void DeviceRestoreSettingsPage::on_checkPassword_toggled(bool checked)
{
    m_tipIcon->setVisible(checked);
    m_restoreSettingsTip->setVisible(checked);
}
