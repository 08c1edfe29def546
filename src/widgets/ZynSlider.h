#pragma once

#include <QSlider>

// A slider that jumps to a left-button click farther than one page step from its value. The value
// is taken from the click's horizontal position, also on a vertical slider.
class ZynSlider : public QSlider
{
    Q_OBJECT
public:
    explicit ZynSlider(QWidget* parent = nullptr);
    explicit ZynSlider(Qt::Orientation orientation, QWidget* parent = nullptr);

protected:
    void mousePressEvent(QMouseEvent* event) override;
};
