/*
 * Checks the widget helpers: tool button and table set-up, the modal text prompt, the IPv4 readers
 * and the search for a wrapped font size. The cases that build widgets or measure fonts call
 * helpersApp() first, because Qt needs an application object for both; the IPv4 rows do without.
 * The IPv4 and wrapping cases are driven by tables, where a new row becomes a new test through
 * INSTANTIATE_TEST_SUITE_P.
 */
#include "widgets/WidgetHelpers.h"

#include "../support/NamedRows.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QFont>
#include <QFontMetrics>
#include <QHeaderView>
#include <QHostAddress>
#include <QInputDialog>
#include <QLineEdit>
#include <QTableView>
#include <QTimer>
#include <QToolButton>

#include <cstdlib>

namespace {

QApplication& helpersApp()
{
    // QApplication keeps a reference to argc and uses argv for its whole life, so both are static
    // like the application itself.
    static int argc = 1;
    static char name[] = "widgets_WidgetHelpers_test";
    static char* argv[] = {name, nullptr};
    // This must come before the constructor, which picks the platform. The last argument 0 keeps a
    // value already set in the environment, so a run can choose another platform.
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    static QApplication application(argc, argv);
    return application;
}

TEST(WidgetHelpers, ToolButton)
{
    helpersApp();
    QToolButton natural, expanding;
    zyn::setupToolButton(&natural, "btnA", "A", true);
    zyn::setupToolButton(&expanding, "btnB", "B", false);
    EXPECT_EQ(natural.objectName(), QStringLiteral("btnA"));
    EXPECT_EQ(natural.text(), QStringLiteral("A"));
    EXPECT_TRUE(natural.isCheckable());
    EXPECT_EQ(natural.sizePolicy().horizontalPolicy(), QSizePolicy::Preferred);
    EXPECT_EQ(natural.sizePolicy().verticalPolicy(), QSizePolicy::Preferred);
    EXPECT_EQ(expanding.sizePolicy().horizontalPolicy(), QSizePolicy::Expanding);
    EXPECT_EQ(expanding.sizePolicy().verticalPolicy(), QSizePolicy::Expanding);
    EXPECT_EQ(expanding.minimumWidth(), 50);
    // A null button must be accepted and ignored; reaching the end of the case is the check.
    zyn::setupToolButton(nullptr, "x", "x", true); // no crash
}

TEST(WidgetHelpers, TableView)
{
    helpersApp();
    // Only the edit triggers may depend on the editable flag; the other expectations hold for both
    // values.
    for (bool editable : {false, true}) {
        QTableView view;
        zyn::setupTableView(&view, 28, false, editable, true);
        EXPECT_TRUE(view.property("model").toBool());
        EXPECT_FALSE(view.wordWrap());
        EXPECT_EQ(view.textElideMode(), Qt::ElideNone);
        EXPECT_FALSE(view.alternatingRowColors());
        EXPECT_TRUE(view.verticalHeader()->isHidden());
        EXPECT_FALSE(view.horizontalHeader()->highlightSections());
        EXPECT_TRUE(view.horizontalHeader()->stretchLastSection());
        EXPECT_EQ(view.horizontalHeader()->minimumSectionSize(), 0);
        EXPECT_EQ(view.horizontalHeader()->minimumHeight(), 28);
        EXPECT_EQ(view.horizontalHeader()->maximumHeight(), 28);
        EXPECT_FALSE(view.horizontalHeader()->sectionsClickable());
        EXPECT_EQ(view.verticalHeader()->defaultSectionSize(), 28);
        EXPECT_EQ(view.selectionBehavior(), QAbstractItemView::SelectRows);
        EXPECT_EQ(view.selectionMode(), QAbstractItemView::SingleSelection);
        // The cast gives both branches of the conditional the same flags type; a bare
        // NoEditTriggers is a plain enum value.
        EXPECT_EQ(view.editTriggers(),
                  editable ? (QAbstractItemView::CurrentChanged | QAbstractItemView::DoubleClicked)
                           : QAbstractItemView::EditTriggers(QAbstractItemView::NoEditTriggers));
    }
    // The second view flips the third and the last argument, and the vertical header and the
    // stretching of the last section flip with them.
    QTableView shown;
    zyn::setupTableView(&shown, 30, true, false, false);
    EXPECT_FALSE(shown.verticalHeader()->isHidden());
    EXPECT_FALSE(shown.horizontalHeader()->stretchLastSection());
}

TEST(WidgetHelpers, AskTextReturnsTheTextWhicheverButtonCloses)
{
    helpersApp();
    for (bool accept : {true, false}) {
        QSize size;
        QString title;
        // askText blocks in the dialog's own event loop, so the timer is queued first and fires
        // inside that loop. The captured locals are still alive then, because askText has not
        // returned.
        QTimer::singleShot(0, [&] {
            auto* dialog = qobject_cast<QInputDialog*>(QApplication::activeModalWidget());
            // A failed ASSERT here leaves only the lambda, not the test case.
            ASSERT_NE(dialog, nullptr);
            size = dialog->size();
            title = dialog->windowTitle();
            dialog->setTextValue("typed 1");
            accept ? dialog->accept() : dialog->reject();
        });
        // The typed text comes back after reject() as well, so a caller cannot tell from the
        // result that the prompt was cancelled.
        EXPECT_EQ(zyn::askText("Title", "Label"), QStringLiteral("typed 1"));
        EXPECT_EQ(size, QSize(400, 300));
        EXPECT_EQ(title, QStringLiteral("Title"));
    }
}

// A text, and the address it reads as (null: none). The UTF-8 and UTF-16 readings and the
// address editors' QHostAddress agree on every row.
struct Ipv4Row
{
    const char* name;
    const char* text;
    std::optional<quint32> address;
};
// GoogleTest finds this overload by the row's type and prints the name in failure messages instead
// of the raw bytes of the struct.
void PrintTo(const Ipv4Row& row, std::ostream* os)
{
    *os << row.name;
}

const Ipv4Row kIpv4Rows[] = {
    {"four parts", "192.168.1.20", 0xC0A80114},
    {"zeros", "0.0.0.0", 0},
    {"leading zeros read as decimal", "010.001.000.001", 0x0A010001},
    {"top values", "255.255.255.255", 0xFFFFFFFF},
    {"a part above 255", "10.0.0.256", std::nullopt},
    {"a long run of digits", "10.0.0.99999999999999999999", std::nullopt},
    {"three parts", "10.0.1", std::nullopt},
    {"five parts", "10.0.0.1.2", std::nullopt},
    {"a trailing dot", "10.0.0.1.", std::nullopt},
    {"a leading dot", ".10.0.0.1", std::nullopt},
    {"an empty part", "10..0.1", std::nullopt},
    {"empty", "", std::nullopt},
    {"a blank", "10.0.0. 1", std::nullopt},
    {"a sign", "10.0.0.+1", std::nullopt},
    {"a letter", "10.0.0.1a", std::nullopt},
    {"a digit outside ASCII", "10.0.0.\xd9\xa1", std::nullopt},
};

class Ipv4Table : public ::testing::TestWithParam<Ipv4Row>
{};

TEST_P(Ipv4Table, ReadsAsTheAddressEditorsDo)
{
    const Ipv4Row& row = GetParam();
    const QString text = QString::fromUtf8(row.text);
    EXPECT_EQ(zyn::ipv4FromDecimal(std::string_view(row.text)), row.address);
    EXPECT_EQ(zyn::ipv4FromDecimal(QStringView(text)), row.address);
    const QHostAddress address = zyn::ipv4FromDecimalText(text);
    EXPECT_EQ(address.isNull(), !row.address);
    if (row.address) {
        EXPECT_EQ(address.toIPv4Address(), *row.address);
    }
}

INSTANTIATE_TEST_SUITE_P(Rows, Ipv4Table, ::testing::ValuesIn(kIpv4Rows), zyn::test::RowName());

// ---- a text broken between words in a smaller font ----

struct WrapRow
{
    const char* name;
    const char* text;
    QSize area;
    int minimumPixels;
    // A positive value is the exact size expected. A negative one accepts whatever size passes the
    // measurements in the test, since the size at which that text fits depends on the font in use.
    int expectedPixels; // 0: nothing fits
};

void PrintTo(const WrapRow& row, std::ostream* os)
{
    *os << row.name;
}

// The last row leaves 8 pixels of height while the smallest size allowed is 10, so no size can
// succeed.
const WrapRow kWrapRows[] = {
    // The time-zone page's daylight box: 120 x 30 less its indicator.
    {"daylight box text takes two lines", "Use daylight saving time", QSize(100, 30), 10, -1},
    {"a short text keeps its size", "Use DST", QSize(100, 30), 10, 15},
    {"a word wider than the area fits nowhere", "Daylightsavingtimeautomatic", QSize(60, 30), 10, 0},
    {"too low for any size", "Use daylight saving time", QSize(100, 8), 10, 0},
};

class WrapTable : public ::testing::TestWithParam<WrapRow>
{};

TEST_P(WrapTable, FindsTheLargestSizeThatFits)
{
    helpersApp();
    const WrapRow& row = GetParam();
    QFont font;
    // 15 is the size the search starts from and its upper limit: "Use DST" must come back at 15.
    font.setPixelSize(15);
    const QRect area(QPoint(0, 0), row.area);
    const std::optional<QFont> fitted =
        zyn::wrappedFitFont(font, QString::fromLatin1(row.text), area, row.minimumPixels);
    if (row.expectedPixels == 0) {
        EXPECT_FALSE(fitted.has_value());
        return;
    }
    ASSERT_TRUE(fitted.has_value());
    if (row.expectedPixels > 0) {
        EXPECT_EQ(fitted->pixelSize(), row.expectedPixels);
    }
    // Wrapping breaks only between words, so a long word can make the rectangle wider than the
    // area. That is why the width is checked as well as the height.
    const QRect needed =
        QFontMetrics(*fitted).boundingRect(area, Qt::TextWordWrap, QString::fromLatin1(row.text));
    EXPECT_LE(needed.width(), area.width());
    EXPECT_LE(needed.height(), area.height());
    QFont larger = *fitted;
    larger.setPixelSize(fitted->pixelSize() + 1);
    // The result must be the largest size, not just one that fits: if 13 is returned, 14 has to
    // overflow in width or height. A result of 15 has nothing larger to try and skips this.
    if (larger.pixelSize() <= 15) {
        const QRect tooBig =
            QFontMetrics(larger).boundingRect(area, Qt::TextWordWrap, QString::fromLatin1(row.text));
        EXPECT_TRUE(tooBig.width() > area.width() || tooBig.height() > area.height())
            << "one pixel larger fits too";
    }
}

INSTANTIATE_TEST_SUITE_P(Rows, WrapTable, ::testing::ValuesIn(kWrapRows), zyn::test::RowName());

} // namespace
