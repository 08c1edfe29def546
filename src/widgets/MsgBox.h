#pragma once

#include "widgets/TitleBandDrag.h"

#include <QDialog>

#include <functional>

class QLabel;
class QPushButton;
class QWidget;
class ZynLabel;

// The program's modal message box: a frameless, skinned dialog with a title band, an icon, a
// word-wrapped message and up to four buttons plus a close button in the band. The static
// functions build one, run it modally and return the flag of the button that closed it (below);
// Escape gives 0. Texts are translated by the caller; only the default titles and the captions are
// looked up here. The box is 350 pixels wide; its height follows the message (never below 160),
// except for `success`, which stays 350 x 160. GUI thread only.
class MsgBox : public QDialog
{
    Q_OBJECT
public:
    // Button flags, which are also the results.
    enum Button : int {
        Close = 1,
        Ok = 2,
        Cancel = 4,
        Yes = 8,
        No = 16,
    };

    enum class Kind {
        Information,
        Success,
        Warning,
        Error,
        Question,
    };

    // Consulted by every static function before it builds a box: when set, its result is returned
    // and no box is shown. It receives the title as the box would show it (the translated default
    // for an empty title). For tests; GUI thread only.
    using Hook = std::function<int(Kind kind, const QString& title, const QString& text, int buttons,
                                   QWidget* parent)>;
    static void setHook(Hook hook);

    static int information(const QString& text, const QString& title, int buttons, QWidget* parent = nullptr);
    static int success(const QString& text, const QString& title, int buttons, QWidget* parent = nullptr);
    static int warning(const QString& text, const QString& title, int buttons, QWidget* parent = nullptr);
    static int error(const QString& text, const QString& title, int buttons, QWidget* parent = nullptr);
    static int question(const QString& text, const QString& title, int buttons, QWidget* parent = nullptr);

    MsgBox(const QString& title, const QString& iconPath, const QString& text, int buttons,
           QWidget* parent = nullptr);

    void setTitle(const QString& title);
    void setText(const QString& text);
    // The image stretched over the 47 x 47 icon label.
    void setIcon(const QString& path);
    // Shows the buttons whose flag is set (bits 0 to 4), hides the others; higher bits are ignored.
    void setButtons(int buttons);

    // Caps the width at 350, fits the height to the message and runs the modal loop.
    int exec() override;
    // Caps the width at 350 and fits the height to the message (what exec does before the loop).
    void fitToMessage();

    QString title() const;
    QString text() const;

    // The translated default title and the icon file of each kind.
    static QString defaultTitle(Kind kind);
    static QString iconFile(Kind kind);

private slots:
    void on_btnOk_clicked();
    void on_btnCancel_clicked();
    void on_btnYes_clicked();
    void on_btnNo_clicked();
    void on_btnClose_clicked();

protected:
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;

private:
    static int run(Kind kind, const QString& text, const QString& title, int buttons, QWidget* parent);
    void buildForm();

    QWidget* m_titleBar = nullptr;
    QLabel* m_title = nullptr;
    QLabel* m_icon = nullptr;
    ZynLabel* m_message = nullptr;
    QPushButton* m_btnYes = nullptr;
    QPushButton* m_btnNo = nullptr;
    QPushButton* m_btnOk = nullptr;
    QPushButton* m_btnCancel = nullptr;
    QPushButton* m_btnClose = nullptr;
    zyn::TitleBandDrag m_drag;
};

// An error box with the default title and the close and OK buttons.
int showErrorBox(const QString& text, QWidget* parent = nullptr);
// A success box with the default title and the close and OK buttons.
int showSuccessBox(const QString& text, QWidget* parent = nullptr);
// A warning box with the default title and the close and OK buttons.
int showWarningBox(const QString& text, QWidget* parent = nullptr);
// A warning box with the default title and the given buttons (for example 25: close, Yes, No).
// The parent has no default, so that showWarningBox(text, 0) still means "no parent".
int showWarningBox(const QString& text, int buttons, QWidget* parent);
