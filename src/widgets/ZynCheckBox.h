#pragma once

#include <QCheckBox>

// A check box that never draws a focus frame.
class ZynCheckBox : public QCheckBox
{
    Q_OBJECT
public:
    explicit ZynCheckBox(QWidget* parent = nullptr);
    explicit ZynCheckBox(const QString& text, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};
