#pragma once

#include <QWidget>

class QLabel;
class QSlider;

// A slider with a label beside it that always shows the slider's value in decimal. The label is
// at least 30 pixels wide, so values of one to three digits do not move the slider. A new one
// ranges from 0 to 99 at 0. Style-sheet rules for the class name (background, border, width) take
// effect on it.
class SliderWithText : public QWidget
{
    Q_OBJECT
public:
    explicit SliderWithText(QWidget* parent = nullptr);
    explicit SliderWithText(Qt::Orientation orientation, QWidget* parent = nullptr);

    void setRange(int minimum, int maximum);
    void setValue(int value);
    int value() const;

    QSlider* slider() const { return m_slider; }
    QLabel* label() const { return m_label; }

public slots:
    void on_valueChanged(int value);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QSlider* m_slider = nullptr;
    QLabel* m_label = nullptr;
};
