// The application style's answers, alone and under the built-in style sheet, and a few flat areas
// of widgets painted with the sheet.

#include "WidgetTestSupport.h"

#include "widgets/ZynLineEdit.h"
#include "widgets/ZynStyle.h"

#include <QApplication>
#include <QComboBox>
#include <QFont>
#include <QFontInfo>
#include <QLineEdit>
#include <QPushButton>
#include <QStyleFactory>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <memory>

namespace {

// These cases ask style objects they create themselves, so only the application has to exist; the
// skin is not needed.
class ZynStyleTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { zyntest::app(); }
};

TEST_F(ZynStyleTest, ChangesTwoAnswersOfTheWindowsStyle)
{
    ZynStyle style;
    std::unique_ptr<QStyle> windows(QStyleFactory::create("Windows"));
    // The factory returns null for a style it does not know, and the comparisons below dereference
    // the pointer.
    ASSERT_TRUE(windows);

    EXPECT_EQ(style.pixelMetric(QStyle::PM_SmallIconSize), 32);
    // The plain Windows style must answer differently, otherwise the 32 above would not show that
    // ZynStyle changes anything.
    EXPECT_NE(windows->pixelMetric(QStyle::PM_SmallIconSize), 32);
    EXPECT_EQ(style.styleHint(QStyle::SH_ItemView_PaintAlternatingRowColorsForEmptyArea), 1);
    EXPECT_EQ(windows->styleHint(QStyle::SH_ItemView_PaintAlternatingRowColorsForEmptyArea), 0);

    // Every other answer is the Windows style's.
    for (auto metric : {QStyle::PM_ButtonMargin, QStyle::PM_LargeIconSize, QStyle::PM_ScrollBarExtent,
                        QStyle::PM_DefaultFrameWidth, QStyle::PM_ToolBarIconSize}) {
        EXPECT_EQ(style.pixelMetric(metric), windows->pixelMetric(metric)) << metric;
    }
    for (auto hint : {QStyle::SH_EtchDisabledText, QStyle::SH_ItemView_ActivateItemOnSingleClick,
                      QStyle::SH_ComboBox_Popup, QStyle::SH_Menu_SubMenuPopupDelay}) {
        EXPECT_EQ(style.styleHint(hint), windows->styleHint(hint)) << hint;
    }
}

TEST_F(ZynStyleTest, ApplicationFontNameHasASubstitute)
{
    ZynStyle::addFontSubstitutes();
    ZynStyle::addFontSubstitutes(); // twice adds nothing twice
    const QStringList subs = QFont::substitutes(QString::fromLatin1(ZynStyle::kFontFamily));
    // filter() matches part of a name, so exactly one hit means the second call did not append the
    // substitute again.
    EXPECT_EQ(subs.filter("dejavu sans", Qt::CaseInsensitive).size(), 1);
    // Substitutes are tried in order, so the last place makes this the final fallback.
    EXPECT_EQ(subs.last().toLower(), "dejavu sans");
    const QFont font(QString::fromLatin1(ZynStyle::kFontFamily), ZynStyle::kFontPointSize);
    EXPECT_FALSE(QFontInfo(font).family().isEmpty());
    EXPECT_EQ(QFontInfo(font).pointSize(), 12);
}

// Under the sheet: the style stays in effect beneath it, and flat areas of painted widgets show the
// sheet's colours.
class SkinnedLook : public ::testing::Test
{
protected:
    // The sheet, font and style belong to the application, so they stay set for the tests that run
    // later in the same process.
    static void SetUpTestSuite() { zyntest::applyBuiltInSkin(); }
};

TEST_F(SkinnedLook, StyleAnswersHoldUnderTheSheet)
{
    // With a sheet set, the application's style is Qt's style sheet wrapper; the answer shows that
    // it still passes the question on to ZynStyle.
    EXPECT_EQ(qApp->style()->pixelMetric(QStyle::PM_SmallIconSize), 32);
    QComboBox combo;
    // Polishing applies the style and the sheet to a widget that is never shown.
    combo.ensurePolished();
    EXPECT_EQ(combo.iconSize(), QSize(32, 32)); // combo-box items draw 32-pixel icons
}

TEST_F(SkinnedLook, DisabledPushButtonIsWhiteOnGrey)
{
    QPushButton button("OK");
    button.resize(120, 40);
    button.setEnabled(false);
    button.show();
    const QImage img = zyntest::grabImage(&button);
    // A flat spot inside the rounded corners, above the text.
    EXPECT_EQ(QColor(img.pixel(8, 4)), QColor(192, 198, 206));
    button.setEnabled(true);
    // The same pixel must change once the button is enabled, which ties the first colour to the
    // disabled state.
    EXPECT_EQ(QColor(zyntest::grabImage(&button).pixel(8, 4)), QColor(157, 167, 180));
}

TEST_F(SkinnedLook, HoveredCloseButtonShowsItsSecondFrame)
{
    const QImage strip(":/skin/close.png");
    ASSERT_FALSE(strip.isNull());
    QPushButton button;
    button.setObjectName("btnClose");
    // The button is as wide as one frame of the strip. The frames lie side by side, so the second
    // begins at x = 34 and its pixel (3, 3) is at x = 37 in the strip.
    button.setFixedSize(34, 40);
    button.show();
    const QRgb normal = zyntest::grabImage(&button).pixel(3, 3);
    EXPECT_EQ(QColor(normal), QColor(strip.pixel(3, 3)));
    zyntest::hover(&button);
    // Without this check, a cursor that never reached the button would look like a wrong colour in
    // the sheet.
    ASSERT_TRUE(button.underMouse());
    const QRgb hovered = zyntest::grabImage(&button).pixel(3, 3);
    // The cursor leaves before the expectations run, so the next case does not start with a widget
    // hovered.
    zyntest::unhover();
    EXPECT_EQ(QColor(hovered), QColor(strip.pixel(34 + 3, 3)));
    EXPECT_NE(QColor(hovered), QColor(normal));
}

TEST_F(SkinnedLook, TreeStripesContinueBelowTheLastRow)
{
    QTreeWidget tree;
    tree.setAlternatingRowColors(true);
    tree.setHeaderHidden(true);
    for (int i = 0; i < 3; ++i)
        new QTreeWidgetItem(&tree, QStringList{QString("row %1").arg(i)});
    tree.resize(200, 400);
    tree.show();
    zyntest::settle();
    const QImage img = zyntest::grabImage(&tree);
    const int rowHeight = tree.visualItemRect(tree.topLevelItem(0)).height();
    // A height of 0 would put every sample on the same line and make the loop meaningless.
    ASSERT_GT(rowHeight, 0);
    const QColor grey(236, 243, 244);
    const QColor white(255, 255, 255);
    const int x = img.width() - 30; // right of any text
    // Rows 0..2 hold items; rows 3..7 are the empty area and keep the pattern.
    for (int row = 0; row < 8; ++row) {
        // The image is of the whole tree, so the viewport's offset is added, then the middle of
        // the row is taken. With rows of 20 pixels, row 3 is sampled 70 pixels below the top of
        // the viewport. Row 2, the last with an item, is grey, so row 3 must be white.
        const int y = tree.viewport()->y() + row * rowHeight + rowHeight / 2;
        // All eight rows must lie inside the image, which holds for row heights up to about 50 in
        // a tree 400 pixels high.
        ASSERT_LT(y, img.height());
        EXPECT_EQ(QColor(img.pixel(x, y)), row % 2 == 0 ? grey : white) << "row " << row;
    }
}

TEST_F(SkinnedLook, ReadOnlyZynLineEditIsTintedAPlainOneIsNot)
{
    QWidget box;
    box.setObjectName("box");
    // The tint is translucent, so the background must be a known opaque colour for the blended
    // result to be predictable.
    box.setStyleSheet("#box { background: rgb(255,255,255); }");
    auto* layout = new QVBoxLayout(&box);
    // The box is the parent of the layout and both edits and deletes them when it goes out of
    // scope.
    auto* zyn = new ZynLineEdit(&box);
    auto* plain = new QLineEdit(&box);
    zyn->setReadOnly(true);
    plain->setReadOnly(true);
    layout->addWidget(zyn);
    layout->addWidget(plain);
    box.resize(200, 100);
    box.show();
    zyntest::settle();
    const QImage img = zyntest::grabImage(&box);
    // The sample lies 6 pixels from the right edge at half height, inside the frame and away from
    // the cursor and text at the left.
    const QPoint inZyn = zyn->geometry().topLeft() + QPoint(zyn->width() - 6, zyn->height() / 2);
    const QPoint inPlain = plain->geometry().topLeft() + QPoint(plain->width() - 6, plain->height() / 2);
    EXPECT_EQ(QColor(img.pixel(inPlain)), QColor(255, 255, 255));
    // Red should be 255 - 63 * 30 / 255 = 248 and blue 255 - 49 * 30 / 255 = 250. The margin of 2
    // allows for rounding in the blend.
    const QColor tint(img.pixel(inZyn));
    // rgba(192,198,206,30) over white.
    EXPECT_NEAR(tint.red(), 255 - (255 - 192) * 30 / 255, 2);
    EXPECT_NEAR(tint.blue(), 255 - (255 - 206) * 30 / 255, 2);
    EXPECT_NE(tint, QColor(255, 255, 255));
}

} // namespace
