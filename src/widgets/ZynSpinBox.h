#pragma once

#include <QSpinBox>

// A spin box whose value changes only by stepping (arrows, keys, wheel), never by typing; no
// context menu.
class ZynSpinBox : public QSpinBox
{
    Q_OBJECT
public:
    explicit ZynSpinBox(QWidget* parent = nullptr);
};
