#pragma once

#include <QMenu>

// A frameless menu drawn entirely by the style sheet (white, a thin border, 35-pixel items).
class ZynMenu : public QMenu
{
    Q_OBJECT
public:
    explicit ZynMenu(QWidget* parent = nullptr);
    explicit ZynMenu(const QString& title, QWidget* parent = nullptr);

private:
    void init();
};

// The menu used as a button's drop-down; the filter menus of the device list derive from it.
class ButtonMenu : public ZynMenu
{
    Q_OBJECT
public:
    explicit ButtonMenu(QWidget* parent = nullptr);
};
