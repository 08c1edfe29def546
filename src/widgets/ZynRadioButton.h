#pragma once

#include <QRadioButton>

// A radio button that never draws a focus frame.
class ZynRadioButton : public QRadioButton
{
    Q_OBJECT
public:
    explicit ZynRadioButton(QWidget* parent = nullptr);
    explicit ZynRadioButton(const QString& text, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};
