// The range dialog as a panel inside a shown window: its first look, the end address following
// the start, the checks of the confirm button in their order (answered through the message-box
// hook), the values read after acceptance, the modal run and what it keeps from the window behind.

#include "WidgetTestSupport.h"

#include "common/Translator.h"
#include "widgets/IpAddrEdit.h"
#include "widgets/ManualAddDevFrm.h"
#include "widgets/MsgBox.h"

#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QShortcut>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <ostream>

namespace {

using zyntest::tr;

// The window behind the dialog: counts the keys that reach it.
class Window final : public QWidget
{
public:
    // Public so that a test can read it. A key that a child widget leaves unused arrives here as
    // well, because Qt passes it on to the parent.
    int keys = 0;

protected:
    void keyPressEvent(QKeyEvent*) override { ++keys; }
};

// Sets the fields one by one, so that incomplete entries can be made.
void fill(IpAddrEdit* edit, const QStringList& parts)
{
    // QStringList::value gives an empty string past the end, so an empty list clears the four
    // octets and a short one clears the rest.
    for (int i = 0; i < 4; ++i)
        edit->part(i)->setText(parts.value(i));
}

// Runs `step` once the dialog's modal run has started; a run the step leaves open is ended after a
// few seconds, so a failing test never hangs.
void whileRunning(ManualAddDevFrm* dialog, std::function<void()> step)
{
    // The zero timer fires only when an event loop turns, so call this before exec(). The step is
    // captured by copy because this function has returned by then, and the dialog as context drops
    // the timer if it is destroyed first.
    QTimer::singleShot(0, dialog, [step] {
        zyntest::settle(2);
        step();
    });
    // Nothing cancels this timer after a short run, hence the check that the dialog is still
    // visible.
    QTimer::singleShot(5000, dialog, [dialog] {
        if (dialog->isVisible())
            dialog->reject();
    });
}

// Gives each test a fresh shown window with the dialog inside it, which the fixture does not show;
// a test calls show() or exec() itself. Message boxes end up in m_boxes, clicks on the button
// behind in m_behindClicks.
class RangeDialog : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        zyntest::applyBuiltInSkin();
        zyntest::loadShippedLanguage();
    }

    void SetUp() override
    {
        // The hook stands in for the real box and answers Ok at once, so a confirm click returns
        // instead of waiting for a user.
        MsgBox::setHook(
            [this](MsgBox::Kind kind, const QString&, const QString& text, int buttons, QWidget* parent) {
                m_boxes.push_back({kind, text, buttons, parent});
                return int(MsgBox::Ok);
            });
        m_window = std::make_unique<Window>();
        m_window->resize(900, 600);
        m_behind = new QPushButton("Behind", m_window.get());
        m_behind->setGeometry(10, 10, 100, 30);
        QObject::connect(m_behind, &QPushButton::clicked, [this] { ++m_behindClicks; });
        m_window->show();
        // QApplication::focusWidget() gives null unless some window is active, and several tests
        // send their keys to it.
        QApplication::setActiveWindow(m_window.get());
        m_dialog = new ManualAddDevFrm(m_window.get());
        // Centred in the window's own coordinates, as the main window places it.
        m_dialog->move((m_window->width() - m_dialog->width()) / 2,
                       (m_window->height() - m_dialog->height()) / 2);
        zyntest::settle(2);
    }

    void TearDown() override
    {
        // Deletes the dialog with its parent window. The hook goes too, since it holds a pointer
        // to this fixture, which is about to end.
        m_window.reset();
        MsgBox::setHook({});
    }

    IpAddrEdit* start() const { return m_dialog->findChild<IpAddrEdit*>("startIPAddress"); }
    IpAddrEdit* end() const { return m_dialog->findChild<IpAddrEdit*>("endIPAddress"); }
    QLineEdit* port() const { return m_dialog->findChild<QLineEdit*>("txtPort"); }
    QCheckBox* https() const { return m_dialog->findChild<QCheckBox*>("rbHTTPS"); }
    // The confirm button goes by the object name btnCancel; its text is the OK one.
    QPushButton* confirm() const { return m_dialog->findChild<QPushButton*>("btnCancel"); }
    QPushButton* close() const { return m_dialog->findChild<QPushButton*>("btnClose"); }

    // Presses and releases the left button in the middle of a widget.
    static void click(QWidget* w)
    {
        // Mouse events are used here and not QPushButton::click(), which would emit clicked even
        // with a modal dialog in front.
        const QPoint middle(w->width() / 2, w->height() / 2);
        zyntest::sendMouse(w, QEvent::MouseButtonPress, middle);
        zyntest::sendMouse(w, QEvent::MouseButtonRelease, middle);
    }

    struct Box
    {
        MsgBox::Kind kind;
        QString text;
        int buttons;
        QWidget* parent;
    };
    std::vector<Box> m_boxes;
    std::unique_ptr<Window> m_window;
    QPushButton* m_behind = nullptr;
    int m_behindClicks = 0;
    ManualAddDevFrm* m_dialog = nullptr; // owned by the window
};

TEST_F(RangeDialog, OpensAsAPanelWithItsDefaults)
{
    m_dialog->show();
    zyntest::settle(2);
    EXPECT_FALSE(m_dialog->isWindow());
    // With no window type among its flags the dialog stays a child inside the window, although a
    // QDialog is a window by default.
    EXPECT_EQ(m_dialog->windowFlags(), Qt::WindowFlags(Qt::FramelessWindowHint));
    EXPECT_EQ(m_dialog->objectName(), "ManualAddDevFrm");
    EXPECT_EQ(m_dialog->size(), QSize(442, 268));
    EXPECT_EQ(m_dialog->findChild<QLabel*>("title")->text(), tr("IDCS_DEVICE_MANUAL_SEARCH"));
    EXPECT_EQ(m_dialog->findChild<QLabel*>("labelStartIPAddress")->text(), tr("IDCS_IP_START"));
    EXPECT_EQ(m_dialog->findChild<QLabel*>("labelEndIPAddress")->text(), tr("IDCS_IP_END"));
    EXPECT_EQ(m_dialog->findChild<QLabel*>("labPort")->text(), tr("IDCS_HTTP_PORT"));
    EXPECT_EQ(confirm()->text(), tr("IDCS_OK"));
    EXPECT_EQ(close()->text(), "");
    EXPECT_EQ(port()->text(), "80");
    EXPECT_FALSE(https()->isChecked());
    EXPECT_EQ(https()->text(), "HTTPS");
    EXPECT_EQ(start()->text(), "");
    EXPECT_EQ(end()->text(), "");
    EXPECT_EQ(start()->size(), QSize(260, 30));
    EXPECT_TRUE(start()->part(0)->hasFocus()) << "the keyboard goes into the panel";
    // The getters report results, not fields: before an acceptance the port is 0 although its
    // field already shows 80.
    EXPECT_TRUE(m_dialog->startIp().isNull());
    EXPECT_EQ(m_dialog->port(), 0);
}

TEST_F(RangeDialog, TheEndFollowsTheStartWithTwoOctetsLocked)
{
    m_dialog->show();
    zyntest::settle(2);
    zyntest::typeText(start()->part(0), "192");
    // Focus is looked up anew for each piece, since it moves by itself after a third digit (192,
    // 168) and needs the dot after a shorter octet (1).
    for (const char* keys : {"168", "1", ".", "10"})
        zyntest::typeText(QApplication::focusWidget(), keys);
    EXPECT_EQ(start()->text(), "192.168.1.10");
    EXPECT_EQ(end()->text(), "192.168.0.0");
    EXPECT_TRUE(end()->part(0)->isReadOnly());
    EXPECT_TRUE(end()->part(1)->isReadOnly());
    EXPECT_FALSE(end()->part(2)->isReadOnly());
    EXPECT_FALSE(end()->part(3)->isReadOnly());

    end()->part(3)->setText("20");
    // The 20 set above is lost here: a new start gives the end its first two octets and 0.0 for
    // the rest.
    start()->part(3)->setText("11");
    EXPECT_EQ(end()->text(), "192.168.0.0") << "every change of the start resets the end's last octets";
    start()->part(1)->clear();
    EXPECT_EQ(end()->text(), "") << "an incomplete start empties the end";
}

// A click into the first octet of a filled start and a whole address typed give that address.
TEST_F(RangeDialog, AnAddressTypedOverTheFilledStartReplacesIt)
{
    m_dialog->show();
    zyntest::settle(2);
    ASSERT_TRUE(start()->setText("192.168.1.10"));
    QLineEdit* first = start()->part(0);
    QTest::mouseClick(first, Qt::LeftButton, Qt::NoModifier, QPoint(first->width() / 2, first->height() / 2));
    ASSERT_EQ(QApplication::focusWidget(), first);
    // Sent one by one so that each character goes to the octet that has the focus by then. After
    // 200 the focus has already moved, so the dot that follows must not skip the empty third
    // octet.
    for (const QChar c : QStringLiteral("10.200.30.5"))
        zyntest::typeText(QApplication::focusWidget(), QString(c));
    EXPECT_EQ(start()->text(), "10.200.30.5");
    EXPECT_EQ(end()->text(), "10.200.0.0");
}

// ---- the confirm button ----

struct ConfirmCase
{
    const char* name;
    QStringList start;
    QStringList end; // set after the start; empty keeps what the start made of it
    const char* key; // the error box's key, or null when accepted
    const char* focus; // after a fault: "start", "end" or "port" (where it was before the click)
};

void PrintTo(const ConfirmCase& c, std::ostream* os)
{
    *os << c.name;
}

class Confirm : public RangeDialog, public ::testing::WithParamInterface<ConfirmCase>
{};

TEST_P(Confirm, ChecksInOrderAndKeepsTheDialogOpenOnAFault)
{
    const ConfirmCase& c = GetParam();
    m_dialog->show();
    zyntest::settle(2);
    fill(start(), c.start);
    // The order matters: each change of the start overwrites the end, so an end filled first would
    // be lost.
    if (!c.end.isEmpty())
        fill(end(), c.end);
    const QString startText = start()->text();
    const QString endText = end()->text();
    // A known place for the focus: a check that moves it to an address can be told from one that
    // leaves it alone.
    port()->setFocus();
    confirm()->click();

    if (!c.key) {
        EXPECT_TRUE(m_boxes.empty());
        EXPECT_EQ(m_dialog->result(), int(QDialog::Accepted));
        EXPECT_FALSE(m_dialog->isVisible());
        return;
    }
    ASSERT_EQ(m_boxes.size(), 1u);
    EXPECT_EQ(m_boxes[0].kind, MsgBox::Kind::Error);
    EXPECT_EQ(m_boxes[0].text, tr(c.key));
    EXPECT_EQ(m_boxes[0].parent, nullptr);
    EXPECT_TRUE(m_dialog->isVisible());
    EXPECT_EQ(start()->text(), startText) << "the input stays";
    EXPECT_EQ(end()->text(), endText);
    EXPECT_TRUE(m_dialog->startIp().isNull());
    QWidget* focused = QApplication::focusWidget();
    // The focus sits in one of the octet fields, not in the address edit itself, so the edits are
    // matched as ancestors.
    const QString focus = start()->isAncestorOf(focused) ? "start"
                          : end()->isAncestorOf(focused) ? "end"
                          : focused == port()            ? "port"
                                                         : "elsewhere";
    EXPECT_EQ(focus, c.focus);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Confirm,
    ::testing::Values(
        ConfirmCase{"startLast255", {"192", "168", "1", "255"}, {}, "IDCS_ERROR_IP_INVALID", "start"},
        ConfirmCase{"startLastEmpty",
                    {"192", "168", "1", ""},
                    {"192", "168", "1", "9"},
                    "IDCS_ERROR_IP_INVALID",
                    "start"},
        ConfirmCase{"startEmpty", {}, {}, "IDCS_ERROR_IP_INVALID", "start"},
        ConfirmCase{"endLastEmpty",
                    {"192", "168", "1", "1"},
                    {"192", "168", "1", ""},
                    "IDCS_ERROR_IP_INVALID",
                    "end"},
        ConfirmCase{"endLast255",
                    {"192", "168", "1", "1"},
                    {"192", "168", "1", "255"},
                    "IDCS_ERROR_IP_INVALID",
                    "end"},
        ConfirmCase{"startZero", {"0", "0", "0", "0"}, {"0", "0", "1", "1"}, "IDCS_INCOMPLETE_INFO", "port"},
        ConfirmCase{"endZero", {"0", "0", "0", "1"}, {"0", "0", "0", "0"}, "IDCS_INCOMPLETE_INFO", "port"},
        ConfirmCase{"endLeftAsFollowed", {"192", "168", "1", "10"}, {}, "IDCS_IP_RANGE_ERROR", "port"},
        ConfirmCase{
            "endBelowStart", {"10", "0", "0", "9"}, {"10", "0", "0", "8"}, "IDCS_IP_RANGE_ERROR", "port"},
        ConfirmCase{"oneAddress", {"10", "0", "0", "5"}, {"10", "0", "0", "5"}, nullptr, ""},
        ConfirmCase{"leadingZeros", {"010", "001", "000", "001"}, {"010", "001", "000", "009"}, nullptr, ""},
        ConfirmCase{"endLastZero", {"192", "168", "1", "1"}, {"192", "168", "2", "0"}, nullptr, ""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(RangeDialog, AcceptedValuesAreReadable)
{
    m_dialog->show();
    fill(start(), {"010", "001", "000", "001"});
    fill(end(), {"010", "001", "002", "009"});
    https()->setChecked(true);
    confirm()->click();
    ASSERT_EQ(m_dialog->result(), int(QDialog::Accepted));
    EXPECT_EQ(m_dialog->startIp(), QHostAddress("10.1.0.1")) << "leading zeros read as decimal";
    EXPECT_EQ(m_dialog->endIp(), QHostAddress("10.1.2.9"));
    EXPECT_EQ(m_dialog->port(), 80);
    EXPECT_TRUE(m_dialog->isHttps());
}

struct PortCase
{
    const char* name;
    const char* text;
    int port;
};

void PrintTo(const PortCase& c, std::ostream* os)
{
    *os << c.name;
}

class PortField : public RangeDialog, public ::testing::WithParamInterface<PortCase>
{};

TEST_P(PortField, IsNeverChecked)
{
    const PortCase& c = GetParam();
    m_dialog->show();
    fill(start(), {"10", "0", "0", "1"});
    fill(end(), {"10", "0", "0", "2"});
    // setText does not consult a validator, so each text gets into the field as it stands. Letters
    // and an empty field are accepted and give 0, and 65536 comes back unclamped.
    port()->setText(c.text);
    confirm()->click();
    EXPECT_TRUE(m_boxes.empty());
    ASSERT_EQ(m_dialog->result(), int(QDialog::Accepted));
    EXPECT_EQ(m_dialog->port(), c.port);
}

INSTANTIATE_TEST_SUITE_P(Texts, PortField,
                         ::testing::Values(PortCase{"number", "8080", 8080}, PortCase{"letters", "abc", 0},
                                           PortCase{"empty", "", 0}, PortCase{"aboveRange", "65536", 65536}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- the modal run ----

TEST_F(RangeDialog, AnAcceptedRunGivesOne)
{
    fill(start(), {"192", "168", "1", "1"});
    fill(end(), {"192", "168", "1", "20"});
    whileRunning(m_dialog, [this] { click(confirm()); });
    EXPECT_EQ(m_dialog->exec(), 1);
    EXPECT_EQ(m_dialog->startIp(), QHostAddress("192.168.1.1"));
    EXPECT_EQ(m_dialog->endIp(), QHostAddress("192.168.1.20"));
}

TEST_F(RangeDialog, CloseAndEscapeGiveZeroAndLeaveTheResultsUnset)
{
    // The range is a valid one, so results that stay unset are due to the way the dialog was left
    // and not to a failed check.
    fill(start(), {"192", "168", "1", "1"});
    fill(end(), {"192", "168", "1", "20"});
    whileRunning(m_dialog, [this] { click(close()); });
    EXPECT_EQ(m_dialog->exec(), 0);
    // The second run reuses the dialog after the first was closed; the key goes to the focused
    // child and has to find its way up to the dialog.
    whileRunning(m_dialog, [] { zyntest::sendKey(QApplication::focusWidget(), Qt::Key_Escape); });
    EXPECT_EQ(m_dialog->exec(), 0);
    EXPECT_TRUE(m_dialog->startIp().isNull());
    EXPECT_TRUE(m_dialog->endIp().isNull());
    EXPECT_EQ(m_dialog->port(), 0);
    EXPECT_FALSE(m_dialog->isHttps());
}

// Declared early because ReturnCase takes it as an argument type while the class itself is built
// on ReturnCase.
class ReturnInAField;

struct ReturnCase
{
    const char* name;
    // A function and not a widget: the cases are made before their dialog exists, so the field is
    // looked up when the test runs.
    std::function<QWidget*(const ReturnInAField&)> field;
    Qt::KeyboardModifiers modifiers; // Qt::KeypadModifier: the keypad's Enter
};

void PrintTo(const ReturnCase& c, std::ostream* os)
{
    *os << c.name;
}

// The using lines make the protected accessors public, since the lambdas in the cases are not
// members.
class ReturnInAField : public RangeDialog, public ::testing::WithParamInterface<ReturnCase>
{
public:
    using RangeDialog::end;
    using RangeDialog::https;
    using RangeDialog::port;
    using RangeDialog::start;
};

// The main window is a dialog too, whose own buttons take the default as they take the focus, and
// which toggles its size on keypad Enter: Return or keypad Enter anywhere in the panel presses OK
// all the same, and nothing of the window behind.
TEST_P(ReturnInAField, PressesOk)
{
    QDialog host;
    host.resize(900, 600);
    auto* hostButton = new QPushButton(QStringLiteral("Host"), &host);
    // Counts the button and the shortcut together; either of them firing would make the check for
    // 0 fail.
    int hostClicks = 0;
    QObject::connect(hostButton, &QPushButton::clicked, [&hostClicks] { ++hostClicks; });
    auto* keypadEnter = new QShortcut(QKeySequence(Qt::KeypadModifier | Qt::Key_Enter), &host);
    QObject::connect(keypadEnter, &QShortcut::activated, [&hostClicks] { ++hostClicks; });
    host.show();
    QApplication::setActiveWindow(&host);
    // Focus makes this auto-default button the host's default one, which a stray Return would
    // press.
    hostButton->setFocus();
    zyntest::settle(2);
    // setParent without flags would reset them, so the current ones are passed along. It also
    // hides the dialog, which exec() shows again.
    m_dialog->setParent(&host, m_dialog->windowFlags());
    fill(start(), {"192", "168", "1", "1"});
    fill(end(), {"192", "168", "1", "20"});
    whileRunning(m_dialog, [this] {
        QWidget* field = GetParam().field(*this);
        field->setFocus();
        const bool keypad = GetParam().modifiers == Qt::KeypadModifier;
        zyntest::sendKey(field, keypad ? Qt::Key_Enter : Qt::Key_Return, QString(), GetParam().modifiers);
    });
    EXPECT_EQ(m_dialog->exec(), 1);
    EXPECT_EQ(hostClicks, 0);
    // Needed before host goes out of scope, as a parent deletes its children: m_dialog would
    // dangle and the fixture's window would no longer own it.
    m_dialog->setParent(m_window.get(), m_dialog->windowFlags());
}

INSTANTIATE_TEST_SUITE_P(
    Fields, ReturnInAField,
    ::testing::Values(
        ReturnCase{"startFirstOctet", [](const ReturnInAField& d) { return d.start()->part(0); },
                   Qt::NoModifier},
        ReturnCase{"endLastOctet", [](const ReturnInAField& d) { return d.end()->part(3); }, Qt::NoModifier},
        ReturnCase{"port", [](const ReturnInAField& d) { return d.port(); }, Qt::NoModifier},
        ReturnCase{"httpsBox", [](const ReturnInAField& d) { return d.https(); }, Qt::NoModifier},
        ReturnCase{"keypadEnterInPort", [](const ReturnInAField& d) { return d.port(); }, Qt::KeypadModifier},
        ReturnCase{"keypadEnterOnHttpsBox", [](const ReturnInAField& d) { return d.https(); },
                   Qt::KeypadModifier}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(RangeDialog, TheWindowBehindTakesNoInputWhileItRuns)
{
    // Starts at -1 so that a step that never ran cannot pass for one that counted nothing.
    int clicksDuring = -1;
    int keysDuring = -1;
    whileRunning(m_dialog, [&] {
        click(m_behind);
        zyntest::sendKey(m_behind, Qt::Key_Space, " ");
        zyntest::sendKey(m_window.get(), Qt::Key_F5);
        // A key the panel's field does not use propagates out of the panel.
        zyntest::sendKey(start()->part(0), Qt::Key_F6);
        clicksDuring = m_behindClicks;
        keysDuring = m_window->keys;
        // Input inside the panel still works.
        zyntest::typeText(start()->part(0), "7");
        click(close());
    });
    EXPECT_EQ(m_dialog->exec(), 0);
    EXPECT_EQ(clicksDuring, 0);
    EXPECT_EQ(keysDuring, 0);
    EXPECT_EQ(start()->text(), "7...");

    // The mouse click and the Space key press the button once each. The button uses Space up, so
    // only F5 reaches the window's count.
    click(m_behind);
    zyntest::sendKey(m_behind, Qt::Key_Space, " ");
    zyntest::sendKey(m_window.get(), Qt::Key_F5);
    EXPECT_EQ(m_behindClicks, 2) << "after the run the window works again";
    EXPECT_EQ(m_window->keys, 1);
}

TEST_F(RangeDialog, TabStaysInsideThePanel)
{
    m_behind->setFocusPolicy(Qt::StrongFocus);
    m_dialog->show();
    zyntest::settle(2);
    QList<QWidget*> visited;
    // Eight octets, the port, the box and two buttons make twelve possible stops, so fourteen
    // steps leave room to go past the end and show the wrap.
    for (int i = 0; i < 14; ++i) {
        zyntest::sendKey(QApplication::focusWidget(), Qt::Key_Tab);
        visited << QApplication::focusWidget();
    }
    for (QWidget* w : visited)
        EXPECT_TRUE(m_dialog->isAncestorOf(w)) << (w ? w->objectName().toStdString() : "none");
    EXPECT_TRUE(visited.contains(confirm()));
    EXPECT_TRUE(visited.contains(start()->part(0))) << "wrapped around";
    confirm()->setFocus();
    zyntest::sendKey(confirm(), Qt::Key_Backtab, QString(), Qt::ShiftModifier);
    EXPECT_TRUE(m_dialog->isAncestorOf(QApplication::focusWidget()));
    EXPECT_NE(QApplication::focusWidget(), confirm());
}

TEST_F(RangeDialog, DragsByAnyPointThatTakesNoMouse)
{
    m_dialog->show();
    zyntest::settle(2);
    const QPoint before = m_dialog->pos();
    auto* label = m_dialog->findChild<QLabel*>("labelStartIPAddress");
    // The label does not handle the press, so Qt passes it to the dialog. From (5, 5) to (35, 25)
    // is a move by (30, 20).
    zyntest::sendMouse(label, QEvent::MouseButtonPress, QPoint(5, 5), Qt::LeftButton, Qt::LeftButton);
    zyntest::sendMouse(label, QEvent::MouseMove, QPoint(35, 25), Qt::NoButton, Qt::LeftButton);
    zyntest::sendMouse(label, QEvent::MouseButtonRelease, QPoint(35, 25), Qt::LeftButton, Qt::NoButton);
    EXPECT_EQ(m_dialog->pos(), before + QPoint(30, 20));

    zyntest::sendMouse(m_dialog, QEvent::MouseButtonPress, QPoint(5, 100), Qt::RightButton, Qt::RightButton);
    // From (5, 100) to (0, 90) adds (-5, -10) to the first drag: (30, 20) becomes (25, 10),
    // measured from where the dialog stood before.
    zyntest::sendMouse(m_dialog, QEvent::MouseMove, QPoint(0, 90), Qt::NoButton, Qt::RightButton);
    EXPECT_EQ(m_dialog->pos(), before + QPoint(25, 10)) << "any button drags";
}

} // namespace
