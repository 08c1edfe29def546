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
        const double exact =
            minimum() + (event->position().x() / width()) * static_cast<double>(maximum() - minimum());
        const int target = static_cast<int>(exact); // toward zero
        if (std::abs(target - value()) > pageStep()) {
            setValue(target);
            event->accept();
        }
    }
    QSlider::mousePressEvent(event);
}
