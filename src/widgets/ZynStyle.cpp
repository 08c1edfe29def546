#include "widgets/ZynStyle.h"

#include "widgets/FocusMark.h"

#include <QApplication>
#include <QFont>
#include <QStringList>
#include <QStyleFactory>

const char* const ZynStyle::kFontFamily = "Microsoft YaHei";

ZynStyle::ZynStyle() : QProxyStyle(QStyleFactory::create(QStringLiteral("Windows")))
{
    addFontSubstitutes();
}

int ZynStyle::pixelMetric(PixelMetric metric, const QStyleOption* option, const QWidget* widget) const
{
    const int base = QProxyStyle::pixelMetric(metric, option, widget);
    if (metric == PM_SmallIconSize)
        return 32; // menus and item views show 32-pixel icons
    return base;
}

int ZynStyle::styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                        QStyleHintReturn* returnData) const
{
    if (hint == SH_ItemView_PaintAlternatingRowColorsForEmptyArea)
        return 1; // row stripes continue below the last row
    return QProxyStyle::styleHint(hint, option, widget, returnData);
}

void ZynStyle::polish(QApplication* app)
{
    QProxyStyle::polish(app);
    if (!m_focusMarker)
        m_focusMarker = new zyn::KeyboardFocusMarker(this);
    app->installEventFilter(m_focusMarker);
}

void ZynStyle::unpolish(QApplication* app)
{
    if (m_focusMarker)
        app->removeEventFilter(m_focusMarker);
    QProxyStyle::unpolish(app);
}

void ZynStyle::addFontSubstitutes()
{
    // Liberation Sans first: its Latin letters are about as wide as the Windows font's, so the texts
    // fit the fixed sizes of the forms (DejaVu Sans runs wider and wraps or cuts them). Chinese
    // letters come from the CJK families after it.
    static const QStringList substitutes = {
        QStringLiteral("Liberation Sans"),    QStringLiteral("Noto Sans CJK SC"),
        QStringLiteral("Source Han Sans SC"), QStringLiteral("WenQuanYi Micro Hei"),
        QStringLiteral("WenQuanYi Zen Hei"),  QStringLiteral("Droid Sans Fallback"),
        QStringLiteral("DejaVu Sans"),
    };
    const QString family = QString::fromLatin1(kFontFamily);
    const QStringList present = QFont::substitutes(family);
    for (const QString& s : substitutes) {
        if (!present.contains(s, Qt::CaseInsensitive))
            QFont::insertSubstitution(family, s);
    }
}
