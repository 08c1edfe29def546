#pragma once

#include <QToolButton>

// A tool button with a 22 x 22 icon and the text beside it.
class ZynToolButton : public QToolButton
{
    Q_OBJECT
public:
    explicit ZynToolButton(QWidget* parent = nullptr);
    explicit ZynToolButton(const QString& text, QWidget* parent = nullptr);
};
