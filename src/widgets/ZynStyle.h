#pragma once

#include <QProxyStyle>

// The application style: the toolkit's "Windows" style with two answers changed. The application
// style sheet is applied on top of it.
class ZynStyle : public QProxyStyle
{
    Q_OBJECT
public:
    ZynStyle();

    int pixelMetric(PixelMetric metric, const QStyleOption* option = nullptr,
                    const QWidget* widget = nullptr) const override;
    int styleHint(StyleHint hint, const QStyleOption* option = nullptr, const QWidget* widget = nullptr,
                  QStyleHintReturn* returnData = nullptr) const override;

    // The application font family and size set at start-up.
    static const char* const kFontFamily;
    static constexpr int kFontPointSize = 12;

    // The application font family is a Windows font; gives it substitutes present on this system
    // (Liberation Sans, of similar widths, then a CJK-capable family where installed, then DejaVu
    // Sans). Safe to call more than once.
    static void addFontSubstitutes();
};
