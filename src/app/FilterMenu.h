#pragma once

#include "widgets/ZynMenu.h"

namespace zyn {

// What the four filter menus of the device-list header share: the column they filter, and the
// signals show(column) and hide(column) sent when the menu opens and closes, with which the header
// keeps the menu's button visible while it is open. QWidget's own show() and hide() stay available.
class FilterMenu : public ButtonMenu
{
    Q_OBJECT
public:
    FilterMenu(int column, QWidget* parent);

    int column() const { return m_column; }

    using QWidget::hide;
    using QWidget::show;

signals:
    void hide(int column);
    void show(int column);

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    int m_column;
};

} // namespace zyn
