/*
 * Builds a push button out of child labels: a text label, an expanding gap, then four indicator
 * labels of which setIndicator shows one. Toggle, enter and leave events each pick the index from
 * the checked state, and entering picks the variant for a mouse over the button.
 */
#include "widgets/ButtonControl.h"

#include <QEnterEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QSpacerItem>

ButtonControl::ButtonControl(QWidget* parent) : QPushButton(parent)
{
    init(QString());
}

ButtonControl::ButtonControl(const QString& text, QWidget* parent) : QPushButton(parent)
{
    init(text);
}

void ButtonControl::init(const QString& text)
{
    auto* layout = new QHBoxLayout(this);
    layout->setSpacing(6);
    layout->setContentsMargins(0, 0, 0, 0);
    m_text = new QLabel(text, this);
    m_text->setObjectName(QStringLiteral("text"));
    layout->addWidget(m_text);
    // The expanding spacer takes up the spare width, which keeps the text at the left and the
    // indicators at the right.
    layout->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    for (size_t i = 0; i < m_indicators.size(); ++i) {
        m_indicators[i] = new QLabel(this);
        m_indicators[i]->setObjectName(QStringLiteral("indicator%1").arg(i + 1));
        layout->addWidget(m_indicators[i]);
    }
    connect(this, &QPushButton::toggled, this, &ButtonControl::on_toggled);
    setIndicator(0);
}

void ButtonControl::setText(const QString& text)
{
    m_text->setText(text);
}

QString ButtonControl::text() const
{
    return m_text->text();
}

void ButtonControl::setIndicator(int n)
{
    // An n outside 0 to 3 matches no label and hides all four.
    for (size_t i = 0; i < m_indicators.size(); ++i)
        m_indicators[i]->setVisible(static_cast<int>(i) == n);
}

void ButtonControl::on_toggled(bool checked)
{
    setIndicator(checked ? 2 : 0);
}

void ButtonControl::enterEvent(QEnterEvent* event)
{
    QPushButton::enterEvent(event);
    // Being checked adds 2 and the mouse adds 1, so an open section under the mouse gives 3.
    setIndicator(isChecked() ? 3 : 1);
}

void ButtonControl::leaveEvent(QEvent* event)
{
    QPushButton::leaveEvent(event);
    setIndicator(isChecked() ? 2 : 0);
}
