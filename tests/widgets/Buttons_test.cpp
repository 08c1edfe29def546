// The skinned buttons: focus frames, command-id signals, cursors, sizes and the state looks of the
// two label buttons.

#include "WidgetTestSupport.h"

#include "widgets/TextIconButton.h"
#include "widgets/ZynButton.h"
#include "widgets/ZynCheckBox.h"
#include "widgets/ZynRadioButton.h"
#include "widgets/ZynStyle.h"
#include "widgets/ZynToolButton.h"

#include <QApplication>
#include <QCheckBox>
#include <QFocusEvent>
#include <QFontMetrics>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>

#include <gtest/gtest.h>

namespace {

// Drives real button widgets with synthetic events and checks what can be observed from outside:
// rendered pixels, style sheet text, cursor shape, geometry and emitted signals. The fixture
// installs ZynStyle on the application once, before its first test, so each test can build its
// widgets as locals. In the tests of the label buttons' looks, a colour in the current style sheet
// stands for the state. Those tests depend on the order of events, since each expectation starts
// from the look the previous event left.
class Buttons : public ::testing::Test
{
protected:
    // The application style as start-up installs it, without the sheet.
    static void SetUpTestSuite() { zyntest::app().setStyle(new ZynStyle); }
};

// Renders a widget once without and once with keyboard focus.
std::pair<QImage, QImage> withAndWithoutFocus(QWidget* w)
{
    // QImage comparison takes dimensions into account as well as pixels, so both grabs are made at
    // this one size.
    w->resize(120, 32);
    w->show();
    // A widget reports focus only while its window is active; otherwise setFocus() is merely
    // remembered and the focus check below fails.
    QApplication::setActiveWindow(w);
    // Activating a window can hand focus to a widget in it, so focus is dropped before the first
    // image.
    w->clearFocus();
    zyntest::settle(2);
    const QImage unfocused = zyntest::grabImage(w);
    // The Tab reason marks the window as keyboard-navigated, which styles may require before they
    // draw a focus frame.
    w->setFocus(Qt::TabFocusReason);
    zyntest::settle(2);
    // Without this check, a button that never received focus would give two equal images and pass
    // for the wrong reason.
    EXPECT_TRUE(w->hasFocus());
    return {unfocused, zyntest::grabImage(w)};
}

TEST_F(Buttons, NoFocusFrameOnButtonsCheckBoxesAndRadioButtons)
{
    // The plain toolkit widgets do draw one under this style, so the comparison means something.
    QPushButton plain("Apply");
    auto [p0, p1] = withAndWithoutFocus(&plain);
    EXPECT_NE(p0, p1);

    ZynPushButton push("Apply");
    auto [a0, a1] = withAndWithoutFocus(&push);
    EXPECT_EQ(a0, a1);

    ZynCheckBox check("Save");
    auto [c0, c1] = withAndWithoutFocus(&check);
    EXPECT_EQ(c0, c1);

    ZynRadioButton radio("One");
    auto [r0, r1] = withAndWithoutFocus(&radio);
    EXPECT_EQ(r0, r1);
}

TEST_F(Buttons, LinkButtonIsSelectedBeforeItAnnouncesItself)
{
    LinkButton button("Open", "cmd.open");
    EXPECT_EQ(button.commandId(), "cmd.open");
    EXPECT_FALSE(button.isSelected());
    bool seenSelected = false;
    LinkButton* seenButton = nullptr;
    // The selection is sampled inside the handler, because reading it after click() would not show
    // whether it was set before or after the signal.
    QObject::connect(&button, &LinkButton::sig_CMDIDSel, [&](LinkButton* b) {
        seenButton = b;
        seenSelected = b->isSelected();
    });
    button.click();
    EXPECT_EQ(seenButton, &button);
    EXPECT_TRUE(seenSelected);
}

TEST_F(Buttons, CommandIdButtonsEmitTheirId)
{
    BoardButton board("Board", "cmd.board");
    ZynLinkButton link("Link", "cmd.link");
    QStringList boardIds;
    QStringList linkIds;
    QObject::connect(&board, &BoardButton::sig_CMDIDSel, [&](const QString& id) { boardIds << id; });
    QObject::connect(&link, &ZynLinkButton::sig_CMDIDSel, [&](const QString& id) { linkIds << id; });
    board.click();
    // The id changes after the connection is made, so the signal has to carry the id held at the
    // moment of the click.
    link.setCommandId("cmd.other");
    link.click();
    // Comparing whole lists also catches an id that is emitted twice.
    EXPECT_EQ(boardIds, QStringList{"cmd.board"});
    EXPECT_EQ(linkIds, QStringList{"cmd.other"});
}

TEST_F(Buttons, HandCursorOverLinkLikeButtons)
{
    KeyboardButton key("A");
    LinkButton link("cmd");
    ZynLinkButton zlink("Link", "cmd");
    BoardButton board("cmd");
    for (QWidget* w : std::initializer_list<QWidget*>{&key, &link, &zlink, &board}) {
        // Names the class in a failure message, since all four buttons share the same checks.
        SCOPED_TRACE(w->metaObject()->className());
        zyntest::sendEnter(w);
        EXPECT_EQ(w->cursor().shape(), Qt::PointingHandCursor);
        zyntest::sendLeave(w);
        EXPECT_EQ(w->cursor().shape(), Qt::ArrowCursor);
    }
    // Focus out brings the arrow back on the link-like buttons too.
    zyntest::sendEnter(&link);
    // The loop left the arrow on this button, so the enter event before this line restores the
    // hand; otherwise the check would pass without any reaction to losing focus. The event is sent
    // directly, so the button need not be shown or focused.
    QFocusEvent out(QEvent::FocusOut);
    QApplication::sendEvent(&link, &out);
    EXPECT_EQ(link.cursor().shape(), Qt::ArrowCursor);
}

TEST_F(Buttons, BoardButtonSwitchesItsStyleSheets)
{
    BoardButton board("cmd");
    board.setHoverStyleSheet("BoardButton { background: red; }");
    // The pointer is not over the button, so the hover sheet is only stored; the normal sheet set
    // next applies at once.
    EXPECT_TRUE(board.styleSheet().isEmpty());
    board.setNormalStyleSheet("BoardButton { background: blue; }");
    EXPECT_EQ(board.styleSheet(), "BoardButton { background: blue; }");
    zyntest::sendEnter(&board);
    EXPECT_EQ(board.styleSheet(), "BoardButton { background: red; }");
    zyntest::sendLeave(&board);
    EXPECT_EQ(board.styleSheet(), "BoardButton { background: blue; }");
}

TEST_F(Buttons, ZynLinkButtonHasTheSizeOfItsText)
{
    ZynLinkButton link("Short", "cmd");
    const QFontMetrics metrics(link.font());
    EXPECT_EQ(link.size(), QSize(metrics.horizontalAdvance("Short"), metrics.height()));
    link.setText("A much longer link text");
    EXPECT_EQ(link.size(), QSize(metrics.horizontalAdvance("A much longer link text"), metrics.height()));
    // A call through the base class pointer reaches the override.
    ZynLinkButton* asBase = &link;
    asBase->setText("x");
    // The new text is shorter than the last one, so the width has to shrink as well as grow.
    EXPECT_EQ(link.width(), metrics.horizontalAdvance("x"));
}

TEST_F(Buttons, IconButtonCentresItsIcon)
{
    IconButton button(":/skin/info.png");
    EXPECT_EQ(button.iconPath(), ":/skin/info.png");
    // Stops the test on a null label, which the next lines dereference.
    ASSERT_TRUE(button.iconLabel());
    EXPECT_EQ(button.iconLabel()->size(), QSize(18, 18));
    EXPECT_EQ(button.iconLabel()->styleSheet(), "QLabel { border-image: url(:/skin/info.png); }");
    EXPECT_TRUE(button.styleSheet().contains("IconButton:hover"));
    button.resize(40, 30);
    button.show();
    // The 18 pixel icon is centred in 40 by 30: (40 - 18) / 2 = 11 and (30 - 18) / 2 = 6.
    EXPECT_EQ(button.iconLabel()->pos(), QPoint(11, 6));
}

TEST_F(Buttons, ZynToolButtonShowsTextBesideA22PixelIcon)
{
    ZynToolButton button("Tools");
    EXPECT_EQ(button.text(), "Tools");
    EXPECT_EQ(button.iconSize(), QSize(22, 22));
    EXPECT_EQ(button.toolButtonStyle(), Qt::ToolButtonTextBesideIcon);
}

// The looks of TextBesideIconButton by event.
TEST_F(Buttons, TextBesideIconButtonLooksFollowTheMouse)
{
    TextBesideIconButton button(":/skin/about.png", "About");
    button.resize(160, 48);
    button.show();
    zyntest::settle(2);
    // The leave event gives a known starting look, wherever the real pointer happens to be.
    zyntest::sendLeave(&button);
    int clicks = 0;
    QObject::connect(&button, &TextBesideIconButton::clicked, [&] { ++clicks; });
    auto background = [&] { return button.styleSheet(); };
    EXPECT_TRUE(background().contains("rgb(57,62,66)"));
    EXPECT_TRUE(button.iconLabel()->styleSheet().contains("0 96 0 0"));

    zyntest::sendEnter(&button);
    EXPECT_TRUE(background().contains("rgb(106,114,119)"));
    // The second and fourth numbers shift by 32 with each state: 96 and 0 normally, 64 and 32
    // under the mouse, 32 and 64 when pressed.
    EXPECT_TRUE(button.iconLabel()->styleSheet().contains("0 64 0 32"));
    EXPECT_TRUE(button.textLabel()->styleSheet().contains("color: white"));

    zyntest::sendMouse(&button, QEvent::MouseButtonPress, QPoint(10, 10));
    EXPECT_TRUE(background().contains("rgb(66,71,74)"));
    EXPECT_TRUE(button.iconLabel()->styleSheet().contains("0 32 0 64"));

    // Released outside: nothing is emitted and the pressed look stays until the mouse leaves.
    zyntest::sendMouse(&button, QEvent::MouseButtonRelease, QPoint(500, 10));
    EXPECT_EQ(clicks, 0);
    EXPECT_TRUE(background().contains("rgb(66,71,74)"));
    zyntest::sendLeave(&button);
    EXPECT_TRUE(background().contains("rgb(57,62,66)"));

    // A release inside clicks and shows the hover look.
    zyntest::sendMouse(&button, QEvent::MouseButtonPress, QPoint(10, 10));
    // The release point differs from the press point: a click needs a release inside the button,
    // not on the same pixel. No enter event came after the last leave, so the hover look results
    // from the release itself.
    zyntest::sendMouse(&button, QEvent::MouseButtonRelease, QPoint(12, 12));
    EXPECT_EQ(clicks, 1);
    EXPECT_TRUE(background().contains("rgb(106,114,119)"));
}

TEST_F(Buttons, TextUnderIconButtonLooksAndClicks)
{
    TextUnderIconButton button(":/skin/info.png", "Info");
    EXPECT_EQ(button.iconLabel()->size(), QSize(22, 22));
    EXPECT_EQ(button.iconLabel()->styleSheet(), "QLabel { border-image: url(:/skin/info.png); }");
    int clicks = 0;
    QObject::connect(&button, &TextUnderIconButton::clicked, [&] { ++clicks; });
    zyntest::sendEnter(&button);
    EXPECT_TRUE(button.styleSheet().contains("rgb(106,114,119)"));
    zyntest::sendMouse(&button, QEvent::MouseButtonPress, QPoint(2, 2));
    EXPECT_TRUE(button.styleSheet().contains("rgb(43,44,49)"));
    EXPECT_TRUE(button.textLabel()->styleSheet().contains("color: white"));
    // The right button does not click.
    zyntest::sendMouse(&button, QEvent::MouseButtonRelease, QPoint(2, 2), Qt::RightButton);
    EXPECT_EQ(clicks, 0);
    // No second press is sent, so the first one must still be pending after the right button's
    // release.
    zyntest::sendMouse(&button, QEvent::MouseButtonRelease, QPoint(2, 2));
    EXPECT_EQ(clicks, 1);
}

// Placement of icon and text, and a disabled look that settles instead of repainting forever.
class PaintCounter : public QObject
{
public:
    int paints = 0;
    // Counts paint events before the button handles them. Returning false passes every event on;
    // returning true would swallow the paints being measured.
    bool eventFilter(QObject*, QEvent* e) override
    {
        if (e->type() == QEvent::Paint)
            ++paints;
        return false;
    }
};

// Checks one button class against the colour its disabled sheet must contain. Setting a sheet
// schedules a repaint, so a button that set it anew on every paint would never come to rest.
template <typename Button>
void expectDisabledLookSettles(const char* disabledColour)
{
    Button button(":/skin/about.png", "Disabled");
    PaintCounter counter;
    button.installEventFilter(&counter);
    button.resize(160, 60);
    // Disabled before it is shown, so the first paint already happens in that state.
    button.setEnabled(false);
    button.show();
    zyntest::settle(10);
    EXPECT_TRUE(button.styleSheet().contains(disabledColour));
    // Baseline for the second wait, which must add no paints. The limit of five below also catches
    // a button that comes to rest only after many repaints.
    const int settled = counter.paints;
    zyntest::settle(10);
    EXPECT_EQ(counter.paints, settled) << "no repaint without a change";
    EXPECT_LT(settled, 6);

    // Enabled again, the disabled look stays until an event sets another one.
    button.setEnabled(true);
    zyntest::settle(3);
    EXPECT_TRUE(button.styleSheet().contains(disabledColour));
    zyntest::sendLeave(&button);
    EXPECT_FALSE(button.styleSheet().contains(disabledColour));
}

TEST_F(Buttons, DisabledLookSettles)
{
    expectDisabledLookSettles<TextBesideIconButton>("rgb(28,29,30)");
    expectDisabledLookSettles<TextUnderIconButton>("rgb(68,72,76)");
}

TEST_F(Buttons, LabelButtonsPlaceIconAndText)
{
    TextBesideIconButton beside(":/skin/about.png", "Text");
    beside.resize(200, 50);
    beside.show();
    // The image itself is not needed; the positions are read after the button has been rendered at
    // its new size.
    zyntest::grabImage(&beside);
    const QFontMetrics bm(beside.textLabel()->font());
    const int tw = bm.horizontalAdvance("Text");
    // Icon, 14 pixel gap and text are centred as one row. With a text 30 pixels wide, the icon
    // starts at (200 - 32 - 30 - 14) / 2 = 62 and the text at 62 + 32 + 14 = 108, leaving 62 on
    // the right.
    EXPECT_EQ(beside.iconLabel()->pos(), QPoint((200 - 32 - tw - 14) / 2, (50 - 32) / 2));
    EXPECT_EQ(beside.textLabel()->pos(), QPoint((200 - 32 - tw - 14) / 2 + 32 + 14, (50 - bm.height()) / 2));

    TextUnderIconButton under(":/skin/info.png", "Text");
    under.resize(100, 80);
    under.show();
    zyntest::grabImage(&under);
    const QFontMetrics um(under.textLabel()->font());
    // Here the icon, a 6 pixel gap and the text are centred as a column. With a font height of 16,
    // top is (80 - 22 - 16 - 6) / 2 = 18 and the text starts at 18 + 22 + 6 = 46; each is also
    // centred horizontally by its own width.
    const int top = (80 - 22 - um.height() - 6) / 2;
    EXPECT_EQ(under.iconLabel()->pos(), QPoint((100 - 22) / 2, top));
    EXPECT_EQ(under.textLabel()->pos(), QPoint((100 - um.horizontalAdvance("Text")) / 2, top + 22 + 6));
}

} // namespace
