#pragma once

#include <QProgressBar>

// The library's progress bar; its look comes from the style sheet.
class ZynProgressBar : public QProgressBar
{
    Q_OBJECT
public:
    explicit ZynProgressBar(QWidget* parent = nullptr);
};
