/*
 * Couples a slider with a number label through the slider's valueChanged signal, so a drag and a
 * setValue call update the text by the same path.
 */
#include "widgets/SliderWithText.h"

#include <QBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QSlider>
#include <QStyleOption>

SliderWithText::SliderWithText(QWidget* parent) : SliderWithText(Qt::Horizontal, parent)
{}

SliderWithText::SliderWithText(Qt::Orientation orientation, QWidget* parent) : QWidget(parent)
{
    auto* layout = new QBoxLayout(
        orientation == Qt::Horizontal ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom, this);
    m_slider = new QSlider(orientation, this);
    m_label = new QLabel(this);
    layout->addWidget(m_slider, 0);
    layout->addWidget(m_label, 0);
    m_label->setMinimumWidth(30);
    // Set by hand because valueChanged reports changes only, not the starting value.
    m_label->setText(QString::number(m_slider->value()));
    connect(m_slider, &QSlider::valueChanged, this, &SliderWithText::on_valueChanged);
}

void SliderWithText::setRange(int minimum, int maximum)
{
    m_slider->setRange(minimum, maximum);
}

void SliderWithText::setValue(int value)
{
    // The slider clamps to its range: with 0 to 50, setting 80 stores 50, and the label shows 50.
    m_slider->setValue(value);
}

int SliderWithText::value() const
{
    return m_slider->value();
}

void SliderWithText::on_valueChanged(int value)
{
    if (m_label)
        m_label->setText(QString::number(value));
}

void SliderWithText::paintEvent(QPaintEvent* event)
{
    QWidget::paintEvent(event);
    QStyleOption option;
    option.initFrom(this);
    QPainter painter(this);
    // A QWidget subclass with its own paintEvent gets its style-sheet background and border only
    // by drawing PE_Widget itself.
    style()->drawPrimitive(QStyle::PE_Widget, &option, &painter, this);
}
