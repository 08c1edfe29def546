#pragma once

#include <QFrame>

// A frame that stretches an image over its whole area.
class BorderImage : public QFrame
{
    Q_OBJECT
public:
    explicit BorderImage(const QString& imagePath, QWidget* parent = nullptr);

    void setImage(const QString& imagePath);
};

// A frame that shows an image scaled to fit inside it, keeping its proportions, on a transparent
// background.
class AdaptImage : public QFrame
{
    Q_OBJECT
public:
    explicit AdaptImage(const QString& imagePath, QWidget* parent = nullptr);

    void setImage(const QString& imagePath);
};
