#pragma once

#include <QScrollArea>

// A frameless, dark scroll area that resizes its widget to fit.
class ZynScrollArea : public QScrollArea
{
    Q_OBJECT
public:
    explicit ZynScrollArea(QWidget* parent = nullptr);
};
