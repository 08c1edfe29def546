#pragma once

#include <QWidget>

class QLabel;
class QPushButton;
class ZynComboBox;
class ZynLineEdit;

// The upgrade tab: the package kind and the package file; "Upgrade" emits `upgrade`, and the main
// window's upgrade batch reads upgradeType and filePath. Talks to no device. GUI thread only.
class DeviceUpgradePage final : public QWidget
{
    Q_OBJECT
public:
    explicit DeviceUpgradePage(QWidget* parent = nullptr);

    // 0 application software, 1 kernel.
    int upgradeType() const;
    // The path field as shown: chosen in the dialog or typed, possibly empty.
    QString filePath() const;

signals:
    void upgrade();

private slots:
    // The open-file dialog (zyn::chooseFile): a chosen file's absolute path, or empty on cancel.
    void on_btnSelectFile_clicked();
    void on_btnUpgrade_clicked();

private:
    ZynComboBox* m_cbType = nullptr;
    ZynLineEdit* m_editFile = nullptr;
    QPushButton* m_btnSelectFile = nullptr;
    QLabel* m_tipIcon = nullptr;
    QLabel* m_labelUpgradeTip = nullptr;
    QPushButton* m_btnUpgrade = nullptr;
};
