#include "widgets/PasswordLineEdit.h"

#include <QPushButton>
#include <QResizeEvent>

PasswordLineEdit::PasswordLineEdit(QWidget* parent) : QLineEdit(parent)
{
    setContextMenuPolicy(Qt::NoContextMenu);
    m_eye = new QPushButton(this);
    m_eye->setObjectName(QStringLiteral("eye"));
    m_eye->setCheckable(true);
    m_eye->setChecked(false);
    // Only a click on the eye shows the text: it takes no focus (Tab and Space never reach it) and
    // is never a dialog's default button, so Return in the field presses the dialog's own button.
    m_eye->setFocusPolicy(Qt::NoFocus);
    m_eye->setAutoDefault(false);
    connect(m_eye, &QPushButton::toggled, this, &PasswordLineEdit::on_eye_toggled);
}

void PasswordLineEdit::on_eye_toggled(bool checked)
{
    setEchoMode(checked ? QLineEdit::Normal : QLineEdit::Password);
}

void PasswordLineEdit::resizeEvent(QResizeEvent* event)
{
    QLineEdit::resizeEvent(event);
    // The first resize arrives before the children are shown, hence visible-to rather than visible.
    if (m_eye->isVisibleTo(this))
        m_eye->setGeometry(width() - 23, (height() - 20) / 2, 20, 20);
}
