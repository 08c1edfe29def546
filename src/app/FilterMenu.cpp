/*
 * Lets the base class handle the show or hide event first, then emits the signal overload that
 * carries the column.
 */
#include "app/FilterMenu.h"

namespace zyn {

FilterMenu::FilterMenu(int column, QWidget* parent) : ButtonMenu(parent), m_column(column)
{}

void FilterMenu::showEvent(QShowEvent* event)
{
    ButtonMenu::showEvent(event);
    emit show(m_column);
}

void FilterMenu::hideEvent(QHideEvent* event)
{
    ButtonMenu::hideEvent(event);
    emit hide(m_column);
}

} // namespace zyn
