#pragma once

#include <QDialog>
#include <QHostAddress>
#include <QPoint>

class IpAddrEdit;
class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;

// Asks for the IPv4 range, the HTTP port and the HTTPS choice of a manual range search. It is a
// frameless dialog without window type, so with a parent it is a panel inside the parent's window
// (the caller centres it there in the parent's coordinates) and exec() keeps the rest of that
// window from taking input while it runs (see ModalPanelGuard). The end address follows the start:
// its first two octets are the start's and locked, its last two go back to 0 whenever the start
// changes. The confirm button ("btnCancel", captioned OK) checks both addresses in a fixed order
// and shows the first fault in an error box without parent, leaving the dialog open with its
// input; the port is never checked. Return or Enter (the keypad's too, before any shortcut of the
// window it lies in) anywhere in it presses the confirm button. The close button and Escape give
// 0. The whole dialog drags by any point that does not take the mouse itself. GUI thread only.
class ManualAddDevFrm : public QDialog
{
    Q_OBJECT
public:
    explicit ManualAddDevFrm(QWidget* parent = nullptr);

    // Valid after exec() returned 1; null addresses, 0 and false before.
    QHostAddress startIp() const { return m_startIp; }
    QHostAddress endIp() const { return m_endIp; }
    // The port field read as a decimal number; 0 when it is none (an empty field included).
    int port() const { return m_port; }
    bool isHttps() const { return m_https; }

    int exec() override;

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void showEvent(QShowEvent* event) override;
    bool event(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool focusNextPrevChild(bool next) override;

private slots:
    void on_btnSet_clicked();
    void slot_syncIp(const QString& text);

private:
    void buildForm();
    QWidget* buildTitleBand();
    QWidget* buildAddressRow(const char* rowName, const char* layoutName, const char* labelName,
                             const char* editName, QLabel** label, IpAddrEdit** edit);
    QWidget* buildPortRow();
    QWidget* buildButtonRow();
    void setTexts();
    // Shows the error box with the translation of `key` and, when given, focuses `focus`.
    void refuse(const char* key, QWidget* focus);

    QPoint m_pressWindowPos;
    QPoint m_pressGlobalPos;
    QPoint m_dragOffset; // cursor minus window position at the press
    QHostAddress m_startIp;
    QHostAddress m_endIp;
    int m_port = 0;
    bool m_https = false;

    QLabel* m_title = nullptr;
    QPushButton* m_btnClose = nullptr;
    QLabel* m_labelStart = nullptr;
    IpAddrEdit* m_start = nullptr;
    QLabel* m_labelEnd = nullptr;
    IpAddrEdit* m_end = nullptr;
    QLabel* m_labPort = nullptr;
    QLineEdit* m_txtPort = nullptr;
    QCheckBox* m_rbHttps = nullptr;
    QPushButton* m_btnConfirm = nullptr; // named "btnCancel", captioned OK
};
