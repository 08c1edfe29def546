/*
 * Both frames show their image purely through their own style sheet, whose selector is the class
 * name, so renaming a class without changing its selector loses the image.
 */
#include "widgets/BorderImage.h"

BorderImage::BorderImage(const QString& imagePath, QWidget* parent) : QFrame(parent)
{
    setImage(imagePath);
}

void BorderImage::setImage(const QString& imagePath)
{
    setStyleSheet(QStringLiteral("BorderImage {  border-image:url(%1); }").arg(imagePath));
}

AdaptImage::AdaptImage(const QString& imagePath, QWidget* parent) : QFrame(parent)
{
    setImage(imagePath);
}

void AdaptImage::setImage(const QString& imagePath)
{
    setStyleSheet(QStringLiteral("AdaptImage { background: transparent; image:url(%1); }").arg(imagePath));
}
