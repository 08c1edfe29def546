// Text painting of the labels: wrapping inside words and elision that sticks.

#include "WidgetTestSupport.h"

#include "widgets/ZynLabel.h"

#include <QApplication>
#include <QFontMetrics>

#include <gtest/gtest.h>

namespace {

class Labels : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { zyntest::app(); }
};

// The rows of an image that hold a pixel different from the background colour of its corner.
int inkedRows(const QImage& img)
{
    const QRgb background = img.pixel(0, 0);
    int rows = 0;
    for (int y = 0; y < img.height(); ++y) {
        for (int x = 0; x < img.width(); ++x) {
            if (img.pixel(x, y) != background) {
                ++rows;
                break;
            }
        }
    }
    return rows;
}

TEST_F(Labels, ZynLabelWrapsInsideALongWord)
{
    const QString word(40, QLatin1Char('W'));
    ZynLabel label(word);
    label.setAlignment(Qt::AlignLeft | Qt::AlignTop);
    const QFontMetrics metrics(label.font());
    label.resize(metrics.horizontalAdvance(word) / 3, metrics.height() * 6);
    EXPECT_FALSE(label.wordWrap());
    const int wrapped = inkedRows(zyntest::grabImage(&label));

    // The same word in a label wide enough for one line.
    ZynLabel wide(word);
    wide.setAlignment(Qt::AlignLeft | Qt::AlignTop);
    wide.resize(metrics.horizontalAdvance(word) + 10, metrics.height() * 6);
    const int single = inkedRows(zyntest::grabImage(&wide));

    ASSERT_GT(single, 0);
    EXPECT_GE(wrapped, single * 2) << "the word breaks over several lines";
}

// Mend: a word-wrapped message broke inside its words ("must not be below t" / "he start address").
TEST_F(Labels, WordWrappedZynLabelBreaksBetweenWords)
{
    const QString text = QStringLiteral("must not be below the start address.");
    ZynLabel label(text);
    label.setWordWrap(true);
    label.setAlignment(Qt::AlignLeft | Qt::AlignTop);
    const QFontMetrics metrics(label.font());
    // Room for "must not be below t", not for "the".
    label.resize(metrics.horizontalAdvance(QStringLiteral("must not be below t")) + 1, metrics.height() * 4);

    ZynLabel broken(QStringLiteral("must not be below\nthe start address."));
    broken.setAlignment(Qt::AlignLeft | Qt::AlignTop);
    broken.resize(label.size());
    EXPECT_EQ(zyntest::grabImage(&label), zyntest::grabImage(&broken));
}

TEST_F(Labels, WordWrappedZynLabelStillBreaksAWordWiderThanItself)
{
    const QString word(40, QLatin1Char('W'));
    const QFontMetrics metrics(zyntest::app().font());
    auto inkedRowsAtWidth = [&](int width) {
        ZynLabel label(word);
        label.setWordWrap(true);
        label.setAlignment(Qt::AlignLeft | Qt::AlignTop);
        label.resize(width, metrics.height() * 6);
        return inkedRows(zyntest::grabImage(&label));
    };
    const int single = inkedRowsAtWidth(metrics.horizontalAdvance(word) + 10);
    ASSERT_GT(single, 0);
    EXPECT_GE(inkedRowsAtWidth(metrics.horizontalAdvance(word) / 3), single * 2);
}

// Mend: a message naming a path wider than its label broke inside a folder's name ("/nos" / "uch").
TEST_F(Labels, WordWrappedZynLabelBreaksAPathAfterItsSeparators)
{
    const QString path = QStringLiteral("/first-folder/second-folder/nosuch");
    const QFontMetrics metrics(zyntest::app().font());
    // Room for each folder with its '/', not for two pieces.
    const int width = qMax(metrics.horizontalAdvance(QStringLiteral("/first-folder/")),
                           metrics.horizontalAdvance(QStringLiteral("second-folder/")))
                      + 1;
    ASSERT_GT(metrics.horizontalAdvance(QStringLiteral("second-folder/nosuch")), width);
    ZynLabel label(path);
    label.setWordWrap(true);
    label.setAlignment(Qt::AlignLeft | Qt::AlignTop);
    label.resize(width, metrics.height() * 6);

    ZynLabel broken(QStringLiteral("/first-folder/\nsecond-folder/\nnosuch"));
    broken.setAlignment(Qt::AlignLeft | Qt::AlignTop);
    broken.resize(label.size());
    EXPECT_EQ(zyntest::grabImage(&label), zyntest::grabImage(&broken));
}

TEST_F(Labels, ElidedLabelCutsTheRightEndAndKeepsItAfterWidening)
{
    ZynElidedLabel label;
    EXPECT_EQ(label.elideMode(), Qt::ElideRight);
    const QFontMetrics metrics(label.font());
    QString text;
    while (metrics.horizontalAdvance(text) < 180)
        text += QStringLiteral("abcdefghij ");
    label.setText(text);
    label.resize(100, metrics.height() + 4);
    zyntest::grabImage(&label);

    const QString shown = label.text();
    EXPECT_NE(shown, text);
    EXPECT_TRUE(shown.endsWith(QChar(0x2026))) << shown.toStdString();
    EXPECT_TRUE(text.startsWith(shown.left(shown.size() - 1)));
    EXPECT_LE(metrics.horizontalAdvance(shown), 100);

    label.resize(600, label.height());
    zyntest::grabImage(&label);
    EXPECT_EQ(label.text(), shown) << "widening does not bring the full text back";

    label.setText(text);
    zyntest::grabImage(&label);
    EXPECT_EQ(label.text(), text);
}

TEST_F(Labels, ElidedLabelHonoursTheElideMode)
{
    ZynElidedLabel label(QStringLiteral("0123456789abcdefghijklmnopqrstuvwxyz0123456789"));
    label.setElideMode(Qt::ElideLeft);
    label.resize(80, 30);
    zyntest::grabImage(&label);
    EXPECT_TRUE(label.text().startsWith(QChar(0x2026)));
    EXPECT_TRUE(label.text().endsWith(QStringLiteral("789")));

    ZynElidedLabel none(QStringLiteral("0123456789abcdefghijklmnopqrstuvwxyz0123456789"));
    none.setElideMode(Qt::ElideNone);
    none.resize(80, 30);
    zyntest::grabImage(&none);
    EXPECT_EQ(none.text(), QStringLiteral("0123456789abcdefghijklmnopqrstuvwxyz0123456789"));
}

} // namespace
