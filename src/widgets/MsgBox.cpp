/*
 * Shows a modal message and returns the pressed button as a number. The static functions all go
 * through run, which settles the title, lets an installed hook answer in place of a box, and
 * otherwise builds a box, runs its loop and deletes it. Inside the box each button slot ends the
 * loop with its own flag, and that flag travels back as the result of exec. The slots are
 * connected by object name, so the names given while building the form are part of the control
 * flow. The hook is shared by all calls in the process.
 */
#include "widgets/MsgBox.h"

#include "common/Translator.h"
#include "widgets/ZynLabel.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPointer>
#include <QPushButton>
#include <QResizeEvent>
#include <QSpacerItem>
#include <QVBoxLayout>

namespace {

// The constructor sets this as the minimum width and fitToMessage as the maximum, which together
// pin the box to it.
constexpr int kBoxWidth = 350;
constexpr int kMinimumHeight = 160;

MsgBox::Hook& hook()
{
    // Created on first use; an empty function tests false and means that no hook is installed.
    static MsgBox::Hook instance;
    return instance;
}

using zyn::translated;

QSpacerItem* expandingSpacer()
{
    return new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum);
}

// The object name decides which slot the button reaches: connectSlotsByName pairs "btnOk" with
// on_btnOk_clicked. Renaming one side alone loses the connection.
QPushButton* formButton(QWidget* parent, const char* objectName, QHBoxLayout* layout)
{
    auto* button = new QPushButton(parent);
    button->setObjectName(QLatin1String(objectName));
    button->setMinimumWidth(70);
    layout->addWidget(button);
    return button;
}

} // namespace

void MsgBox::setHook(Hook h)
{
    // Passing an empty function brings the real boxes back.
    hook() = std::move(h);
}

MsgBox::MsgBox(const QString& title, const QString& iconPath, const QString& text, int buttons,
               QWidget* parent)
    : QDialog(parent, Qt::FramelessWindowHint)
{
    // Created and named before buildForm, whose last step connects slots by name and finds only
    // children that already exist. It belongs to no layout; resizeEvent places it.
    m_btnClose = new QPushButton(this);
    m_btnClose->setObjectName(QStringLiteral("btnClose"));
    m_btnClose->setFixedSize(34, 40);
    // Enter presses the default answer, never the close button.
    m_btnClose->setFocusPolicy(Qt::NoFocus);
    m_btnClose->setAutoDefault(false);
    buildForm();
    m_btnOk->setText(translated("IDCS_OK"));
    m_btnCancel->setText(translated("IDCS_CANCEL"));
    m_btnYes->setText(translated("IDCS_YES"));
    m_btnNo->setText(translated("IDCS_NO"));
    m_icon->setText(QString());
    // Widens the box at once from the 325 pixels set in buildForm to 350.
    setMinimumSize(kBoxWidth, kMinimumHeight);
    m_message->setWordWrap(true);
    setTitle(title);
    setIcon(iconPath);
    setText(text);
    setButtons(buttons);
    // The title bar was created later and so lies above this button; without raising it, the bar
    // would cover it and take its clicks.
    m_btnClose->raise();
}

void MsgBox::buildForm()
{
    if (objectName().isEmpty())
        setObjectName(QStringLiteral("MsgBoxClass"));
    setWindowTitle(QStringLiteral("MsgBox"));
    resize(325, kMinimumHeight);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    auto* vertical = new QVBoxLayout(this);
    vertical->setObjectName(QStringLiteral("verticalLayout"));
    vertical->setSpacing(0);
    vertical->setContentsMargins(6, 0, 6, 6);

    m_titleBar = new QWidget(this);
    m_titleBar->setObjectName(QStringLiteral("titlebar"));
    m_titleBar->setMinimumSize(0, 46);
    m_titleBar->setMaximumSize(QWIDGETSIZE_MAX, 46);
    auto* band = new QHBoxLayout(m_titleBar);
    band->setObjectName(QStringLiteral("horizontalLayout_2"));
    band->setSpacing(6);
    band->setContentsMargins(0, 0, 6, 0);
    band->addItem(expandingSpacer());
    m_title = new QLabel(m_titleBar);
    m_title->setObjectName(QStringLiteral("title"));
    band->addWidget(m_title);
    band->addItem(expandingSpacer());
    vertical->addWidget(m_titleBar);

    auto* messageBar = new QWidget(this);
    messageBar->setObjectName(QStringLiteral("messagebar"));
    auto* message = new QHBoxLayout(messageBar);
    message->setObjectName(QStringLiteral("horizontalLayout_3"));
    message->setSpacing(6);
    // The -1 leaves the bottom margin to the style's default.
    message->setContentsMargins(16, 16, 16, -1);
    m_icon = new QLabel(messageBar);
    m_icon->setObjectName(QStringLiteral("icon"));
    m_icon->setFixedSize(47, 47);
    message->addWidget(m_icon);
    m_message = new ZynLabel(messageBar);
    m_message->setObjectName(QStringLiteral("message"));
    m_message->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    message->addWidget(m_message);
    vertical->addWidget(messageBar);

    auto* toolBar = new QWidget(this);
    toolBar->setObjectName(QStringLiteral("toolbar"));
    toolBar->setFixedHeight(36);
    auto* buttons = new QHBoxLayout(toolBar);
    buttons->setObjectName(QStringLiteral("horizontalLayout"));
    buttons->setSpacing(6);
    buttons->setContentsMargins(0, 0, 9, 9);
    // Hidden buttons take no room in the layout, so this spacer keeps whichever ones are shown at
    // the right edge.
    buttons->addItem(expandingSpacer());
    m_btnYes = formButton(toolBar, "btnYes", buttons);
    m_btnNo = formButton(toolBar, "btnNo", buttons);
    m_btnOk = formButton(toolBar, "btnOk", buttons);
    m_btnCancel = formButton(toolBar, "btnCancel", buttons);
    vertical->addWidget(toolBar);

    // Has to stay last, when all the buttons exist under their final names.
    QMetaObject::connectSlotsByName(this);
}

void MsgBox::setTitle(const QString& title)
{
    m_title->setText(title);
}

void MsgBox::setText(const QString& text)
{
    m_message->setText(text);
}

void MsgBox::setIcon(const QString& path)
{
    m_icon->setStyleSheet(QStringLiteral("QLabel { border-image: url(\"%1\");}").arg(path));
}

void MsgBox::setButtons(int buttons)
{
    // Close | Ok is 3, which shows those two and hides the rest. With 0 no button is left and the
    // user can only leave by Escape.
    m_btnClose->setVisible(buttons & Close);
    m_btnOk->setVisible(buttons & Ok);
    m_btnCancel->setVisible(buttons & Cancel);
    m_btnYes->setVisible(buttons & Yes);
    m_btnNo->setVisible(buttons & No);
}

QString MsgBox::title() const
{
    return m_title->text();
}

QString MsgBox::text() const
{
    return m_message->text();
}

int MsgBox::exec()
{
    fitToMessage();
    // Nothing of this object may be touched after the loop: a closure run inside it may have
    // deleted the box together with its parent.
    return QDialog::exec();
}

// The height never drops below the minimum: a layout that needs 130 pixels still gets 160, one
// that needs 240 gets 240.
void MsgBox::fitToMessage()
{
    setMaximumWidth(kBoxWidth);
    ensurePolished(); // the sheet's fonts decide how many lines the message takes
    adjustSize();
    // adjustSize measures the lines at the width the layout would like, before the cap applies.
    if (layout()->hasHeightForWidth())
        resize(width(), qMax(minimumHeight(), layout()->totalHeightForWidth(width())));
}

void MsgBox::on_btnOk_clicked()
{
    done(Ok);
}

void MsgBox::on_btnCancel_clicked()
{
    done(Cancel);
}

void MsgBox::on_btnYes_clicked()
{
    done(Yes);
}

void MsgBox::on_btnNo_clicked()
{
    done(No);
}

void MsgBox::on_btnClose_clicked()
{
    // Close has the value 1, the same as QDialog::Accepted, so callers must compare the result
    // with the button flags and not with Accepted.
    done(Close);
}

void MsgBox::resizeEvent(QResizeEvent* event)
{
    QDialog::resizeEvent(event);
    // At a width of 350 the 34 x 40 button lands at x = 350 - 34 - 6 = 310 and, in the 46 pixel
    // band, at y = (46 - 40) / 2 = 3.
    m_btnClose->move(width() - m_btnClose->width() - 6, (m_titleBar->height() - m_btnClose->height()) / 2);
}

void MsgBox::mousePressEvent(QMouseEvent* event)
{
    m_drag.press(this, event, m_titleBar->height());
    QDialog::mousePressEvent(event);
}

void MsgBox::mouseReleaseEvent(QMouseEvent* event)
{
    m_drag.release();
    QDialog::mouseReleaseEvent(event);
}

void MsgBox::mouseMoveEvent(QMouseEvent* event)
{
    m_drag.move(this, event);
    QDialog::mouseMoveEvent(event);
}

QString MsgBox::defaultTitle(Kind kind)
{
    switch (kind) {
    case Kind::Warning: return translated("IDCS_WARNING");
    case Kind::Error: return translated("IDCS_ERROR");
    case Kind::Information:
    case Kind::Success:
    case Kind::Question: break;
    }
    // Information, success and question share this general title.
    return translated("IDCS_TIPS");
}

QString MsgBox::iconFile(Kind kind)
{
    // These paths are relative; run resolves them with findFile before building the box, because
    // the constructor uses its path as given.
    switch (kind) {
    case Kind::Information: return QStringLiteral("skin/Information.png");
    case Kind::Success: return QStringLiteral("skin/success.png");
    case Kind::Warning: return QStringLiteral("skin/Warning.png");
    case Kind::Error: return QStringLiteral("skin/Error.png");
    case Kind::Question: break;
    }
    return QStringLiteral("skin/Question.png");
}

int MsgBox::run(Kind kind, const QString& text, const QString& title, int buttons, QWidget* parent)
{
    const QString shownTitle = title.isEmpty() ? defaultTitle(kind) : title;
    // Works on a copy, so a hook may replace or clear itself through setHook while it is running.
    if (const Hook answer = hook())
        return answer(kind, shownTitle, text, buttons, parent);
    const QString icon = Translator::instance().findFile(iconFile(kind));
    // Built on the heap and watched: closures posted to the GUI thread run inside the modal loop
    // and may delete the parent, which deletes the box with it.
    QPointer<MsgBox> box = new MsgBox(shownTitle, icon, text, buttons, parent);
    // The qualified call skips the override and with it fitToMessage, so a success box keeps its
    // initial size. If the box is deleted during the loop, QDialog::exec returns 0, the same as
    // Escape.
    const int result = kind == Kind::Success ? box->QDialog::exec() : box->exec();
    // The pointer is null when the parent already took the box along, and deleting null does
    // nothing. Otherwise the box must go here, or it would live on as a child of its parent.
    delete box.data();
    return result;
}

int MsgBox::information(const QString& text, const QString& title, int buttons, QWidget* parent)
{
    return run(Kind::Information, text, title, buttons, parent);
}

int MsgBox::success(const QString& text, const QString& title, int buttons, QWidget* parent)
{
    return run(Kind::Success, text, title, buttons, parent);
}

int MsgBox::warning(const QString& text, const QString& title, int buttons, QWidget* parent)
{
    return run(Kind::Warning, text, title, buttons, parent);
}

int MsgBox::error(const QString& text, const QString& title, int buttons, QWidget* parent)
{
    return run(Kind::Error, text, title, buttons, parent);
}

int MsgBox::question(const QString& text, const QString& title, int buttons, QWidget* parent)
{
    return run(Kind::Question, text, title, buttons, parent);
}

int showErrorBox(const QString& text, QWidget* parent)
{
    // The empty title makes run choose the default one for the kind.
    return MsgBox::error(text, QString(), MsgBox::Close | MsgBox::Ok, parent);
}

int showSuccessBox(const QString& text, QWidget* parent)
{
    return MsgBox::success(text, QString(), MsgBox::Close | MsgBox::Ok, parent);
}

int showWarningBox(const QString& text, QWidget* parent)
{
    return MsgBox::warning(text, QString(), MsgBox::Close | MsgBox::Ok, parent);
}

// Compare the result with a flag instead of testing for non-zero: with Close | Yes | No, refusing
// gives 16 and closing gives 1.
int showWarningBox(const QString& text, int buttons, QWidget* parent)
{
    return MsgBox::warning(text, QString(), buttons, parent);
}
