/*
 * Draws push buttons without a focus frame and builds on that base a family of link, board,
 * keyboard and icon buttons. The command buttons connect their own clicked signal to
 * slot_clicked() in the constructor, which passes the click on as sig_CMDIDSel. Hover feedback
 * comes from the enter and leave handlers, which call the base class first and then change the
 * cursor, and for BoardButton the style sheet as well.
 */
#include "widgets/ZynButton.h"

#include <QEnterEvent>
#include <QFocusEvent>
#include <QFontMetrics>
#include <QLabel>
#include <QResizeEvent>
#include <QStyleOptionButton>
#include <QStylePainter>

// ---- ZynButton ----

ZynButton::ZynButton(QWidget* parent) : QPushButton(parent)
{}

ZynButton::ZynButton(const QString& text, QWidget* parent) : QPushButton(text, parent)
{}

void ZynButton::paintEvent(QPaintEvent*)
{
    QStylePainter painter(this);
    QStyleOptionButton option;
    initStyleOption(&option);
    // Clears the flag only in this drawing option: the button still takes the focus and keyboard
    // input. Drawing through the style keeps the style sheet in effect.
    option.state &= ~QStyle::State_HasFocus;
    painter.drawControl(QStyle::CE_PushButton, option);
}

// ---- ZynPushButton ----

ZynPushButton::ZynPushButton(QWidget* parent) : ZynButton(parent)
{}

ZynPushButton::ZynPushButton(const QString& text, QWidget* parent) : ZynButton(text, parent)
{}

// ---- KeyboardButton ----

KeyboardButton::KeyboardButton(QWidget* parent) : ZynButton(parent)
{}

KeyboardButton::KeyboardButton(const QString& text, QWidget* parent) : ZynButton(text, parent)
{}

void KeyboardButton::enterEvent(QEnterEvent* event)
{
    ZynButton::enterEvent(event);
    setCursor(Qt::PointingHandCursor);
}

void KeyboardButton::leaveEvent(QEvent* event)
{
    ZynButton::leaveEvent(event);
    setCursor(Qt::ArrowCursor);
}

// ---- LinkButton ----

LinkButton::LinkButton(const QString& commandId, QWidget* parent) : ZynButton(parent), m_commandId(commandId)
{
    connect(this, &QPushButton::clicked, this, &LinkButton::slot_clicked);
}

LinkButton::LinkButton(const QString& text, const QString& commandId, QWidget* parent)
    : ZynButton(text, parent)
    , m_commandId(commandId)
{
    connect(this, &QPushButton::clicked, this, &LinkButton::slot_clicked);
}

void LinkButton::slot_clicked()
{
    // Set before the signal, so a directly connected receiver already sees isSelected() as true. A
    // click never clears the mark; that takes setSelected(false), so a group of links has to be
    // reset from outside.
    m_selected = true;
    emit sig_CMDIDSel(this);
}

// The arrow returns on focus loss too, even with the mouse still over the button; the hand comes
// back at the next enter.
void LinkButton::focusOutEvent(QFocusEvent* event)
{
    ZynButton::focusOutEvent(event);
    setCursor(Qt::ArrowCursor);
}

void LinkButton::enterEvent(QEnterEvent* event)
{
    ZynButton::enterEvent(event);
    setCursor(Qt::PointingHandCursor);
}

void LinkButton::leaveEvent(QEvent* event)
{
    ZynButton::leaveEvent(event);
    setCursor(Qt::ArrowCursor);
}

// ---- BoardButton ----

BoardButton::BoardButton(const QString& commandId, QWidget* parent)
    : ZynButton(parent)
    , m_commandId(commandId)
{
    connect(this, &QPushButton::clicked, this, &BoardButton::slot_clicked);
}

BoardButton::BoardButton(const QString& text, const QString& commandId, QWidget* parent)
    : ZynButton(text, parent)
    , m_commandId(commandId)
{
    connect(this, &QPushButton::clicked, this, &BoardButton::slot_clicked);
}

void BoardButton::setNormalStyleSheet(const QString& sheet)
{
    m_normalStyleSheet = sheet;
    // Takes effect even while the mouse is over the button; the hover sheet then returns at the
    // next enter.
    setStyleSheet(m_normalStyleSheet);
}

void BoardButton::slot_clicked()
{
    emit sig_CMDIDSel(m_commandId);
}

void BoardButton::focusOutEvent(QFocusEvent* event)
{
    ZynButton::focusOutEvent(event);
    setCursor(Qt::ArrowCursor);
}

void BoardButton::enterEvent(QEnterEvent* event)
{
    ZynButton::enterEvent(event);
    setCursor(Qt::PointingHandCursor);
    // Replaces the whole sheet, not just some rules, so the hover sheet must itself carry
    // everything that is to hold during hover. A sheet set directly with setStyleSheet() lasts
    // only until the next enter or leave.
    setStyleSheet(m_hoverStyleSheet);
}

void BoardButton::leaveEvent(QEvent* event)
{
    ZynButton::leaveEvent(event);
    setCursor(Qt::ArrowCursor);
    setStyleSheet(m_normalStyleSheet);
}

// ---- ZynLinkButton ----

ZynLinkButton::ZynLinkButton(const QString& commandId, QWidget* parent)
    : ZynButton(parent)
    , m_commandId(commandId)
{
    connect(this, &QPushButton::clicked, this, &ZynLinkButton::slot_clicked);
}

ZynLinkButton::ZynLinkButton(const QString& text, const QString& commandId, QWidget* parent)
    : ZynButton(text, parent)
    , m_commandId(commandId)
{
    connect(this, &QPushButton::clicked, this, &ZynLinkButton::slot_clicked);
    // The base constructor was given the text directly, without passing through this class's
    // setText(), so the fit has to be made here.
    fitToText();
}

// QAbstractButton::setText() is not virtual, so a call through a base class pointer does not come
// here; the button is then fitted at its next paint.
void ZynLinkButton::setText(const QString& text)
{
    ZynButton::setText(text);
    fitToText();
}

void ZynLinkButton::fitToText()
{
    const QFontMetrics metrics = fontMetrics();
    // No margin is added: a text 60 pixels wide in a font 15 high gives a 60 x 15 button, so
    // padding or a border from a style sheet would take room from the text.
    setFixedSize(metrics.horizontalAdvance(text()), metrics.height());
}

void ZynLinkButton::slot_clicked()
{
    emit sig_CMDIDSel(m_commandId);
}

void ZynLinkButton::focusOutEvent(QFocusEvent* event)
{
    ZynButton::focusOutEvent(event);
    setCursor(Qt::ArrowCursor);
}

void ZynLinkButton::enterEvent(QEnterEvent* event)
{
    ZynButton::enterEvent(event);
    setCursor(Qt::PointingHandCursor);
}

void ZynLinkButton::leaveEvent(QEvent* event)
{
    ZynButton::leaveEvent(event);
    setCursor(Qt::ArrowCursor);
}

void ZynLinkButton::paintEvent(QPaintEvent* event)
{
    // Setting the size the button already has changes nothing, so repainting settles once text and
    // font stay the same.
    fitToText(); // the font may have changed since the text was set (style sheet, polish)
    ZynButton::paintEvent(event);
}

// ---- IconButton ----

IconButton::IconButton(QWidget* parent) : ZynButton(parent)
{
    init();
}

IconButton::IconButton(const QString& iconPath, QWidget* parent) : ZynButton(parent), m_iconPath(iconPath)
{
    init();
}

void IconButton::init()
{
    // The label must exist before setIcon(), which styles and sizes it.
    m_icon = new QLabel(this);
    setIcon(m_iconPath);
    // The selectors name the class, so the label inside is not matched, and renaming the class
    // means changing them. The pressed rule comes after the hover rule because a button under the
    // mouse matches both and the later one wins.
    setStyleSheet(QStringLiteral("IconButton {border-radius: 2px; background-color:transparent;}"
                                 "IconButton:hover { background-color:rgb(115,122,132); }"
                                 "IconButton:pressed { background-color:rgb(66,71,74); }"));
}

void IconButton::setIcon(const QString& iconPath)
{
    // A border image is stretched over the label, so a picture of another size is scaled to 18 x
    // 18.
    m_icon->setStyleSheet(QStringLiteral("QLabel { border-image: url(%1); }").arg(iconPath));
    m_icon->resize(18, 18);
    m_iconPath = iconPath;
}

void IconButton::resizeEvent(QResizeEvent* event)
{
    ZynButton::resizeEvent(event);
    // Uses the same 18 as setIcon(); the two must change together. A 30 x 24 button puts the label
    // at (6, 3), while one narrower than 18 gets a negative x and cuts the image on both sides.
    m_icon->move((width() - 18) / 2, (height() - 18) / 2);
}
