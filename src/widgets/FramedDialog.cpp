/*
 * Supplies the title band, close button and content frame of a dialog, and passes mouse events to
 * m_drag, which moves the window. The constructor creates these children without placing them;
 * resizeEvent does that from the current size, so a subclass that overrides it must call it or
 * they stay unplaced.
 */
#include "widgets/FramedDialog.h"

#include "common/Translator.h"
#include "widgets/ZynButton.h"
#include "widgets/ZynLabel.h"

#include <QFrame>
#include <QMouseEvent>
#include <QResizeEvent>

namespace zyn {

FramedDialog::FramedDialog(QWidget* parent, Qt::WindowFlags flags, const char* titleKey)
    : QDialog(parent, flags | Qt::FramelessWindowHint)
{
    m_title = new ZynLabel(text(titleKey), this);
    m_title->setObjectName(QStringLiteral("title"));
    m_title->setAlignment(Qt::AlignCenter);
    m_close = new ZynButton(this);
    m_close->setObjectName(QStringLiteral("btnClose"));
    // Enter presses the dialog's default button, never the close button.
    m_close->setFocusPolicy(Qt::NoFocus);
    m_close->setAutoDefault(false);
    m_content = new QFrame(this);
    // The frame is created after the title and the close button, so lower() is what puts it
    // beneath them. Widgets a subclass adds later are stacked above it anyway.
    m_content->lower();
    connect(m_close, &QPushButton::clicked, this, &QDialog::reject);
}

QString FramedDialog::text(const char* key)
{
    return Translator::instance().translate(key);
}

void FramedDialog::resizeEvent(QResizeEvent* event)
{
    QDialog::resizeEvent(event);
    const int w = width();
    m_title->setGeometry(0, 0, w, kBandHeight);
    // The 34-pixel button ends 3 pixels before the right edge: at a width of 400 it starts at 363.
    m_close->setGeometry(w - 37, 3, 34, 40);
    m_content->setGeometry(0, kBandHeight, w, height() - kBandHeight);
}

void FramedDialog::mousePressEvent(QMouseEvent* event)
{
    m_drag.press(this, event, kBandHeight);
    QDialog::mousePressEvent(event);
}

void FramedDialog::mouseReleaseEvent(QMouseEvent* event)
{
    m_drag.release();
    QDialog::mouseReleaseEvent(event);
}

void FramedDialog::mouseMoveEvent(QMouseEvent* event)
{
    m_drag.move(this, event);
    QDialog::mouseMoveEvent(event);
}

} // namespace zyn
