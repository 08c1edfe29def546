#include "pages/PageLayout.h"

#include <QAbstractButton>
#include <QFontMetricsF>
#include <QtMath>

namespace zyn {

int buttonTextWidth(const QAbstractButton* button)
{
    if (!button)
        return 0;
    // Rounded up like the label columns: a button cut to the rounded-down width clips its text.
    return qCeil(QFontMetricsF(button->font()).horizontalAdvance(button->text()));
}

} // namespace zyn
