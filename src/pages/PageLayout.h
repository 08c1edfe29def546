#pragma once

// Widths that keep translated texts readable on the pages that place their widgets by hand. The
// width of a column of labels is zyn::maxLabelWidth (widgets/WidgetHelpers.h).

class QAbstractButton;

namespace zyn {

// What a button sized by its text adds to buttonTextWidth.
constexpr int kTextButtonPadding = 20;

// The pixel width of a button's (or radio button's, or check box's) current text in the button's
// own font, rounded up; 0 for a null button. Changes nothing.
int buttonTextWidth(const QAbstractButton* button);

} // namespace zyn
