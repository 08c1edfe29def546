// Label columns and text-sized buttons follow the translated texts in their own fonts.

#include "PageTestSupport.h"

#include "common/Translator.h"
#include "pages/PageLayout.h"
#include "widgets/WidgetHelpers.h"
#include "widgets/ZynLabel.h"
#include "widgets/ZynRadioButton.h"

#include <gtest/gtest.h>

#include <QFontMetricsF>
#include <QPushButton>
#include <QtMath>

namespace zyn::test {
namespace {

// Rounds up to whole pixels, since a text of 41.2 pixels needs 42 to fit.
int textWidth(const QWidget& widget, const QString& text)
{
    return qCeil(QFontMetricsF(widget.font()).horizontalAdvance(text));
}

class PageLayoutTest : public ::testing::Test
{
protected:
    // The translations are loaded for each test, because the expected widths and texts depend on
    // them.
    void SetUp() override
    {
        pagesApp();
        loadShippedLanguage();
    }
};

TEST_F(PageLayoutTest, LabelColumnFollowsTheWidestTranslatedLabel)
{
    const QString bright = Translator::instance().translate("IDS_BRIGHT");
    const QString longOne = Translator::instance().translate("IDS_WHITE_LIGHT_BRIGHTNESS");
    ASSERT_EQ(bright, QStringLiteral("Brightness")); // translated, not the key
    ZynLabel shortLabel(bright, nullptr);
    ZynLabel longLabel(longOne, nullptr);

    const int widest = textWidth(longLabel, longOne);
    // Guards the next check: were the long text not really wider, the result could not show which
    // label was picked.
    ASSERT_GT(widest, textWidth(shortLabel, bright));
    // A null entry in the list is skipped. The margin of 10 is added to the widest text, and the
    // minimum of 50 applies to the sum.
    EXPECT_EQ(zyn::maxLabelWidth(50, 10, {&shortLabel, &longLabel, nullptr}), widest + 10);
    // With no margin the result is the larger of 65 and the text, whichever that is in the font of
    // the machine.
    EXPECT_EQ(zyn::maxLabelWidth(65, 0, {&shortLabel}), qMax(65, textWidth(shortLabel, bright)));
    EXPECT_EQ(zyn::maxLabelWidth(1000, 5, {&shortLabel, &longLabel}), 1000) << "the minimum holds";
}

TEST_F(PageLayoutTest, LabelColumnMeasuresEachLabelInItsOwnFont)
{
    const QString text = Translator::instance().translate("IDS_BRIGHT");
    ZynLabel plain(text, nullptr);
    ZynLabel big(text, nullptr);
    // Both labels carry the same text, so only the tripled font size can make one wider.
    QFont font = big.font();
    font.setPointSize(font.pointSize() * 3);
    big.setFont(font);

    EXPECT_EQ(zyn::maxLabelWidth(0, 0, {&plain, &big}), textWidth(big, text));
    EXPECT_GT(textWidth(big, text), textWidth(plain, text));
}

TEST_F(PageLayoutTest, ButtonTextWidthIsTheTranslatedTextInTheButtonsFont)
{
    QPushButton set(Translator::instance().translate("IDCS_DEVICE_MUL_SET"));
    ASSERT_EQ(set.text(), QStringLiteral("Apply"));
    EXPECT_EQ(buttonTextWidth(&set), textWidth(set, QStringLiteral("Apply")));

    // The function also takes a radio button, not only a push button.
    ZynRadioButton manual(nullptr);
    manual.setText(Translator::instance().translate("IDS_WHITE_LIGHT_BRIGHTNESS"));
    EXPECT_EQ(buttonTextWidth(&manual), textWidth(manual, manual.text()));
    EXPECT_GT(buttonTextWidth(&manual), buttonTextWidth(&set));

    // The width is measured at each call, so a font changed after the first call counts.
    QFont font = set.font();
    font.setPointSize(font.pointSize() * 3);
    set.setFont(font);
    EXPECT_EQ(buttonTextWidth(&set), textWidth(set, QStringLiteral("Apply")));
    // A missing button gives 0 and no crash.
    EXPECT_EQ(buttonTextWidth(nullptr), 0);
}

} // namespace
} // namespace zyn::test
