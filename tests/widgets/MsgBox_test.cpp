// The message box driven for real: buttons and results, titles, sizes, a message that fits whole,
// dragging by the band, a parent deleted while the box runs, and the hook that answers the static functions.

#include "WidgetTestSupport.h"

#include "common/Translator.h"
#include "widgets/MsgBox.h"
#include "widgets/WidgetHelpers.h"

#include "../support/Eventually.h"

#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QMouseEvent>
#include <QPointer>
#include <QPushButton>
#include <QTextLayout>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <ostream>

namespace {

using zyntest::tr;

// Runs `answer` on the next modal message box once it is shown. A box that never reaches the
// answer is closed after a few seconds, so a failing test never hangs. The fallback stands down
// once the answer has the box: on a loaded machine the box may take longer than that to show, and
// the fallback must not close it under the answer (nor close a later box of the same test).
void onNextBox(std::function<void(MsgBox*)> answer)
{
    auto answered = std::make_shared<bool>(false);
    QTimer::singleShot(0, [answer, answered] {
        auto* box = qobject_cast<MsgBox*>(QApplication::activeModalWidget());
        ASSERT_NE(box, nullptr);
        *answered = true;
        zyntest::settle(2);
        answer(box);
    });
    QTimer::singleShot(5000, [answered] {
        if (*answered)
            return;
        if (QWidget* w = QApplication::activeModalWidget())
            w->close();
    });
}

QPushButton* button(MsgBox* box, const char* name)
{
    return box->findChild<QPushButton*>(QLatin1String(name));
}

class MsgBoxTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        zyntest::applyBuiltInSkin();
        zyntest::loadShippedLanguage();
    }
    void TearDown() override { MsgBox::setHook({}); }
};

struct ButtonCase
{
    const char* name;
    int buttons;
    QStringList shownLeftToRight; // the form's buttons; the close button is checked on its own
    bool close;
};

// Names the row in test listings (the default prints its bytes).
void PrintTo(const ButtonCase& c, std::ostream* os)
{
    *os << c.name;
}

class MsgBoxButtons : public MsgBoxTest, public ::testing::WithParamInterface<ButtonCase>
{};

TEST_P(MsgBoxButtons, ShowTheRightButtonsInOrderAndEachGivesItsResult)
{
    const ButtonCase& c = GetParam();
    QStringList shown;
    bool closeShown = false;
    onNextBox([&](MsgBox* box) {
        QList<QPushButton*> visible;
        for (const char* n : {"btnYes", "btnNo", "btnOk", "btnCancel"})
            if (button(box, n)->isVisible())
                visible << button(box, n);
        std::sort(visible.begin(), visible.end(), [](QPushButton* a, QPushButton* b) {
            return a->mapToGlobal(QPoint()).x() < b->mapToGlobal(QPoint()).x();
        });
        for (QPushButton* b : visible)
            shown << b->objectName();
        closeShown = button(box, "btnClose")->isVisible();
        box->close();
    });
    EXPECT_EQ(MsgBox::question("Question?", QString(), c.buttons, nullptr), 0); // closed without a button
    EXPECT_EQ(shown, c.shownLeftToRight);
    EXPECT_EQ(closeShown, c.close);

    const std::pair<const char*, int> results[] = {
        {"btnClose", 1}, {"btnOk", 2}, {"btnCancel", 4}, {"btnYes", 8}, {"btnNo", 16}};
    for (const auto& [name, result] : results) {
        if (!(c.buttons & result))
            continue;
        SCOPED_TRACE(name);
        onNextBox([name = name](MsgBox* box) { button(box, name)->click(); });
        EXPECT_EQ(MsgBox::question("Question?", QString(), c.buttons, nullptr), result);
    }
    onNextBox([](MsgBox* box) { zyntest::sendKey(box, Qt::Key_Escape); });
    EXPECT_EQ(MsgBox::question("Question?", QString(), c.buttons, nullptr), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Flags, MsgBoxButtons,
    ::testing::Values(ButtonCase{"none", 0, {}, false}, ButtonCase{"closeAndOk", 3, {"btnOk"}, true},
                      ButtonCase{"closeYesNo", 25, {"btnYes", "btnNo"}, true},
                      ButtonCase{"all", 31, {"btnYes", "btnNo", "btnOk", "btnCancel"}, true},
                      ButtonCase{"higherBitsIgnored", 32 | 2, {"btnOk"}, false}),
    [](const auto& info) { return std::string(info.param.name); });

// Records the order in which watched windows are raised.
class RaiseLog final : public QObject
{
public:
    QList<QObject*> raised;

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::ZOrderChange)
            raised << watched;
        return false;
    }
};

bool becomesActive(const QWidget* window)
{
    return zyn::test::eventually([window] { return QApplication::activeWindow() == window; },
                                 std::chrono::seconds(5), [] { QApplication::processEvents(); });
}

// A second start brings the window to the front: the boxes open over it come after it, the active
// one last, on top and active; a box left under its window would leave the tool looking hung.
TEST_F(MsgBoxTest, BringingItsWindowToTheFrontRaisesTheOpenBoxesOverIt)
{
    QWidget window;
    window.resize(400, 300);
    window.show();
    QDialog dialog(&window);
    dialog.setModal(true);
    dialog.show();
    RaiseLog log;
    window.installEventFilter(&log);
    dialog.installEventFilter(&log);
    QList<QObject*> expected;
    bool boxActive = false;
    onNextBox([&](MsgBox* box) {
        box->installEventFilter(&log);
        QApplication::setActiveWindow(&window);
        zyn::bringToFront(&window);
        expected = {&window, &dialog, box};
        boxActive = becomesActive(box);
        button(box, "btnOk")->click();
    });
    MsgBox::error(QStringLiteral("Failed"), QString(), MsgBox::Ok, &dialog);
    EXPECT_EQ(log.raised, expected);
    EXPECT_TRUE(boxActive);

    dialog.hide();
    log.raised.clear();
    zyn::bringToFront(&window);
    EXPECT_EQ(log.raised, QList<QObject*>({&window})) << "without a box the window alone";
    EXPECT_TRUE(becomesActive(&window));
}

TEST_F(MsgBoxTest, CaptionsAreTranslated)
{
    MsgBox box("t", QString(), "x", 31);
    EXPECT_EQ(button(&box, "btnOk")->text(), tr("IDCS_OK"));
    EXPECT_EQ(button(&box, "btnCancel")->text(), tr("IDCS_CANCEL"));
    EXPECT_EQ(button(&box, "btnYes")->text(), tr("IDCS_YES"));
    EXPECT_EQ(button(&box, "btnNo")->text(), tr("IDCS_NO"));
}

using StaticBox = int (*)(const QString&, const QString&, int, QWidget*);

struct TitleCase
{
    const char* name;
    StaticBox function;
    const char* defaultKey;
};

// Names the row in test listings (the default prints its bytes).
void PrintTo(const TitleCase& c, std::ostream* os)
{
    *os << c.name;
}

class MsgBoxTitles : public MsgBoxTest, public ::testing::WithParamInterface<TitleCase>
{};

TEST_P(MsgBoxTitles, EmptyTitleGivesTheDefaultOthersAreShownAsGiven)
{
    const TitleCase& c = GetParam();
    for (const QString& given : {QString(), QString("   "), QString("My title")}) {
        SCOPED_TRACE(given.toStdString());
        QString shown;
        onNextBox([&](MsgBox* box) {
            shown = box->findChild<QLabel*>("title")->text();
            box->close();
        });
        c.function("text", given, 3, nullptr);
        EXPECT_EQ(shown, given.isEmpty() ? tr(c.defaultKey) : given);
    }
    EXPECT_FALSE(tr(c.defaultKey).isEmpty());
}

INSTANTIATE_TEST_SUITE_P(Kinds, MsgBoxTitles,
                         ::testing::Values(TitleCase{"information", &MsgBox::information, "IDCS_TIPS"},
                                           TitleCase{"success", &MsgBox::success, "IDCS_TIPS"},
                                           TitleCase{"warning", &MsgBox::warning, "IDCS_WARNING"},
                                           TitleCase{"error", &MsgBox::error, "IDCS_ERROR"},
                                           TitleCase{"question", &MsgBox::question, "IDCS_TIPS"}),
                         [](const auto& info) { return std::string(info.param.name); });

QSize shownSize(StaticBox function, const QString& text)
{
    QSize size;
    onNextBox([&](MsgBox* box) {
        size = box->size();
        if (function != &MsgBox::success) { // the message fits in its label
            auto* message = box->findChild<QLabel*>("message");
            EXPECT_GE(message->height(), message->heightForWidth(message->width()));
        }
        box->close();
    });
    function(text, QString(), 3, nullptr);
    return size;
}

TEST_F(MsgBoxTest, ShortTextGivesTheBaseSizeLongTextGrowsOnlyDownwards)
{
    EXPECT_EQ(shownSize(&MsgBox::information, "Saved."), QSize(350, 160));
    EXPECT_EQ(shownSize(&MsgBox::error, "Saved."), QSize(350, 160));

    const QString fewLines = "Restoring the factory settings erases every setting of the device, its network "
                             "settings included. Do you want to go on?";
    EXPECT_EQ(shownSize(&MsgBox::warning, fewLines).width(), 350);
    const QString longText = QString("The device did not answer in time. ").repeated(12);
    const QSize tall = shownSize(&MsgBox::warning, longText);
    EXPECT_EQ(tall.width(), 350);
    EXPECT_GT(tall.height(), 200);

    const QString oneLongWord = QString("x").repeated(400);
    const QSize word = shownSize(&MsgBox::information, oneLongWord);
    EXPECT_EQ(word.width(), 350);

    EXPECT_EQ(shownSize(&MsgBox::success, longText), QSize(350, 160));
}

// The lines of a box's message as the label lays them out at its width (as it paints them).
QStringList messageLines(MsgBox& box)
{
    const auto* label = box.findChild<QLabel*>(QStringLiteral("message"));
    if (!label)
        return {};
    QTextLayout layout(QString(label->text()).replace(QLatin1Char('\n'), QChar::LineSeparator),
                       label->font());
    QTextOption option;
    option.setWrapMode(QTextOption::WordWrap);
    layout.setTextOption(option);
    layout.beginLayout();
    QStringList lines;
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(label->contentsRect().width());
        lines << layout.text().mid(line.textStart(), line.textLength()).trimmed();
    }
    layout.endLayout();
    return lines;
}

// The message that no browser could be started gives the device's address on a line of its own,
// whole even at its longest (a line broken after "http://" reads as two texts).
TEST_F(MsgBoxTest, TheNoBrowserMessageKeepsTheAddressWholeOnItsLine)
{
    const QString address = QStringLiteral("http://255.255.255.255:65535/");
    MsgBox box(QString(), QString(), tr("IDCS_BROWSER_START_FAIL").arg(QLatin1Char('\n') + address), 3);
    box.fitToMessage();
    box.show();
    zyntest::settle();
    const QStringList lines = messageLines(box);
    EXPECT_TRUE(lines.contains(address)) << lines.join(QStringLiteral(" | ")).toStdString();
    box.close();
}

// Mend: the message that a folder does not exist, naming a folder of a long name (70 characters, no
// space), was measured for fewer lines than its label paints, and the box cut its first and last
// lines at the label's edges.
TEST_F(MsgBoxTest, AMissingFolderOfALongNameShowsEveryLineOfTheMessage)
{
    const QString folder =
        QStringLiteral("/tmp/exports/NorthgateCameraRecordingsBackupOfTheWholeYearFromJanuaryToDecember2026");
    MsgBox box(QString(), QString(), tr("IDS_SAVE_FOLDER_NOT_FOUND").arg(folder), 3);
    box.fitToMessage();
    box.show();
    zyntest::settle();
    auto* message = box.findChild<QLabel*>(QStringLiteral("message"));
    ASSERT_NE(message, nullptr);
    EXPECT_TRUE(box.rect().contains(QRect(message->mapTo(&box, QPoint()), message->size())));
    const int shown = zyntest::inkedRows(zyntest::grabImage(message));
    ASSERT_GT(shown, 0);
    // The same label with room to spare paints no row more: none was cut at the edges.
    message->resize(message->width(), message->height() * 4);
    EXPECT_EQ(zyntest::inkedRows(zyntest::grabImage(message)), shown);
    box.close();
}

TEST_F(MsgBoxTest, IconsResolveToImages)
{
    for (MsgBox::Kind kind : {MsgBox::Kind::Information, MsgBox::Kind::Success, MsgBox::Kind::Warning,
                              MsgBox::Kind::Error, MsgBox::Kind::Question}) {
        const QString path = Translator::instance().findFile(MsgBox::iconFile(kind));
        EXPECT_FALSE(path.isEmpty()) << MsgBox::iconFile(kind).toStdString();
    }
    MsgBox box("t", ":/skin/Error.png", "x", 3);
    EXPECT_EQ(box.findChild<QLabel*>("icon")->styleSheet(),
              QStringLiteral("QLabel { border-image: url(\":/skin/Error.png\");}"));
    EXPECT_EQ(box.findChild<QLabel*>("icon")->size(), QSize(47, 47));
}

TEST_F(MsgBoxTest, CloseButtonSitsInTheBandAtTheRight)
{
    MsgBox box("t", QString(), "x", 3);
    box.show();
    zyntest::settle(2);
    EXPECT_EQ(button(&box, "btnClose")->geometry(), QRect(box.width() - 40, 3, 34, 40));
}

struct DragCase
{
    const char* name;
    QPoint press;
    Qt::MouseButton button;
    QPoint move;
    QPoint expectedShift;
};

// Names the row in test listings (the default prints its bytes).
void PrintTo(const DragCase& c, std::ostream* os)
{
    *os << c.name;
}

class MsgBoxDrag : public MsgBoxTest, public ::testing::WithParamInterface<DragCase>
{};

TEST_P(MsgBoxDrag, OnlyTheLeftButtonInTheBandDrags)
{
    const DragCase& c = GetParam();
    MsgBox box("t", QString(), "x", 3);
    box.move(200, 200);
    box.show();
    zyntest::settle(2);
    const QPoint start = box.pos();
    zyntest::sendMouse(&box, QEvent::MouseButtonPress, c.press, c.button, c.button);
    // Positions of the move are given relative to where the press was, in the box as it was.
    const QPoint global = start + c.move;
    QMouseEvent move(QEvent::MouseMove, QPointF(global - box.pos()), QPointF(global - box.pos()),
                     QPointF(global), Qt::NoButton, c.button, Qt::NoModifier);
    QApplication::sendEvent(&box, &move);
    zyntest::settle(1);
    EXPECT_EQ(box.pos() - start, c.expectedShift);
    zyntest::sendMouse(&box, QEvent::MouseButtonRelease, c.move, c.button, Qt::NoButton);

    // After the release, moves with the button held do nothing.
    const QPoint after = box.pos();
    zyntest::sendMouse(&box, QEvent::MouseMove, QPoint(10, 10), Qt::NoButton, Qt::LeftButton);
    EXPECT_EQ(box.pos(), after);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MsgBoxDrag,
    ::testing::Values(DragCase{"leftInBand", {100, 20}, Qt::LeftButton, {150, 30}, {50, 10}},
                      DragCase{"continuesOutsideTheBand", {100, 45}, Qt::LeftButton, {160, 300}, {60, 255}},
                      DragCase{"belowTheBand", {100, 46}, Qt::LeftButton, {150, 30}, {0, 0}},
                      DragCase{"rightButton", {100, 20}, Qt::RightButton, {150, 30}, {0, 0}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(MsgBoxTest, ParentDeletedWhileTheBoxRunsEndsTheCallCleanly)
{
    auto* parent = new QWidget;
    parent->show();
    QPointer<QWidget> watch(parent);
    QTimer::singleShot(0, [parent] { delete parent; });
    QTimer::singleShot(5000, [] {
        if (QWidget* w = QApplication::activeModalWidget())
            w->close();
    });
    EXPECT_EQ(MsgBox::information("Working...", QString(), 3, parent), 0);
    EXPECT_TRUE(watch.isNull());
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

struct HookCase
{
    const char* name;
    std::function<int(QWidget* parent)> call;
    MsgBox::Kind kind;
    const char* titleKey; // null: the title "Given"
    int buttons;
    bool parentPassed;
};

// Names the row in test listings (the default prints its bytes).
void PrintTo(const HookCase& c, std::ostream* os)
{
    *os << c.name;
}

class MsgBoxHook : public MsgBoxTest, public ::testing::WithParamInterface<HookCase>
{};

TEST_P(MsgBoxHook, AnswersEveryStaticWithoutABox)
{
    const HookCase& c = GetParam();
    QWidget parent;
    int calls = 0;
    MsgBox::setHook(
        [&](MsgBox::Kind kind, const QString& title, const QString& text, int buttons, QWidget* p) {
            ++calls;
            EXPECT_EQ(kind, c.kind);
            EXPECT_EQ(title, c.titleKey ? tr(c.titleKey) : QStringLiteral("Given"));
            EXPECT_EQ(text, QStringLiteral("text"));
            EXPECT_EQ(buttons, c.buttons);
            EXPECT_EQ(p, c.parentPassed ? &parent : nullptr);
            EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
            return 8;
        });
    EXPECT_EQ(c.call(&parent), 8);
    EXPECT_EQ(calls, 1);
}

INSTANTIATE_TEST_SUITE_P(
    Statics, MsgBoxHook,
    ::testing::Values(
        HookCase{"information", [](QWidget* p) { return MsgBox::information("text", "Given", 3, p); },
                 MsgBox::Kind::Information, nullptr, 3, true},
        HookCase{"success", [](QWidget* p) { return MsgBox::success("text", "", 2, p); },
                 MsgBox::Kind::Success, "IDCS_TIPS", 2, true},
        HookCase{"warning", [](QWidget* p) { return MsgBox::warning("text", "", 25, p); },
                 MsgBox::Kind::Warning, "IDCS_WARNING", 25, true},
        HookCase{"error", [](QWidget* p) { return MsgBox::error("text", "Given", 1, p); },
                 MsgBox::Kind::Error, nullptr, 1, true},
        HookCase{"question", [](QWidget* p) { return MsgBox::question("text", "", 31, p); },
                 MsgBox::Kind::Question, "IDCS_TIPS", 31, true},
        HookCase{"showErrorBox", [](QWidget* p) { return showErrorBox("text", p); }, MsgBox::Kind::Error,
                 "IDCS_ERROR", 3, true},
        HookCase{"showSuccessBox", [](QWidget* p) { return showSuccessBox("text", p); },
                 MsgBox::Kind::Success, "IDCS_TIPS", 3, true},
        HookCase{"showWarningBoxTwoArguments", [](QWidget* p) { return showWarningBox("text", p); },
                 MsgBox::Kind::Warning, "IDCS_WARNING", 3, true},
        HookCase{"showWarningBoxZeroMeansNoParent", [](QWidget*) { return showWarningBox("text", 0); },
                 MsgBox::Kind::Warning, "IDCS_WARNING", 3, false},
        HookCase{"showWarningBoxThreeArguments", [](QWidget* p) { return showWarningBox("text", 25, p); },
                 MsgBox::Kind::Warning, "IDCS_WARNING", 25, true},
        HookCase{"showWarningBoxNoButtons", [](QWidget* p) { return showWarningBox("text", 0, p); },
                 MsgBox::Kind::Warning, "IDCS_WARNING", 0, true}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
