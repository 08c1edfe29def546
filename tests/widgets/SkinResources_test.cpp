// The built-in skin: every image at its size and frame layout, every image the sheet names present
// (logo_title.png excepted), and a sheet that the toolkit takes without a warning.

#include "WidgetTestSupport.h"

#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QFile>
#include <QHeaderView>
#include <QImage>
#include <QImageReader>
#include <QLabel>
#include <QMenu>
#include <QMovie>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollBar>
#include <QSet>
#include <QTabWidget>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "widgets/PasswordLineEdit.h"
#include "widgets/ZynCheckBox.h"
#include "widgets/ZynLabel.h"
#include "widgets/ZynLineEdit.h"

#include <gtest/gtest.h>

namespace {

// The expected properties of one image. The same rows serve the size check, the animation check
// and the lookup of names used by the sheet, so one entry feeds three tests.
struct SkinImage
{
    const char* name;
    int width;
    int height;
    int frames; // number of animation frames; 0 for a still image
};

// Resource paths are case-sensitive, so the spelling must match the stored name exactly. Only the
// two GIF files have a frame count; a PNG that holds several button states side by side is still a
// still image. A new row also needs the count in the size test raised.
const SkinImage kImages[] = {
    {"min.png", 136, 40, 0},
    {"max.png", 136, 40, 0},
    {"normal.png", 136, 40, 0},
    {"close.png", 136, 40, 0},
    {"help.png", 136, 40, 0},
    {"divide_open.png", 88, 22, 0},
    {"divide_close.png", 88, 22, 0},
    {"combox_arrow_down.png", 84, 21, 0},
    {"menu_indicator.png", 96, 33, 0},
    {"eye_close.png", 80, 20, 0},
    {"eye_open.png", 80, 20, 0},
    {"expand.png", 33, 8, 0},
    {"collapse.png", 33, 8, 0},
    {"logo.png", 128, 128, 0},
    {"info.png", 30, 30, 0},
    {"caution.png", 16, 16, 0},
    {"wait.gif", 56, 56, 12},
    {"Information.png", 47, 47, 0},
    {"Warning.png", 47, 47, 0},
    {"Error.png", 47, 47, 0},
    {"Question.png", 120, 120, 0},
    {"success.png", 20, 20, 0},
    {"fail.png", 20, 20, 0},
    {"update.png", 20, 20, 0},
    {"tree_selected_l.png", 10, 34, 0},
    {"tree_selected_m.png", 10, 34, 0},
    {"tree_selected_r.png", 10, 34, 0},
    {"tree_hover_l.png", 10, 34, 0},
    {"tree_hover_m.png", 10, 34, 0},
    {"tree_hover_r.png", 10, 34, 0},
    {"left_top.png", 7, 7, 0},
    {"top_mid.png", 2, 7, 0},
    {"right_top.png", 7, 7, 0},
    {"left_mid.png", 7, 2, 0},
    {"right_mid.png", 7, 2, 0},
    {"left_bottom.png", 3, 3, 0},
    {"bottom_mid.png", 2, 8, 0},
    {"right_bottom.png", 3, 3, 0},
    {"ckb_checked.png", 52, 13, 0},
    {"ckb_unchecked.png", 52, 13, 0},
    {"menu_check.png", 44, 20, 0},
    {"up_arrow.png", 12, 15, 0},
    {"down_arrow.png", 12, 15, 0},
    {"scrollbar_up_arrow.png", 54, 18, 0},
    {"scrollbar_down_arrow.png", 54, 18, 0},
    {"scrollbar_left_arrow.png", 54, 18, 0},
    {"scrollbar_right_arrow.png", 54, 18, 0},
    {"scrollbar_h_handle_normal.png", 20, 18, 0},
    {"scrollbar_h_handle_hover.png", 20, 18, 0},
    {"scrollbar_h_handle_pressed.png", 20, 18, 0},
    {"scrollbar_v_handle_normal.png", 18, 20, 0},
    {"scrollbar_v_handle_hover.png", 18, 20, 0},
    {"scrollbar_v_handle_pressed.png", 18, 20, 0},
    {"tree_selected_!active_l.png", 10, 34, 0},
    {"tree_selected_!active_m.png", 10, 34, 0},
    {"tree_selected_!active_r.png", 10, 34, 0},
    {"combox_arrow.png", 69, 23, 0},
    {"about.png", 136, 40, 0},
    {"update.gif", 20, 20, 8},
};

// Builds the path in the same form as the sheet writes it in url(), which lets the tests compare
// the two as plain strings.
QString resourcePath(const QString& name)
{
    return QStringLiteral(":/skin/") + name;
}

class SkinResources : public ::testing::Test
{
protected:
    // Widgets can be created only once an application object exists, so it is set up before the
    // first test.
    static void SetUpTestSuite() { zyntest::app(); }
};

TEST_F(SkinResources, EveryImageHasItsSizeAndIsNotBlank)
{
    // Pins the length of the table, so that a row cannot be dropped or added unnoticed.
    EXPECT_EQ(std::size(kImages), 59u);
    for (const SkinImage& img : kImages) {
        SCOPED_TRACE(img.name);
        QImageReader reader(resourcePath(QString::fromLatin1(img.name)));
        ASSERT_TRUE(reader.canRead()) << reader.errorString().toStdString();
        // The reader can give the size before decoding; the size of the decoded image is compared
        // as well further down.
        EXPECT_EQ(reader.size(), QSize(img.width, img.height));
        const QImage first = reader.read();
        ASSERT_FALSE(first.isNull());
        EXPECT_EQ(first.size(), QSize(img.width, img.height));
        // Something is drawn: at least one pixel is not fully transparent.
        bool drawn = false;
        // The flag stands in both loop conditions, so the scan ends at the first pixel with any
        // opacity. An image without an alpha channel passes at its first pixel, because its alpha
        // reads as 255.
        for (int y = 0; y < first.height() && !drawn; ++y)
            for (int x = 0; x < first.width() && !drawn; ++x)
                drawn = qAlpha(first.pixel(x, y)) > 0;
        EXPECT_TRUE(drawn);
    }
}

TEST_F(SkinResources, AnimationsHaveTheirFrames)
{
    for (const SkinImage& img : kImages) {
        // Zero marks a still image, which has no sequence to walk through.
        if (img.frames == 0)
            continue;
        SCOPED_TRACE(img.name);
        QMovie movie(resourcePath(QString::fromLatin1(img.name)));
        ASSERT_TRUE(movie.isValid());
        EXPECT_EQ(movie.frameCount(), img.frames);
        int seen = 0;
        QImage previous;
        bool changes = false;
        // An animation that repeats could keep supplying frames, so the loop also stops by its own
        // count: for wait.gif after 12 frames, for update.gif after 8.
        while (movie.jumpToNextFrame()) {
            const QImage frame = movie.currentImage();
            EXPECT_EQ(frame.size(), QSize(img.width, img.height));
            // The first frame has nothing to be compared with. After it, one pair of neighbouring
            // frames that differ is enough, so an animation may hold a picture for several frames.
            if (!previous.isNull() && frame != previous)
                changes = true;
            previous = frame;
            if (++seen >= img.frames)
                break;
        }
        EXPECT_TRUE(changes) << "the frames of an animation differ";
    }
}

TEST_F(SkinResources, EveryImageTheSheetNamesResolvesExceptTheTitleLogo)
{
    const QString sheet = zyntest::builtInSheet();
    ASSERT_FALSE(sheet.isEmpty());

    QSet<QString> known;
    for (const SkinImage& img : kImages)
        known.insert(resourcePath(QString::fromLatin1(img.name)));

    // The group takes everything up to a quote or the closing bracket, so quoted and bare paths
    // both match. For a bare path it also takes spaces before the bracket, which trimmed() removes
    // below.
    const QRegularExpression url(QStringLiteral("url\\(\\s*\"?([^\")]+)\"?\\s*\\)"));
    QSet<QString> referenced;
    // A set, because several rules may name the same image and each path needs checking once.
    for (auto it = url.globalMatch(sheet); it.hasNext();)
        referenced.insert(it.next().captured(1).trimmed());
    // Guards against an empty pass: if the pattern stopped matching the sheet, the loop below
    // would have nothing to check.
    ASSERT_GE(referenced.size(), 15);

    for (const QString& path : referenced) {
        SCOPED_TRACE(path.toStdString());
        if (path == QLatin1String(":/skin/logo_title.png")) {
            EXPECT_FALSE(QFile::exists(path)) << "the title logo stays absent";
            continue;
        }
        // Both checks are needed. The first fails for an image that loads but has no row in the
        // table, the second for a path whose image cannot be loaded.
        EXPECT_TRUE(known.contains(path));
        EXPECT_FALSE(QImage(path).isNull());
    }
    // The exception holds only while the sheet really names the logo; once it no longer does, this
    // fails and the special case above can go.
    EXPECT_TRUE(referenced.contains(QStringLiteral(":/skin/logo_title.png")));
}

// Border-image slices in the sheet cut whole frames: the offsets of each rule are multiples of the
// frame width of its image and leave exactly one frame.
TEST_F(SkinResources, BorderImageSlicesCutWholeFrames)
{
    const QString sheet = zyntest::builtInSheet();
    // The four numbers follow the style sheet order top, right, bottom, left, so groups 2 to 5
    // hold them in that order and group 1 holds the file name.
    const QRegularExpression rule(
        QStringLiteral("border-image:\\s*url\\(\"?:/skin/([^\")]+)\"?\\)\\s+(\\d+) (\\d+) (\\d+) (\\d+)"));
    int checked = 0;
    for (auto it = rule.globalMatch(sheet); it.hasNext();) {
        const auto m = it.next();
        SCOPED_TRACE(m.captured(0).toStdString());
        const QImage img(resourcePath(m.captured(1)));
        ASSERT_FALSE(img.isNull());
        const int right = m.captured(3).toInt();
        const int left = m.captured(5).toInt();
        EXPECT_EQ(m.captured(2).toInt(), 0);
        EXPECT_EQ(m.captured(4).toInt(), 0);
        // What the side slices leave in the middle is the frame that gets drawn. A strip 136 wide
        // with left 34 and right 68 leaves 34, and both offsets are multiples of it; with left 30
        // the rest would be 38 and the check fails.
        const int frame = img.width() - left - right;
        // Stops before the remainders below, which would divide by zero if the slices used up the
        // whole width.
        ASSERT_GT(frame, 0);
        EXPECT_EQ(left % frame, 0);
        EXPECT_EQ(right % frame, 0);
        ++checked;
    }
    // Rules written in another form are not matched and so not checked; the minimum catches a
    // pattern that has lost most of them.
    EXPECT_GE(checked, 40);
}

TEST_F(SkinResources, SheetAppliesWithoutWarnings)
{
    // The collector must exist before the skin is applied, otherwise warnings given while the
    // sheet is being parsed would be missed.
    zyntest::WarningCollector warnings;
    zyntest::applyBuiltInSkin();

    // A small form with the widgets and object names the sheet addresses, shown and painted.
    QDialog dialog;
    auto* layout = new QVBoxLayout(&dialog);
    auto* title = new QLabel("title", &dialog);
    title->setObjectName("title");
    layout->addWidget(title);
    for (const char* name : {"btnMin", "btnMax", "btnRestore", "btnClose", "btnHelp", "btnSwitchRestore"}) {
        auto* b = new QPushButton(&dialog);
        b->setObjectName(name);
        // The size of one frame when a strip 136 by 40 is split into four.
        b->setFixedSize(34, 40);
        layout->addWidget(b);
    }
    layout->addWidget(new ZynLabel("label", &dialog));
    layout->addWidget(new ZynLineEdit("edit", &dialog));
    layout->addWidget(new ZynCheckBox("check", &dialog));
    layout->addWidget(new PasswordLineEdit(&dialog));
    auto* combo = new QComboBox(&dialog);
    combo->addItems({"one", "two"});
    layout->addWidget(combo);
    auto* tree = new QTreeWidget(&dialog);
    tree->setObjectName("treeDevice");
    tree->setAlternatingRowColors(true);
    tree->setHeaderLabels({"a", "b"});
    for (int i = 0; i < 40; ++i)
        new QTreeWidgetItem(tree, QStringList{QString::number(i), "x"});
    layout->addWidget(tree);
    auto* tabs = new QTabWidget(&dialog);
    // The tab widget takes ownership of the pages, which is why they are created without a parent.
    tabs->addTab(new QWidget, "tab 1");
    tabs->addTab(new QWidget, "tab 2");
    layout->addWidget(tabs);
    auto* logo = new QLabel(&dialog);
    logo->setObjectName("logo");
    logo->setFixedSize(128, 128);
    layout->addWidget(logo);
    // The menu is separate from the dialog and is never opened, so it needs its own grab below to
    // be painted.
    QMenu menu;
    menu.addAction("item");
    menu.addSeparator();

    dialog.resize(400, 900);
    dialog.show();
    // Style rules are resolved when a widget is polished and painted, so applying the sheet alone
    // would not bring out every warning. The form is therefore shown, given time to settle and
    // painted before the messages are read.
    zyntest::settle();
    zyntest::grabImage(&dialog);
    zyntest::grabImage(&menu);

    EXPECT_TRUE(warnings.messages().isEmpty()) << warnings.messages().join('\n').toStdString();
}

} // namespace
