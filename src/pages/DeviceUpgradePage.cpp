/*
 * Builds the form for picking a package file and its kind, and signals when the user asks for the
 * upgrade. The constructor names the widgets before connectSlotsByName joins them to the slots;
 * after that the choices live only in the combo box and the path field. upgradeType and filePath
 * read them at the moment of the call, so a caller gets what the form shows then.
 */
#include "pages/DeviceUpgradePage.h"

#include "pages/FileChooser.h"
#include "pages/PageText.h"
#include "widgets/WidgetHelpers.h"
#include "widgets/ZynComboBox.h"
#include "widgets/ZynLineEdit.h"

#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// The selectors go by object name, so renaming tipIcon or labelUpgradeTip in the constructor drops
// their style.
constexpr const char* kStyleSheet = "QLabel#tipIcon { \nmax-height: 16px;\nmax-width: 16px;\nborder-image: "
                                    "url(:/skin/caution.png);\n }\n\nQLabel#labelUpgradeTip { \nfont: "
                                    "13px;color:#FF0000;\n }";

using zyn::named;

} // namespace

DeviceUpgradePage::DeviceUpgradePage(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("DeviceUpgradePageClass"));
    setStyleSheet(QLatin1String(kStyleSheet));
    auto* layout = new QVBoxLayout(this);
    layout->setSpacing(6);
    layout->setContentsMargins(11, 11, 11, 11);

    auto* fileRow = new QHBoxLayout;
    m_cbType = named(new ZynComboBox(this), "cbType");
    // The order of these two entries is the result of upgradeType: the first gives 0, the second
    // 1.
    m_cbType->addItem(zyn::pageText("IDCS_UP_SORFTWARE"));
    m_cbType->addItem(zyn::pageText("IDCS_UP_KERNEL"));
    m_editFile = named(new ZynLineEdit(this), "editFile");
    m_editFile->setMinimumWidth(400);
    m_editFile->setMaximumWidth(500);
    m_btnSelectFile = named(new QPushButton(zyn::pageText("IDCS_DEVICE_BROWSER"), this), "btnSelectFile");
    fileRow->addWidget(m_cbType);
    fileRow->addWidget(m_editFile);
    fileRow->addWidget(m_btnSelectFile);
    fileRow->addStretch();
    layout->addLayout(fileRow);

    auto* tipRow = new QHBoxLayout;
    m_tipIcon = named(new QLabel(this), "tipIcon");
    m_labelUpgradeTip = named(new QLabel(zyn::pageText("IDS_UpgradeTip"), this), "labelUpgradeTip");
    tipRow->addWidget(m_tipIcon);
    tipRow->addWidget(m_labelUpgradeTip);
    tipRow->addStretch();
    layout->addLayout(tipRow);

    auto* upgradeRow = new QHBoxLayout;
    upgradeRow->addSpacing(200);
    m_btnUpgrade = named(new QPushButton(zyn::pageText("IDCS_UPDATE"), this), "btnUpgrade");
    upgradeRow->addWidget(m_btnUpgrade);
    upgradeRow->addStretch();
    layout->addLayout(upgradeRow);
    layout->addStretch();

    QMetaObject::connectSlotsByName(this);
}

int DeviceUpgradePage::upgradeType() const
{
    return m_cbType->currentIndex();
}

QString DeviceUpgradePage::filePath() const
{
    return m_editFile->text();
}

void DeviceUpgradePage::on_btnSelectFile_clicked()
{
    zyn::FileChooserRequest request;
    request.kind = zyn::FileChoice::OpenFile;
    request.parent = this;
    const QString chosen = zyn::chooseFile(request);
    // fileName is empty for a path that ends in a slash; such a path is treated like a cancel.
    const QFileInfo file(chosen);
    // A cancel clears an earlier choice.
    m_editFile->setText(chosen.isEmpty() || file.fileName().isEmpty() ? QString() : file.absoluteFilePath());
}

void DeviceUpgradePage::on_btnUpgrade_clicked()
{
    // Carries no values: whoever is connected reads them through the two getters.
    emit upgrade();
}
