// Text painting of the labels: wrapping inside words, breaks after a long name's separators, a
// measured height that holds the painted lines, and elision that sticks.

#include "WidgetTestSupport.h"

#include "widgets/ZynLabel.h"

#include "../support/NamedRows.h"

#include <QApplication>
#include <QFontMetrics>
#include <QStringList>

#include <gtest/gtest.h>

#include <ostream>

namespace {

class Labels : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { zyntest::app(); }
};

using zyntest::inkedRows;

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

// The last row of an image that holds a pixel different from the background colour of its corner;
// -1 when none does.
int lastInkedRow(const QImage& img)
{
    const QRgb background = img.pixel(0, 0);
    for (int y = img.height() - 1; y >= 0; --y) {
        for (int x = 0; x < img.width(); ++x) {
            if (img.pixel(x, y) != background)
                return y;
        }
    }
    return -1;
}

// A name of 70 characters, no space, with a separator after each of its first six pieces.
QString seventyCharacterName(QChar separator)
{
    const QStringList pieces = {QStringLiteral("recording"), QStringLiteral("northgate"),
                                QStringLiteral("camerahub"), QStringLiteral("backupset"),
                                QStringLiteral("yearlyrun"), QStringLiteral("archiving"),
                                QStringLiteral("settings26")};
    return pieces.join(separator);
}

struct MeasureRow
{
    const char* name;
    QString (*text)();
};

void PrintTo(const MeasureRow& row, std::ostream* os)
{
    *os << row.name;
}

const MeasureRow kMeasureRows[] = {
    {"a 200-character word with no separator", [] { return QStringLiteral("abcdefghij").repeated(20); }},
    {"a 70-character name with its separators",
     [] { return QStringLiteral("recording_northgate-camerahub.backupset_yearlyrun-archiving.settings26"); }},
    {"a path", [] { return QStringLiteral("/home/operator/recordings/northgate/camerahub/settings.ini"); }},
    {"a message naming a folder of a long name",
     [] {
         return QStringLiteral("The folder /tmp/exports/%1 does not exist. Please choose an existing folder.")
             .arg(seventyCharacterName(QLatin1Char('_')));
     }},
    {"words", [] { return QStringLiteral("The device did not answer in time. ").repeated(3); }},
};

class LabelMeasure : public Labels, public ::testing::WithParamInterface<MeasureRow>
{};

// Mend: a word-wrapped label measured a piece wider than a line as one line (a 200-character word:
// 1 line measured, 10 painted), so a message box sized by it cut its first and last lines.
TEST_P(LabelMeasure, HeightForAWidthHoldsTheLinesItPaints)
{
    ZynLabel label(GetParam().text());
    label.setWordWrap(true);
    label.setAlignment(Qt::AlignLeft | Qt::AlignTop);
    const QFontMetrics metrics(label.font());
    const int width = metrics.averageCharWidth() * 30;
    label.resize(width, metrics.lineSpacing() * 40);
    const int inkBottom = lastInkedRow(zyntest::grabImage(&label)) + 1;
    ASSERT_GT(inkBottom, 0);
    ASSERT_LT(inkBottom, label.height()) << "the tall label holds the whole text";

    const int measured = label.heightForWidth(width);
    EXPECT_GE(measured, inkBottom) << "the painted lines fit the measured height";
    EXPECT_LT(measured, inkBottom + metrics.lineSpacing()) << "and no line more";
    // The size hint under a maximum width is as honest.
    label.setMaximumWidth(width);
    const QSize hint = label.sizeHint();
    EXPECT_LE(hint.width(), width);
    EXPECT_EQ(hint.height(), label.heightForWidth(hint.width()));
}

INSTANTIATE_TEST_SUITE_P(Rows, LabelMeasure, ::testing::ValuesIn(kMeasureRows), zyn::test::RowName());

struct NameBreakRow
{
    const char* name;
    QString (*text)();
    QString (*lines)(); // as the label must break it, at the width of its widest line
};

void PrintTo(const NameBreakRow& row, std::ostream* os)
{
    *os << row.name;
}

// The 70-character name with `separator`, one piece with its separator a line.
QString nameLines(QChar separator)
{
    return seventyCharacterName(separator).replace(separator, QString(separator) + QLatin1Char('\n'));
}

const NameBreakRow kNameBreakRows[] = {
    {"a long name breaks after its underscores", [] { return seventyCharacterName(QLatin1Char('_')); },
     [] { return nameLines(QLatin1Char('_')); }},
    {"a long name breaks after its dots", [] { return seventyCharacterName(QLatin1Char('.')); },
     [] { return nameLines(QLatin1Char('.')); }},
    {"a long name breaks after its hyphens", [] { return seventyCharacterName(QLatin1Char('-')); },
     [] { return nameLines(QLatin1Char('-')); }},
    {"a name that fits a line moves to the next whole",
     [] { return QStringLiteral("copy: camera_backup.ini"); },
     [] { return QStringLiteral("copy:\ncamera_backup.ini"); }},
};

class LabelNameBreaks : public Labels, public ::testing::WithParamInterface<NameBreakRow>
{};

// Mend: a long name of no space broke inside its words ("northg" / "ate") where it could break
// after a '_' or a '.'.
TEST_P(LabelNameBreaks, WordWrappedLabelBreaksANameWiderThanALineAfterItsSeparators)
{
    const NameBreakRow& row = GetParam();
    const QFontMetrics metrics(zyntest::app().font());
    const QStringList lines = row.lines().split(QLatin1Char('\n'));
    int width = 0;
    for (const QString& line : lines)
        width = qMax(width, metrics.horizontalAdvance(line) + 1);
    for (int i = 1; i < lines.size(); ++i) // no two lines fit on one
        ASSERT_GT(metrics.horizontalAdvance(lines[i - 1] + lines[i]), width) << lines[i].toStdString();
    ZynLabel label(row.text());
    label.setWordWrap(true);
    label.setAlignment(Qt::AlignLeft | Qt::AlignTop);
    label.resize(width, metrics.height() * 10);

    ZynLabel broken(row.lines());
    broken.setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // Wider than the label, so that it breaks nowhere but at its '\n's; the label's width of it.
    broken.resize(width * 2, label.height());
    EXPECT_EQ(zyntest::grabImage(&label), zyntest::grabImage(&broken).copy(label.rect()));
}

INSTANTIATE_TEST_SUITE_P(Rows, LabelNameBreaks, ::testing::ValuesIn(kNameBreakRows), zyn::test::RowName());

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
