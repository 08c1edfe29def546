#pragma once

#include "common/NetUtil.h"

#include <QWidget>

#include <functional>

class ButtonControl;
class MacAddrEdit;
class QFrame;
class QLabel;
class QPushButton;
class QScrollArea;
class QVBoxLayout;
class VideoView;
class ZynCheckBox;
class ZynComboBox;
class ZynLabel;
class ZynLineEdit;

// The panel on the right of the main window: the live preview of the selected device, its MAC
// address, and three sections that open and close by their switches: factory recovery of a
// device by MAC address, the network adapter used by the device search, and the user name and
// password used for the devices. The panel decides nothing about devices: it shows what the main
// window gives it and reports the user's actions by signals.
//
// The children keep their object names: the style sheet selects them, and btnSwitchRestore,
// widSwitchSearchConfig and widSwitchDevPwdConfig are targets of the tour. GUI thread only.
class SideToolbar : public QWidget
{
    Q_OBJECT
public:
    // Lists the adapters into a callback, as zyn::enumAdapters does; false when the list cannot be
    // read.
    using AdapterEnumerator = std::function<bool(const zyn::AdapterCallback&)>;

    explicit SideToolbar(QWidget* parent = nullptr);

    // Rebuilds cbNIC: the all-adapters item (data "") and one item per adapter, in the listed
    // order, showing its description (also the tool tip) with its system name as data. When the
    // enumeration fails only the all-adapters item is left.
    void fillNicCombo(const AdapterEnumerator& enumerate = &zyn::enumAdapters);

    void setNicComboEnabled(bool enabled);
    void setFactoryRecoveryEnabled(bool enabled);

    // True when the text is a complete colon-separated MAC address; otherwise the field is emptied
    // and the result is false.
    bool setCurrentMac(const QString& mac);
    QString factoryRecoveryMac() const;
    bool setFactoryRecoveryMac(const QString& mac);

    void setUser(const QString& user);
    void setPassword(const QString& password);
    // Sets the box without emitting sig_savePassword.
    void setSavePassword(bool save);

    VideoView* video() const { return m_video; }
    // Whether at least about half of the preview is scrolled into view.
    bool isVideoVisible() const;
    void scrollToBottom();

    // Editing: the user and password fields are editable and the button reads "OK"; otherwise
    // they are read-only.
    void setEditMode(bool editing);
    bool editMode() const { return m_editMode; }

signals:
    void sig_factoryRecovery();
    // At the click that ends edit mode, with the user name and password as they stand.
    void sig_modifyUserPwd(const QString& user, const QString& password);
    // At each click of the box, with its new state.
    void sig_savePassword(bool save);
    // At every change of the adapter choice: "" for all adapters, else the adapter's system name.
    void sig_switchNetworkAdapter(const QString& adapterName);

public slots:
    void on_btnFactoryRecovery_clicked();
    void on_cbNIC_currentIndexChanged(int index);
    void on_btnSwitchRestore_clicked(bool checked);
    void on_btnSwitchSearchConfig_clicked(bool checked);
    void on_btnSwitchDevPwdConfig_clicked(bool checked);
    void on_btnModifyPwd_clicked();
    void on_cbSavePassword_clicked(bool checked);

protected:
    // Keeps the content as wide as the panel beside the vertical scroll bar.
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void buildForm();
    QWidget* buildPreview(QWidget* parent);
    QWidget* buildMacRow(QWidget* parent);
    QVBoxLayout* buildRestoreSection(QWidget* parent);
    QVBoxLayout* buildSearchSection(QWidget* parent);
    QVBoxLayout* buildPasswordSection(QWidget* parent);
    QWidget* buildPasswordFields(QWidget* parent);
    void connectSlots();
    void setTexts();

    QScrollArea* m_scrollArea = nullptr;
    QWidget* m_contents = nullptr;
    QWidget* m_previewBox = nullptr;
    VideoView* m_video = nullptr;
    QFrame* m_line1 = nullptr;
    QLabel* m_labelMAC = nullptr;
    MacAddrEdit* m_currentMAC = nullptr;
    ButtonControl* m_btnSwitchRestore = nullptr;
    QWidget* m_widSwitchRestore = nullptr;
    MacAddrEdit* m_factoryRecoveryMAC = nullptr;
    QPushButton* m_btnFactoryRecovery = nullptr;
    ZynLabel* m_tipIcon = nullptr;
    ZynLabel* m_factoryRecoveryTip = nullptr;
    ButtonControl* m_btnSwitchSearchConfig = nullptr;
    QWidget* m_widSearchConfig = nullptr;
    ZynLabel* m_labelNIC = nullptr;
    ZynComboBox* m_cbNIC = nullptr;
    ButtonControl* m_btnSwitchDevPwdConfig = nullptr;
    QWidget* m_widDevPwdConfig = nullptr;
    ZynLabel* m_labUser = nullptr;
    ZynLineEdit* m_editUser = nullptr;
    ZynLabel* m_labPwd = nullptr;
    ZynLineEdit* m_editPwd = nullptr;
    ZynCheckBox* m_cbSavePassword = nullptr;
    QPushButton* m_btnModifyPwd = nullptr;
    bool m_editMode = false;
};
