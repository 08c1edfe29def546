#pragma once

#include "widgets/ZynButton.h"
#include "widgets/ZynCheckBox.h"

// The two kinds of widget a CheckBoxHeaderView carries in its sections. Both are 32 x 33 and show
// the arrow cursor while the mouse is over them, so the header's resize cursor does not linger.

// A filter button at the end of a header section; the style sheet draws it from the three frames of
// ":/skin/menu_indicator.png" by its class name.
class HeaderButton final : public ZynButton
{
    Q_OBJECT
public:
    explicit HeaderButton(QWidget* parent = nullptr);

protected:
    void enterEvent(QEnterEvent* event) override;
};

// A plain two-state check box for a header section.
class HeaderCheckBox final : public ZynCheckBox
{
    Q_OBJECT
public:
    explicit HeaderCheckBox(QWidget* parent = nullptr);

protected:
    void enterEvent(QEnterEvent* event) override;
};
