#include "widgets/ZynSlider.h"

#include <QMouseEvent>

#include <cstdlib>

ZynSlider::ZynSlider(QWidget* parent) : QSlider(parent)
{}

ZynSlider::ZynSlider(Qt::Orientation orientation, QWidget* parent) : QSlider(orientation, parent)
{}

void ZynSlider::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton && isEnabled() && width() > 0) {
        // In double throughout: the range and the distance may be wider than an int holds.
        const double span = static_cast<double>(maximum()) - static_cast<double>(minimum());
        const double exact = minimum() + (event->position().x() / width()) * span;
        const int target = static_cast<int>(exact); // toward zero
        if (std::abs(static_cast<double>(target) - static_cast<double>(value())) > pageStep()) {
            setValue(target);
            event->accept();
        }
    }
    QSlider::mousePressEvent(event);
}
