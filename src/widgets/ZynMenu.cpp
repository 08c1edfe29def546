/*
 * Menu set-up shared by both constructors through init().
 */
#include "widgets/ZynMenu.h"

ZynMenu::ZynMenu(QWidget* parent) : QMenu(parent)
{
    init();
}

ZynMenu::ZynMenu(const QString& title, QWidget* parent) : QMenu(title, parent)
{
    init();
}

void ZynMenu::init()
{
    // Adding to the current flags keeps the menu's popup window type.
    setWindowFlags(windowFlags() | Qt::FramelessWindowHint);
    setAttribute(Qt::WA_StyledBackground);
}

ButtonMenu::ButtonMenu(QWidget* parent) : ZynMenu(parent)
{}
