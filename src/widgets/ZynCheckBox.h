#pragma once

#include <QCheckBox>

// A check box that never draws a focus frame. A text too long for one line of the box is drawn
// broken between words, in a smaller font where two lines need it, rather than cut.
class ZynCheckBox : public QCheckBox
{
    Q_OBJECT
public:
    explicit ZynCheckBox(QWidget* parent = nullptr);
    explicit ZynCheckBox(const QString& text, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};
