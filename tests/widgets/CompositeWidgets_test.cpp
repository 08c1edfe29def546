// The composite widgets: combo popups, the slider's jump, the drop-down button, the calendar
// panel, the section switch, the slider with its value label and the wait dialog.

#include "WidgetTestSupport.h"

#include "common/Translator.h"
#include "widgets/BorderImage.h"
#include "widgets/ButtonControl.h"
#include "widgets/CWaitDlg.h"
#include "widgets/FocusMark.h"
#include "widgets/SliderWithText.h"
#include "widgets/ToolButton.h"
#include "widgets/ZynButton.h"
#include "widgets/ZynCalendarWidget.h"
#include "widgets/ZynComboBox.h"
#include "widgets/ZynDateTimeEdit.h"
#include "widgets/ZynMenu.h"
#include "widgets/ZynScrollArea.h"
#include "widgets/ZynSlider.h"
#include "widgets/ZynSpinBox.h"

#include <QApplication>
#include <QCalendarWidget>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QMovie>
#include <QPainter>
#include <QTimer>
#include <QShowEvent>

#include <gtest/gtest.h>

#include <ostream>

namespace {

// Drives real widget instances with synthetic mouse, key and hover events, then compares their
// values, geometry, style sheets and painted pixels with fixed expectations. The fixtures share
// one base, which applies the skin and language once for a suite and resets the hover after a
// test. Table-driven cases arrive through GetParam(), while small helpers turn a press or a
// painting into a value that a test can compare. Widgets are shown and settled before positions or
// pixels are read, because Qt finishes showing and layout through the event loop.
class CompositeWidgets : public ::testing::Test
{
protected:
    // Runs once for a suite, before its first widget is built, so sizes, colours and translated
    // texts come from the same skin and language in its tests. Derived fixtures inherit it, and
    // GoogleTest calls it again for their suites.
    static void SetUpTestSuite()
    {
        zyntest::applyBuiltInSkin();
        zyntest::loadShippedLanguage();
    }
    // The hover state outlives a single test, so a button left hovered would make a later test see
    // hover drawing at the start. A derived fixture that overrides this must call it too.
    void TearDown() override { zyntest::unhover(); }
};

// ---- combo boxes ----

struct PopupCase
{
    const char* name;
    int items;
    int narrower; // how much narrower than the minimum size hint the popup may be
};

// GoogleTest finds this overload by the argument's type and prints the case name in a failure
// message instead of the struct's raw bytes.
void PrintTo(const PopupCase& c, std::ostream* os)
{
    *os << c.name;
}

class ComboPopup : public CompositeWidgets, public ::testing::WithParamInterface<PopupCase>
{};

TEST_P(ComboPopup, MinimumWidthFollowsTheScrollBar)
{
    ZynComboBox combo;
    for (int i = 0; i < GetParam().items; ++i)
        combo.addItem(QStringLiteral("Network adapter %1").arg(i));
    // Ten visible rows is the limit that separates the two cases: 5 items fit without a scroll
    // bar, so the popup's minimum is the combo's minimum hint less 24, while 20 items need
    // scrolling and the full hint applies.
    EXPECT_EQ(combo.maxVisibleItems(), 10);
    combo.show();
    zyntest::settle(2);
    // This check must come before showPopup(), since opening the popup is what swaps the view.
    // Code that fetches view() earlier holds the old one.
    EXPECT_EQ(qobject_cast<ZynListView*>(combo.view()), nullptr) << "replaced only when it first opens";
    combo.showPopup();
    zyntest::settle(2);
    EXPECT_NE(qobject_cast<ZynListView*>(combo.view()), nullptr);
    EXPECT_EQ(combo.view()->minimumWidth(), combo.minimumSizeHint().width() - GetParam().narrower);
    // The minimum is only a floor: the popup may be laid out wider, so this comparison is not an
    // equality.
    EXPECT_GE(combo.view()->width(), combo.view()->minimumWidth());
    EXPECT_EQ(combo.contextMenuPolicy(), Qt::NoContextMenu);
    combo.hidePopup();
}

// The lambda makes the case name part of the test's name, so names must be unique within the list
// and hold no spaces or punctuation.
INSTANTIATE_TEST_SUITE_P(Items, ComboPopup,
                         ::testing::Values(PopupCase{"fiveFit", 5, 24}, PopupCase{"twentyScroll", 20, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(CompositeWidgets, ComboShowsNoFocusFrameAfterTab)
{
    QWidget form;
    auto* before = new QLineEdit(&form);
    // Created after the line edit, so it follows it in the tab order, and one Tab from there lands
    // on the combo.
    auto* combo = new ZynComboBox(&form);
    combo->addItems({"eth0", "eth1"});
    combo->setGeometry(0, 40, 160, 30);
    form.resize(200, 80);
    form.show();
    // Keyboard focus takes effect only in the active window; without this line setFocus() would
    // not give the line edit real focus and the Tab check below could fail.
    QApplication::setActiveWindow(&form);
    before->setFocus();
    zyntest::settle(2);
    // The reference picture is taken while the line edit has the focus, so the later comparison
    // differs in nothing but the combo's focus state.
    const QImage unfocused = zyntest::grabImage(combo);
    zyntest::sendKey(before, Qt::Key_Tab);
    zyntest::settle(2);
    ASSERT_TRUE(combo->hasFocus());
    // The keyboard's focus ring lies along its edges (FocusMark); inside them the combo draws no
    // focus frame of its own.
    const QRect inside = unfocused.rect().adjusted(zyn::FocusMark::kWidth, zyn::FocusMark::kWidth,
                                                   -zyn::FocusMark::kWidth, -zyn::FocusMark::kWidth);
    EXPECT_EQ(zyntest::grabImage(combo).copy(inside), unfocused.copy(inside));
}

TEST_F(CompositeWidgets, ClearingTheComboReportsMinusOne)
{
    ZynComboBox combo;
    combo.addItem("eth0", 1);
    combo.addItem("eth1", 2);
    combo.setCurrentIndex(1);
    QList<int> reported;
    // Connected after setCurrentIndex(1), so that change is not recorded. Comparing the whole list
    // then also proves that clear() reports once, not once for each removed item.
    QObject::connect(&combo, &QComboBox::currentIndexChanged, [&](int index) { reported << index; });
    combo.clear();
    EXPECT_EQ(reported, QList<int>{-1});
}

TEST_F(CompositeWidgets, EditComboIsEditableWithATransparentField)
{
    ZynEditComboBox combo;
    EXPECT_TRUE(combo.isEditable());
    EXPECT_EQ(combo.lineEdit()->palette().color(QPalette::Base).alpha(), 0);
}

TEST_F(CompositeWidgets, SmallWidgetsSetUpAsDescribed)
{
    ZynSpinBox spin;
    // The spin box's inner editor refuses typing, yet the arrow keys act on the spin box itself:
    // one Up takes the value from 0 to 1.
    EXPECT_TRUE(spin.findChild<QLineEdit*>()->isReadOnly());
    EXPECT_EQ(spin.contextMenuPolicy(), Qt::NoContextMenu);
    spin.setRange(0, 10);
    zyntest::sendKey(&spin, Qt::Key_Up);
    EXPECT_EQ(spin.value(), 1) << "stepping still works";

    // One object for each way of constructing the widget, the last with an invalid QDateTime,
    // because a constructor that skipped the common set-up would show up here. They have no
    // parent, so the loop deletes them.
    for (ZynDateTimeEdit* edit : {new ZynDateTimeEdit, new ZynDateTimeEdit(QDate(2026, 1, 2)),
                                  new ZynDateTimeEdit(QTime(1, 2)), new ZynDateTimeEdit(QDateTime())}) {
        EXPECT_FALSE(edit->calendarPopup());
        EXPECT_EQ(edit->contextMenuPolicy(), Qt::NoContextMenu);
        delete edit;
    }

    ButtonMenu menu;
    EXPECT_TRUE(menu.windowFlags() & Qt::FramelessWindowHint);
    EXPECT_TRUE(menu.testAttribute(Qt::WA_StyledBackground));

    BorderImage border(":/skin/logo.png");
    // The sheet is compared as text, so even the double space after the brace counts. The class
    // name as selector keeps the rule to widgets of that class.
    EXPECT_EQ(border.styleSheet(), "BorderImage {  border-image:url(:/skin/logo.png); }");
    AdaptImage adapt(":/skin/logo.png");
    // The expected sheet names only the second picture, so setImage() replaces the earlier rule
    // and does not append to it.
    adapt.setImage(":/skin/info.png");
    EXPECT_EQ(adapt.styleSheet(), "AdaptImage { background: transparent; image:url(:/skin/info.png); }");

    ZynScrollArea area;
    EXPECT_TRUE(area.widgetResizable());
    EXPECT_EQ(area.frameShape(), QFrame::NoFrame);
    EXPECT_EQ(area.palette().color(QPalette::Window), QColor(20, 25, 30));
}

// ---- slider ----

struct SliderCase
{
    const char* name;
    int x;
    Qt::MouseButton button;
    bool enabled;
    int expected; // -1: whatever a plain slider does with the same press
    int minimum = 0;
    int maximum = 100;
};

void PrintTo(const SliderCase& c, std::ostream* os)
{
    *os << c.name;
}

class SliderJump : public CompositeWidgets, public ::testing::WithParamInterface<SliderCase>
{};

// Presses a slider (0 to 100 unless the row says otherwise, 200 px wide, page step 10) at x and
// returns its value. The toolkit's
// own press handling runs after a jump, so a jump is tested where the handle lands under the press.
int pressAt(QSlider& slider, const SliderCase& c)
{
    // A new slider starts at 0, and 0 lies inside the ranges used here, so a press that changes
    // nothing returns 0.
    slider.setRange(c.minimum, c.maximum);
    slider.setPageStep(10);
    // The fixed width makes the result computable: on a 200 px slider running from 0 to 100, x =
    // 150 stands for 100 * 150 / 200 = 75.
    slider.setFixedSize(200, 24);
    slider.setEnabled(c.enabled);
    slider.show();
    zyntest::settle(1);
    zyntest::sendMouse(&slider, QEvent::MouseButtonPress, QPoint(c.x, 12), c.button);
    // A release event lists the buttons still held afterwards, hence Qt::NoButton although the
    // released button is named before it.
    zyntest::sendMouse(&slider, QEvent::MouseButtonRelease, QPoint(c.x, 12), c.button, Qt::NoButton);
    return slider.value();
}

TEST_P(SliderJump, FarClicksJumpNearOnesAreLeftToTheToolkit)
{
    const SliderCase& c = GetParam();
    ZynSlider slider(Qt::Horizontal);
    const int value = pressAt(slider, c);
    if (c.expected >= 0) {
        EXPECT_EQ(value, c.expected);
    } else {
        // The reference slider goes through the same pressAt(), so range, size and events match,
        // and the expectation follows whatever the current style does with a near click or a right
        // click.
        QSlider plain(Qt::Horizontal);
        EXPECT_EQ(value, pressAt(plain, c));
    }
}

// On the 200 px slider x = 151 gives 75.5, which must become 75. At x = 10 the target is 5, within
// one page step of the starting 0, so no jump happens. The wide rows span 4000000000, more than a
// 32-bit int holds: x = 100 gives -2000000000 + 2000000000 = 0 and x = 150 gives -2000000000 +
// 3000000000 = 1000000000.
INSTANTIATE_TEST_SUITE_P(Presses, SliderJump,
                         ::testing::Values(SliderCase{"farRightJumps", 150, Qt::LeftButton, true, 75},
                                           SliderCase{"truncatedTowardZero", 151, Qt::LeftButton, true, 75},
                                           SliderCase{"withinOnePageStep", 10, Qt::LeftButton, true, -1},
                                           SliderCase{"rightButton", 150, Qt::RightButton, true, -1},
                                           SliderCase{"disabled", 150, Qt::LeftButton, false, 0},
                                           // Mend: ranges wider than an int overflowed the arithmetic.
                                           SliderCase{"wideRangeMiddle", 100, Qt::LeftButton, true, 0,
                                                      -2000000000, 2000000000},
                                           SliderCase{"wideRangeRight", 150, Qt::LeftButton, true, 1000000000,
                                                      -2000000000, 2000000000}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(CompositeWidgets, VerticalSliderJumpsByTheHorizontalPosition)
{
    ZynSlider slider(Qt::Vertical);
    slider.setRange(0, 100);
    slider.setPageStep(10);
    // The press at x = 30 on a width of 40 gives 100 * 30 / 40 = 75. Mapping y = 52 over the
    // height of 200 would give 26, or 74 counted from the bottom, so the result tells which axis
    // was used.
    slider.setFixedSize(40, 200);
    slider.show();
    zyntest::settle(1);
    // y = 52 lies on the handle at 75, so the toolkit's own handling that follows keeps the value.
    zyntest::sendMouse(&slider, QEvent::MouseButtonPress, QPoint(30, 52), Qt::LeftButton);
    EXPECT_EQ(slider.value(), 75);
}

// ---- drop-down button ----

struct ToolButtonFixture : CompositeWidgets
{
    // Builds the button the tests below share: 140 px wide, with the menu strip taking the last 24
    // px, from x = 116. A press at 20 is thus in the left part, and presses at 130 and 135 are on
    // the strip.
    void SetUp() override
    {
        button.setText("Refresh");
        button.ownMenu()->addAction("Every 5 seconds");
        button.ownMenu()->addAction("Every 10 seconds");
        button.resize(140, 36);
        button.move(300, 200);
        button.show();
        zyntest::settle(2);
        QObject::connect(&button, &QPushButton::clicked, [this] { ++clicks; });
    }

    // Presses at x; answers with the menu that opened (null when none did) and its position.
    QMenu* pressOpening(int x, QPoint* menuPos = nullptr)
    {
        QMenu* opened = nullptr;
        // Armed before the press, because a menu that runs its own event loop keeps the press from
        // returning until it closes. The timer fires inside that loop, notes the menu and closes
        // it. It captures locals by reference, so it must have fired before this method returns.
        QTimer::singleShot(50, [&] {
            opened = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            if (opened) {
                // The position is read while the menu is still open, before close() takes it down.
                if (menuPos)
                    *menuPos = opened->pos();
                opened->close();
            }
        });
        zyntest::sendMouse(&button, QEvent::MouseButtonPress, QPoint(x, 18), Qt::LeftButton);
        zyntest::sendMouse(&button, QEvent::MouseButtonRelease, QPoint(x, 18), Qt::LeftButton, Qt::NoButton);
        zyntest::settle(12); // the timer above has run
        return opened;
    }

    ToolButton button;
    int clicks = 0;
};

TEST_F(ToolButtonFixture, LeftPartClicksAndOpensNothing)
{
    EXPECT_EQ(pressOpening(20), nullptr);
    EXPECT_EQ(clicks, 1);
}

TEST_F(ToolButtonFixture, StripOpensTheMenuJustBelowTheButton)
{
    QPoint pos;
    // x = 130 lies on the strip. The menu's corner is expected at (116, 36) inside the button,
    // which is the strip's left edge and the button's bottom.
    EXPECT_EQ(pressOpening(140 - 10, &pos), button.ownMenu());
    // Asks the button for its real screen position instead of relying on the requested (300, 200),
    // which a window manager may shift.
    const QPoint buttonTopLeft = button.mapToGlobal(QPoint(0, 0));
    EXPECT_EQ(pos, buttonTopLeft + QPoint(140 - 24, 36));
}

// Gives the test the button's menu filter.
struct FilterProbe : ToolButton
{
    using ToolButton::eventFilter;
};

TEST_F(CompositeWidgets, MenuFilterMovesTheMenuAndLetsTheShowEventThrough)
{
    FilterProbe button;
    button.resize(140, 36);
    button.move(300, 200);
    button.show();
    zyntest::settle(1);
    QShowEvent show;
    // Calls the filter directly with a hand-made show event, so no menu opens. Returning false
    // passes the event on to the menu; true would swallow it. The move is a side effect of the
    // same call, checked next.
    EXPECT_FALSE(button.eventFilter(button.ownMenu(), &show)) << "the menu's own show work must run";
    EXPECT_EQ(button.ownMenu()->pos(), button.mapToGlobal(QPoint(140 - 24, 36)));
}

TEST_F(ToolButtonFixture, DropDownOffTheStripOnlyClicksOnAgainItOpensTheSameMenu)
{
    button.setHasMenu(false);
    EXPECT_EQ(pressOpening(135), nullptr);
    EXPECT_EQ(clicks, 1);
    // Switching the drop-down off leaves the menu attached to the button; only the way a press is
    // handled changes, which is why switching it on again needs no new menu.
    EXPECT_EQ(button.menu(), button.ownMenu());
    button.setHasMenu(true);
    EXPECT_EQ(pressOpening(135), button.ownMenu());
}

TEST_F(ToolButtonFixture, ReplacedMenuOpensOnlyFromTheStrip)
{
    ZynMenu replacement;
    replacement.addAction("Off");
    button.setMenu(&replacement);
    EXPECT_EQ(pressOpening(20), nullptr);
    EXPECT_EQ(pressOpening(135), &replacement);

    // Also when set through the toolkit's own setter.
    ZynMenu second;
    second.addAction("On");
    // QPushButton::setMenu() is not virtual, so the cast bypasses ToolButton's own setter. The
    // strip rule therefore cannot depend on work done in that setter.
    static_cast<QPushButton&>(button).setMenu(&second);
    EXPECT_EQ(pressOpening(20), nullptr);
    EXPECT_EQ(pressOpening(135), &second);
}

TEST_F(ToolButtonFixture, ButtonWithoutMenuIsAPlainButton)
{
    // Passing false here means no menu is created at all, unlike setHasMenu(false), which keeps
    // the existing one. Callers must expect ownMenu() to be null for such a button.
    ToolButton plain("Apply", false);
    EXPECT_EQ(plain.menu(), nullptr);
    EXPECT_EQ(plain.ownMenu(), nullptr);
}

// The 21 x 21 frame f of the arrow strip.
QImage arrowFrame(int f)
{
    // Frames lie side by side, so frame 1 covers x from 21 to 41.
    return QImage(":/skin/combox_arrow_down.png").copy(f * 21, 0, 21, 21);
}

// The arrow's box of the button as drawn, and the frame centred in a box of the button's own
// background taken from a button without menu in the same state.
bool showsFrame(ToolButton& button, int frame)
{
    // The box has a margin around the frame: frame pixel (0, 0) is looked up at (1, 1) of the box
    // and (20, 20) at (21, 21). A change to arrowRect() must keep that offset.
    const QImage shot = zyntest::grabImage(&button).copy(button.arrowRect());
    // Only the frame's pixels that are fully opaque are compared: the edges blend with the button.
    const QImage f = arrowFrame(frame).convertToFormat(QImage::Format_ARGB32);
    int compared = 0;
    for (int y = 0; y < 21; ++y) {
        for (int x = 0; x < 21; ++x) {
            const QRgb p = f.pixel(x, y);
            if (qAlpha(p) != 255)
                continue;
            ++compared;
            // The mask drops the alpha byte, so just red, green and blue are compared.
            if ((shot.pixel(x + 1, y + 1) & 0xFFFFFF) != (p & 0xFFFFFF))
                return false;
        }
    }
    // A frame without opaque pixels would match any drawing, so it counts as not shown.
    return compared > 0;
}

TEST_F(ToolButtonFixture, PressedAndHoverArrowsShowWholeFrames)
{
    // If the two frames were equal, the hover check could not tell them apart from the normal
    // state.
    ASSERT_NE(arrowFrame(0), arrowFrame(1));
    EXPECT_TRUE(showsFrame(button, 0)) << "normal";
    // Pressed in the left part: the flag stays until the release.
    zyntest::sendMouse(&button, QEvent::MouseButtonPress, QPoint(20, 18), Qt::LeftButton);
    EXPECT_TRUE(showsFrame(button, 0)) << "pressed";
    zyntest::sendMouse(&button, QEvent::MouseButtonRelease, QPoint(20, 18), Qt::LeftButton, Qt::NoButton);
    zyntest::hover(&button);
    // Stops here when the simulated hover did not take, since the frame checks below would then
    // say nothing about hovering.
    ASSERT_TRUE(button.underMouse());
    EXPECT_TRUE(showsFrame(button, 1)) << "hover";
    EXPECT_FALSE(showsFrame(button, 0)) << "hover";
    button.setHasMenu(false);
    EXPECT_FALSE(showsFrame(button, 1)) << "no arrow with the drop-down off";
}

// ---- calendar ----

TEST_F(CompositeWidgets, CalendarRangeEndsDisableTheArrowsAndTheEndButtonsSelectThem)
{
    ZynCalendarWidget panel;
    panel.resize(400, 360);
    panel.show();
    zyntest::settle(1);
    EXPECT_EQ(panel.firstDateButton()->text(), Translator::instance().translate("IDCS_FIRST"));
    EXPECT_EQ(panel.lastDateButton()->text(), Translator::instance().translate("IDCS_LAST"));
    // The object name is matched letter by letter, so it must stay exactly as spelt here.
    EXPECT_EQ(panel.findChild<QWidget*>("righButton"), panel.nextButton());

    // January 1970 is the first page of the allowed range, so going back is blocked while going
    // forward is not. One step to February must enable the back arrow again.
    panel.calendar()->setCurrentPage(1970, 1);
    EXPECT_FALSE(panel.previousButton()->isEnabled());
    EXPECT_TRUE(panel.nextButton()->isEnabled());
    EXPECT_EQ(panel.yearLabel()->text(), "1970");
    // The expected month name comes from the system locale, as the label's does, so the test does
    // not depend on the machine's language.
    EXPECT_EQ(panel.monthLabel()->text(), QLocale::system().monthName(1, QLocale::ShortFormat));
    panel.previousButton()->click(); // disabled: nothing happens
    EXPECT_EQ(panel.calendar()->monthShown(), 1);
    panel.nextButton()->click();
    EXPECT_TRUE(panel.previousButton()->isEnabled());
    EXPECT_EQ(panel.monthLabel()->text(), QLocale::system().monthName(2, QLocale::ShortFormat));

    panel.calendar()->setCurrentPage(2100, 12);
    EXPECT_FALSE(panel.nextButton()->isEnabled());
    EXPECT_TRUE(panel.previousButton()->isEnabled());

    // The page is already December 2100, so this checks that the button selects the last day, not
    // just that it turns to the page. The first-date button then has to cross the whole range.
    panel.lastDateButton()->click();
    EXPECT_EQ(panel.selectedDate(), QDate(2100, 12, 31));
    panel.firstDateButton()->click();
    EXPECT_EQ(panel.selectedDate(), QDate(1970, 1, 1));
    EXPECT_EQ(panel.calendar()->minimumDate(), QDate(1970, 1, 1));
    EXPECT_EQ(panel.calendar()->maximumDate(), QDate(2100, 12, 31));
}

TEST_F(CompositeWidgets, CalendarPlacesItsParts)
{
    ZynCalendarWidget panel;
    panel.resize(400, 360);
    panel.show();
    zyntest::settle(1);
    // The parts line up on these numbers: the calendar ends at x = 14 + 371 = 385, as does the
    // last-date button with 285 + 100. It ends at y = 305, 10 px above the two buttons.
    EXPECT_EQ(panel.calendar()->geometry(), QRect(14, 50, 371, 255));
    EXPECT_EQ(panel.firstDateButton()->geometry(), QRect(14, 315, 100, 35));
    EXPECT_EQ(panel.lastDateButton()->geometry(), QRect(285, 315, 100, 35));
    // The arrow and the month label are placed from the calendar's width of 371, not the panel's
    // 400: x is 335 for the arrow and 185 - 60 = 125 for the label, with integer division.
    EXPECT_EQ(panel.nextButton()->geometry(), QRect(371 - 36, 6, 26, 26));
    EXPECT_EQ(panel.monthLabel()->geometry(), QRect(371 / 2 - 60, 5, 60, 30));
    // Tomorrow stands for an ordinary day, since today carries its own green text.
    const QDate tomorrow = QDate::currentDate().addDays(1);
    EXPECT_EQ(panel.calendar()->dateTextFormat(tomorrow).background().color(), QColor(26, 69, 85));
    EXPECT_EQ(panel.calendar()->dateTextFormat(QDate::currentDate()).foreground().color(), QColor(Qt::green));
}

// ---- section switch ----

QStringList visibleIndicators(ButtonControl& control)
{
    // Collects the names in index order, so comparing with a one-element list proves that the
    // other three are hidden. isVisibleTo() asks about the label's state relative to the control,
    // whether or not the control itself is on screen.
    QStringList shown;
    for (int i = 0; i < 4; ++i)
        if (control.indicatorLabel(i)->isVisibleTo(&control))
            shown << control.indicatorLabel(i)->objectName();
    return shown;
}

TEST_F(CompositeWidgets, ButtonControlIndicatorFollowsCheckAndMouse)
{
    ButtonControl control("Search settings");
    control.setCheckable(true);
    control.resize(260, 20);
    control.show();
    EXPECT_EQ(control.text(), "Search settings");
    EXPECT_EQ(visibleIndicators(control), QStringList{"indicator1"});
    zyntest::sendEnter(&control);
    EXPECT_EQ(visibleIndicators(control), QStringList{"indicator2"});
    // The mouse has entered and not left, yet the plain checked indicator is expected: a toggle
    // falls back to the picture without hover, and another enter event is needed to reach
    // indicator4. Unchecking later likewise gives indicator1.
    control.setChecked(true);
    EXPECT_EQ(visibleIndicators(control), QStringList{"indicator3"});
    zyntest::sendEnter(&control);
    EXPECT_EQ(visibleIndicators(control), QStringList{"indicator4"});
    zyntest::sendLeave(&control);
    EXPECT_EQ(visibleIndicators(control), QStringList{"indicator3"});
    control.setChecked(false);
    EXPECT_EQ(visibleIndicators(control), QStringList{"indicator1"});
}

// ---- slider with text, wait dialog ----

TEST_F(CompositeWidgets, SliderWithTextShowsTheValueAlsoWhenClamped)
{
    SliderWithText slider;
    EXPECT_EQ(slider.label()->text(), "0");
    EXPECT_EQ(slider.slider()->minimum(), 0);
    EXPECT_EQ(slider.slider()->maximum(), 99);
    EXPECT_EQ(slider.label()->minimumWidth(), 30);
    EXPECT_EQ(slider.slider()->orientation(), Qt::Horizontal);
    // The value 0 falls below the new minimum, so the slider moves to 10 and the label has to
    // follow without any setValue() call.
    slider.setRange(10, 20);
    EXPECT_EQ(slider.value(), 10);
    EXPECT_EQ(slider.label()->text(), "10");
    slider.setValue(15);
    EXPECT_EQ(slider.label()->text(), "15");
    // The label must take its text from the slider after clamping, not from the argument: 500
    // shows as 20, and -3 below shows as 10.
    slider.setValue(500);
    EXPECT_EQ(slider.value(), 20);
    EXPECT_EQ(slider.label()->text(), "20");
    slider.setValue(-3);
    EXPECT_EQ(slider.label()->text(), "10");

    SliderWithText vertical(Qt::Vertical);
    EXPECT_EQ(vertical.slider()->orientation(), Qt::Vertical);
}

TEST_F(CompositeWidgets, WaitDialogKeepsItsAnimationAt56InTheCorner)
{
    CWaitDlg wait;
    EXPECT_TRUE(wait.windowFlags() & Qt::FramelessWindowHint);
    EXPECT_EQ(wait.size(), QSize(56, 56));
    // The animation already runs after construction, before the dialog is first shown.
    EXPECT_EQ(wait.movie()->state(), QMovie::Running);
    EXPECT_EQ(wait.animationLabel()->movie(), wait.movie());
    // The sizes cover the exact fit, a larger dialog and one smaller than the animation; at 20 x
    // 20 the label keeps its 56 x 56 and is cut off rather than shrunk.
    for (const QSize size : {QSize(56, 56), QSize(300, 200), QSize(20, 20)}) {
        wait.resize(size);
        wait.show();
        zyntest::settle(1);
        EXPECT_EQ(wait.animationLabel()->geometry(), QRect(0, 0, 56, 56)) << size.width();
    } // Under the built-in sheet it is a bare animation: no theme-blue dialog frame or title band.
    // The loop ends at 20 x 20, where the pixel (28, 54) read below would lie outside the picture,
    // so the size is restored first.
    wait.resize(56, 56);
    zyntest::settle(1);
    const QImage shot = zyntest::grabImage(&wait);
    // The two samples sit where a frame or band would show: just inside the top left corner and in
    // the middle near the bottom edge.
    EXPECT_NE(shot.pixelColor(1, 1), QColor(0, 65, 192));
    EXPECT_NE(shot.pixelColor(28, 54), QColor(0, 65, 192));
}

} // namespace
