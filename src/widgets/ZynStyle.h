#pragma once

#include <QProxyStyle>

namespace zyn {
class KeyboardFocusMarker;
}

// The application style: the toolkit's "Windows" style with two answers changed. The application
// style sheet is applied on top of it. While it is the application's style, the widget that has the
// keyboard focus shows a ring once the user moves the focus by keyboard (zyn::KeyboardFocusMarker):
// the skinned buttons, check boxes and combo boxes draw no focus frame of their own.
class ZynStyle : public QProxyStyle
{
    Q_OBJECT
public:
    ZynStyle();

    int pixelMetric(PixelMetric metric, const QStyleOption* option = nullptr,
                    const QWidget* widget = nullptr) const override;
    int styleHint(StyleHint hint, const QStyleOption* option = nullptr, const QWidget* widget = nullptr,
                  QStyleHintReturn* returnData = nullptr) const override;
    using QProxyStyle::polish;
    using QProxyStyle::unpolish;
    void polish(QApplication* app) override;
    void unpolish(QApplication* app) override;

    // The application font family and size set at start-up.
    static const char* const kFontFamily;
    static constexpr int kFontPointSize = 12;

    // The application font family is a Windows font; gives it substitutes present on this system
    // (Liberation Sans, of similar widths, then a CJK-capable family where installed, then DejaVu
    // Sans). Safe to call more than once.
    static void addFontSubstitutes();

private:
    zyn::KeyboardFocusMarker* m_focusMarker = nullptr; // a child of the style
};
