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
