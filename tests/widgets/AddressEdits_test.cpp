// The IPv4 and MAC address editors driven for real: whole-text set and read, the signals per changed
// field, typing across fields in an active window, input-method separators, paste into one field,
// locking and zero filling; and the decimal IPv4 reader the dialogs use on the editors' text.

#include "WidgetTestSupport.h"

#include "widgets/IpAddrEdit.h"
#include "widgets/MacAddrEdit.h"
#include "widgets/WidgetHelpers.h"

#include <QApplication>
#include <QClipboard>
#include <QHostAddress>
#include <QInputMethodEvent>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <memory>
#include <ostream>

namespace {

// Reads the fields one by one, because text() gives "" for an empty editor and so hides how many
// fields it has. The count must not exceed the editor's fields (4 for IPv4, 6 for MAC): part() is
// null past the last one and is dereferenced here unchecked.
template <typename Edit>
QStringList partTexts(const Edit& edit, int count)
{
    QStringList texts;
    for (int i = 0; i < count; ++i)
        texts << edit.part(i)->text();
    return texts;
}

// Every text the editor's two signals carried, in order.
struct SignalLog
{
    QStringList changed;
    QStringList edited;

    // The lambdas hold this and no context object ends the connections with the log, so the log
    // must stay where it was built and the editor's text must not change after the log is gone.
    // Tests build the log after the starting text is set, which keeps that filling out of the
    // lists.
    explicit SignalLog(zyn::AddressPartsEdit& edit)
    {
        QObject::connect(&edit, &zyn::AddressPartsEdit::textchanged,
                         [this](const QString& t) { changed << t; });
        QObject::connect(&edit, &zyn::AddressPartsEdit::textedited,
                         [this](const QString& t) { edited << t; });
    }
};

class AddressEdits : public ::testing::Test
{
protected:
    // Derived fixtures inherit this, so GoogleTest runs it once for each suite below, before that
    // suite's first editor is built.
    static void SetUpTestSuite() { zyntest::applyBuiltInSkin(); }
};

// ---- setText and text ----

struct SetTextCase
{
    // Becomes the suffix of the test's name, so it has to be unique among the rows of one
    // instantiation and hold letters, digits or underscores.
    const char* name;
    const char* text;
    bool accepted;
    QStringList parts; // what the fields hold afterwards
};

// GoogleTest finds this by argument-dependent lookup, so it must stand in the namespace of the
// type. Without it a failing row would be printed as raw bytes.
void PrintTo(const SetTextCase& c, std::ostream* os)
{
    *os << c.name;
}

const QStringList kEmptyIp = {"", "", "", ""};

class IpSetText : public AddressEdits, public ::testing::WithParamInterface<SetTextCase>
{};

TEST_P(IpSetText, FillsTheOctetsOrEmptiesThemAll)
{
    const SetTextCase& c = GetParam();
    IpAddrEdit edit;
    // Starting from a filled editor makes the refused rows meaningful: a setText that refused the
    // text but left the old octets standing would otherwise pass.
    ASSERT_TRUE(edit.setText("1.1.1.1"));
    EXPECT_EQ(edit.setText(QString::fromUtf8(c.text)), c.accepted);
    EXPECT_EQ(partTexts(edit, 4), c.parts);
    EXPECT_EQ(edit.text(), c.accepted ? QString::fromUtf8(c.text) : QString());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, IpSetText,
    ::testing::Values(SetTextCase{"dottedQuad", "192.168.1.10", true, {"192", "168", "1", "10"}},
                      SetTextCase{"leadingZerosKept", "010.001.000.001", true, {"010", "001", "000", "001"}},
                      SetTextCase{"highest", "255.255.255.255", true, {"255", "255", "255", "255"}},
                      SetTextCase{"threeParts", "192.168.1", false, kEmptyIp},
                      SetTextCase{"fiveParts", "1.2.3.4.5", false, kEmptyIp},
                      SetTextCase{"octetAbove255", "256.1.1.1", false, kEmptyIp},
                      SetTextCase{"leadingBlank", " 192.168.1.10", false, kEmptyIp},
                      SetTextCase{"trailingBlank", "192.168.1.10 ", false, kEmptyIp},
                      SetTextCase{"emptyOctet", "192..1.10", false, kEmptyIp},
                      SetTextCase{"fourDigits", "1920.168.1.10", false, kEmptyIp},
                      SetTextCase{"empty", "", false, kEmptyIp}),
    [](const auto& info) { return std::string(info.param.name); });

const QStringList kEmptyMac = {"", "", "", "", "", ""};

class MacSetText : public AddressEdits, public ::testing::WithParamInterface<SetTextCase>
{};

TEST_P(MacSetText, FillsThePairsOrEmptiesThemAll)
{
    const SetTextCase& c = GetParam();
    MacAddrEdit edit;
    ASSERT_TRUE(edit.setText("11:11:11:11:11:11"));
    EXPECT_EQ(edit.setText(QString::fromUtf8(c.text)), c.accepted);
    EXPECT_EQ(partTexts(edit, 6), c.parts);
    EXPECT_EQ(edit.text(), c.accepted ? QString::fromUtf8(c.text) : QString());
}

// Setting a whole text is stricter than typing. A pair needs exactly two hex digits and the colon
// is the one separator taken, so "0:1a:2B:3c:4D:5e" is refused here, although a single digit can
// be typed into a field and left there.
INSTANTIATE_TEST_SUITE_P(
    Cases, MacSetText,
    ::testing::Values(
        SetTextCase{"mixedCaseKept", "00:1a:2B:3c:4D:5e", true, {"00", "1a", "2B", "3c", "4D", "5e"}},
        SetTextCase{"dashes", "00-1a-2B-3c-4D-5e", false, kEmptyMac},
        SetTextCase{"twelveBareDigits", "001a2B3c4D5e", false, kEmptyMac},
        SetTextCase{"fivePairs", "00:1a:2B:3c:4D", false, kEmptyMac},
        SetTextCase{"notHex", "00:1g:2B:3c:4D:5e", false, kEmptyMac},
        SetTextCase{"singleDigit", "0:1a:2B:3c:4D:5e", false, kEmptyMac},
        SetTextCase{"leadingBlank", " 00:1a:2B:3c:4D:5e", false, kEmptyMac},
        SetTextCase{"empty", "", false, kEmptyMac}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(AddressEdits, TextIsEmptyOnlyWhenEveryFieldIsEmpty)
{
    IpAddrEdit ip;
    EXPECT_EQ(ip.text(), "");
    ip.part(1)->setText("168");
    // One filled field is enough to bring out all the separators: octet 1 alone gives ".168..",
    // with the empty octets shown as nothing between the dots.
    EXPECT_EQ(ip.text(), ".168..");
    MacAddrEdit mac;
    EXPECT_EQ(mac.text(), "");
    // QString::arg replaces both %1 markers, so i = 0, 1, 2 gives "00", "11", "22". Three empty
    // pairs remain, and the text ends in their colons.
    for (int i = 0; i < 3; ++i)
        mac.part(i)->setText(QString("%1%1").arg(i));
    EXPECT_EQ(mac.text(), "00:11:22:::");
}

// ---- the signals ----

struct SignalCase
{
    const char* name;
    const char* before;
    const char* set;
    // One entry per emission, holding the joined text of all fields at that moment. An empty list
    // means that neither signal fired.
    QStringList carried; // the text after each field's change
};

void PrintTo(const SignalCase& c, std::ostream* os)
{
    *os << c.name;
}

class IpSignals : public AddressEdits, public ::testing::WithParamInterface<SignalCase>
{};

TEST_P(IpSignals, BothFireOnceForEveryFieldThatChanges)
{
    const SignalCase& c = GetParam();
    IpAddrEdit edit;
    edit.setText(c.before);
    SignalLog log(edit);
    edit.setText(c.set);
    EXPECT_EQ(log.changed, c.carried);
    // textedited fires for a change made by setText too, unlike QLineEdit::textEdited, which
    // reports only edits by the user. A slot on it must therefore expect changes made in code.
    EXPECT_EQ(log.edited, c.carried);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, IpSignals,
    ::testing::Values(SignalCase{"allFourChange",
                                 "10.0.0.1",
                                 "192.168.1.10",
                                 {"192.0.0.1", "192.168.0.1", "192.168.1.1", "192.168.1.10"}},
                      SignalCase{"oneChanges", "10.0.0.1", "10.0.5.1", {"10.0.5.1"}},
                      SignalCase{"sameText", "10.0.0.1", "10.0.0.1", {}},
                      SignalCase{
                          "refusedClearsEach", "10.0.0.1", "10.0.0", {".0.0.1", "..0.1", "...1", "..."}},
                      SignalCase{"refusedOnEmpty", "", "bad", {}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(AddressEdits, MacSignalsCarryTheColonJoinedText)
{
    MacAddrEdit edit;
    edit.setText("00:11:22:33:44:55");
    SignalLog log(edit);
    edit.part(5)->clear();
    // Not a MAC address, so the refusal empties the five pairs still filled. With the clear()
    // above that makes six entries; the sixth pair is already empty and adds none.
    edit.setText("nothing");
    EXPECT_EQ(
        log.changed,
        (QStringList{"00:11:22:33:44:", ":11:22:33:44:", "::22:33:44:", ":::33:44:", "::::44:", ":::::"}));
    EXPECT_EQ(log.edited, log.changed);
}

// ---- locking, zero filling, fields ----

struct ReadOnlyCase
{
    const char* name;
    int count;
    QList<bool> locked;
};

void PrintTo(const ReadOnlyCase& c, std::ostream* os)
{
    *os << c.name;
}

class IpReadOnly : public AddressEdits, public ::testing::WithParamInterface<ReadOnlyCase>
{};

TEST_P(IpReadOnly, LocksTheFirstCountOctets)
{
    const ReadOnlyCase& c = GetParam();
    IpAddrEdit edit;
    edit.setReadOnly(true, c.count);
    QList<bool> locked;
    for (int i = 0; i < 4; ++i)
        locked << edit.part(i)->isReadOnly();
    EXPECT_EQ(locked, c.locked);
    // Unlocking takes the same count as the lock before it, so the octets freed are the ones that
    // were locked.
    edit.setReadOnly(false, c.count);
    for (int i = 0; i < 4; ++i)
        EXPECT_FALSE(edit.part(i)->isReadOnly()) << i;
}

// A count of 0 locks nothing. Counts outside 0 to 4 are not refused but lock all four octets, so
// -1 and 9 end like 4.
INSTANTIATE_TEST_SUITE_P(Counts, IpReadOnly,
                         ::testing::Values(ReadOnlyCase{"none", 0, {false, false, false, false}},
                                           ReadOnlyCase{"one", 1, {true, false, false, false}},
                                           ReadOnlyCase{"two", 2, {true, true, false, false}},
                                           ReadOnlyCase{"three", 3, {true, true, true, false}},
                                           ReadOnlyCase{"four", 4, {true, true, true, true}},
                                           ReadOnlyCase{"negative", -1, {true, true, true, true}},
                                           ReadOnlyCase{"large", 9, {true, true, true, true}}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(AddressEdits, MacReadOnlyLocksAllSix)
{
    MacAddrEdit edit;
    edit.setReadOnly(true);
    for (int i = 0; i < 6; ++i)
        EXPECT_TRUE(edit.part(i)->isReadOnly()) << i;
}

TEST_F(AddressEdits, FillEmptyWithZeroOverwritesEveryFieldOnlyWhenOneIsEmpty)
{
    IpAddrEdit ip;
    ip.part(0)->setText("10");
    ip.part(2)->setText("1");
    ip.part(3)->setText("2");
    EXPECT_TRUE(ip.fillEmptyWithZero());
    EXPECT_EQ(ip.text(), "0.0.0.0");
    ip.setText("10.0.1.2");
    EXPECT_FALSE(ip.fillEmptyWithZero());
    EXPECT_EQ(ip.text(), "10.0.1.2");

    MacAddrEdit mac;
    EXPECT_TRUE(mac.fillEmptyWithZero());
    // A zero pair is written as two digits, which keeps the result in the form setText accepts.
    EXPECT_EQ(mac.text(), "00:00:00:00:00:00");
    mac.setText("00:1a:2B:3c:4D:5e");
    EXPECT_FALSE(mac.fillEmptyWithZero());
    EXPECT_EQ(mac.text(), "00:1a:2B:3c:4D:5e");
}

TEST_F(AddressEdits, FieldsOutOfRangeAreNull)
{
    IpAddrEdit ip;
    // Null on both sides of the range is part of the contract: focusedPart() below ends its loop
    // on the null after the last field, which lets it serve editors of four and of six fields.
    EXPECT_EQ(ip.part(-1), nullptr);
    EXPECT_EQ(ip.part(4), nullptr);
    EXPECT_EQ(ip.part(3)->index(), 3);
    EXPECT_EQ(ip.part(3)->nextPart(), nullptr);
    MacAddrEdit mac;
    EXPECT_EQ(mac.part(6), nullptr);
    EXPECT_EQ(mac.part(0)->nextPart(), mac.part(1));
    EXPECT_EQ(mac.part(0)->contextMenuPolicy(), Qt::NoContextMenu);
    EXPECT_EQ(mac.part(0)->maxLength(), 2);
    EXPECT_EQ(ip.part(0)->maxLength(), 3);
}

// ---- typing in an active window ----

// An editor in a shown, active window with the focus in its first field.
template <typename Edit>
class Typing
{
public:
    // The order matters: the window is shown and made active before the editor takes the focus.
    // type() and key() send to QApplication::focusWidget(), which is null while no window of the
    // program has the focus.
    Typing()
    {
        m_window = std::make_unique<QWidget>();
        auto* layout = new QVBoxLayout(m_window.get());
        // The window is the parent and deletes the editor, so edit is a plain pointer that is
        // valid as long as this object lives.
        edit = new Edit(m_window.get());
        layout->addWidget(edit);
        m_window->resize(320, 60);
        m_window->show();
        QApplication::setActiveWindow(m_window.get());
        edit->setFocus();
        zyntest::settle(2);
    }

    // Sends each character to whichever widget holds the focus, as the keyboard would.
    void type(const QString& text)
    {
        // The focus widget is asked for again before each character, because a character can move
        // the focus. In "192168" the second 1 has to go to the second octet, which got the focus
        // when 192 was complete.
        for (const QChar c : text)
            zyntest::typeText(QApplication::focusWidget(), QString(c));
    }
    // Sends the key with an empty text, which suits Backspace, the arrows and shortcuts.
    // Characters to be inserted go through type().
    void key(int key, Qt::KeyboardModifiers mods = Qt::NoModifier)
    {
        zyntest::sendKey(QApplication::focusWidget(), key, QString(), mods);
    }
    // Gives -1 when none of the editor's fields has the focus, which also happens when the window
    // did not become active.
    int focusedPart() const
    {
        for (int i = 0; edit->part(i); ++i)
            if (edit->part(i)->hasFocus())
                return i;
        return -1;
    }

    Edit* edit = nullptr;

private:
    std::unique_ptr<QWidget> m_window;
};

struct TypingCase
{
    const char* name;
    const char* keys;
    QStringList parts;
    // Index of the field that holds the focus after the last key, which shows whether the editor
    // moved on or waits for more digits.
    int focus;
};

void PrintTo(const TypingCase& c, std::ostream* os)
{
    *os << c.name;
}

class IpTyping : public AddressEdits, public ::testing::WithParamInterface<TypingCase>
{};

TEST_P(IpTyping, MovesOnWhenAnOctetIsFullOrSeparated)
{
    const TypingCase& c = GetParam();
    Typing<IpAddrEdit> t;
    ASSERT_EQ(t.focusedPart(), 0);
    t.type(QString::fromUtf8(c.keys));
    EXPECT_EQ(partTexts(*t.edit, 4), c.parts);
    EXPECT_EQ(t.focusedPart(), c.focus);
}

// An octet is full once no further digit could fit. 26 moves on after two digits, since 260 is
// above 255, while 25 waits because 250 to 255 are still possible. In "2569" the 6 would make 256
// and the 9 would make 259, so both are dropped and 25 stays with the focus. A separator moves on
// from a filled octet but does nothing in an empty one or in the last one.
INSTANTIATE_TEST_SUITE_P(
    Keys, IpTyping,
    ::testing::Values(TypingCase{"twoFullOctets", "192168", {"192", "168", "", ""}, 2},
                      TypingCase{"twoDigitsAbove25", "26", {"26", "", "", ""}, 1},
                      TypingCase{"twentyFiveWaits", "25", {"25", "", "", ""}, 0},
                      TypingCase{"leadingZeroWaits", "03", {"03", "", "", ""}, 0},
                      TypingCase{"separatorInEmptyOctet", ".", {"", "", "", ""}, 0},
                      TypingCase{"separatorAfterTen", "10.", {"10", "", "", ""}, 1},
                      TypingCase{"separatorInLastOctet", "1.2.3.4.", {"1", "2", "3", "4"}, 3},
                      TypingCase{"wholeAddress", "10.0.0.255", {"10", "0", "0", "255"}, 3},
                      TypingCase{"octetAbove255Refused", "2569", {"25", "", "", ""}, 0},
                      TypingCase{"lettersRefused", "1a2", {"12", "", "", ""}, 0}),
    [](const auto& info) { return std::string(info.param.name); });

class MacTyping : public AddressEdits, public ::testing::WithParamInterface<TypingCase>
{};

TEST_P(MacTyping, MovesOnAfterTwoDigitsOrTheColon)
{
    const TypingCase& c = GetParam();
    Typing<MacAddrEdit> t;
    t.type(QString::fromUtf8(c.keys));
    EXPECT_EQ(partTexts(*t.edit, 6), c.parts);
    EXPECT_EQ(t.focusedPart(), c.focus);
}

// Two digits complete a pair, so "001aB2" fills three and leaves the focus in the fourth (index
// 3). The colon ends a pair early, after one digit. In "g0" the g is dropped and the 0 waits for
// its second digit.
INSTANTIATE_TEST_SUITE_P(
    Keys, MacTyping,
    ::testing::Values(TypingCase{"pairsInCase", "001aB2", {"00", "1a", "B2", "", "", ""}, 3},
                      TypingCase{"colonAfterOneDigit", "1:", {"1", "", "", "", "", ""}, 1},
                      TypingCase{"colonInEmptyPair", ":", {"", "", "", "", "", ""}, 0},
                      TypingCase{"notHexRefused", "g0", {"0", "", "", "", "", ""}, 0}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- typing over a filled address ----

struct OverFilledCase
{
    const char* name;
    const char* filled;
    bool byClick; // false: the focus comes to the first field by Tab-like focusing
    const char* keys;
    const char* result;
};

void PrintTo(const OverFilledCase& c, std::ostream* os)
{
    *os << c.name;
}

class IpOverFilled : public AddressEdits, public ::testing::WithParamInterface<OverFilledCase>
{};

// A whole address typed from the first field of a filled one gives that address: a field the user
// fills moves the focus on, and the separator typed next is swallowed instead of skipping a field.
TEST_P(IpOverFilled, TypedAddressReplacesTheFilledOne)
{
    const OverFilledCase& c = GetParam();
    Typing<IpAddrEdit> t;
    ASSERT_TRUE(t.edit->setText(c.filled));
    // The constructor already focused this octet, and setFocus on a widget that has the focus does
    // nothing. Dropping the focus first makes the click or the Tab a real arrival in the field.
    t.edit->part(0)->clearFocus();
    if (c.byClick) {
        QLineEdit* first = t.edit->part(0);
        // The click lands near the right edge, beside the digits rather than on them. The typed
        // digits must still replace the old octet instead of joining it.
        QTest::mouseClick(first, Qt::LeftButton, Qt::NoModifier,
                          QPoint(first->width() - 3, first->height() / 2));
    } else {
        t.edit->part(0)->setFocus(Qt::TabFocusReason);
    }
    ASSERT_EQ(t.focusedPart(), 0);
    t.type(c.keys);
    EXPECT_EQ(t.edit->text(), c.result);
}

INSTANTIATE_TEST_SUITE_P(
    Keys, IpOverFilled,
    ::testing::Values(
        OverFilledCase{"sameMaskByClick", "255.255.255.0", true, "255.255.255.0", "255.255.255.0"},
        OverFilledCase{"otherMaskByClick", "255.255.255.0", true, "255.255.0.0", "255.255.0.0"},
        OverFilledCase{"fullOctetsByTab", "10.20.30.40", false, "192.168.100.200", "192.168.100.200"},
        OverFilledCase{"shortOctetsByClick", "10.20.30.40", true, "1.2.3.4", "1.2.3.4"},
        OverFilledCase{"mixedOctetsByTab", "10.20.30.40", false, "192.168.1.10", "192.168.1.10"},
        OverFilledCase{"twoSeparatorsAfterAShortOctetSkipOne", "10.20.30.40", false, "1..9.9", "1.20.9.9"}),
    [](const auto& info) { return std::string(info.param.name); });

// Typing after a click on a later field, in every kind of field built on these editors (the
// range dialog's locked end and the network page's start among them), is one table in the pages
// tests (AddressTyping_test.cpp).

// A whole address typed from a later octet is moved to the first ones in one change: what
// follows the signals never sees the moved octets beside the old ones (198.198.18.0 on the way
// from 192.168.1.10 to 198.18.0.10).
TEST_F(AddressEdits, ARunMovedToTheFirstOctetsReachesTheSignalsAsOneChange)
{
    Typing<IpAddrEdit> t;
    ASSERT_TRUE(t.edit->setText("192.168.1.10"));
    QTest::mouseClick(t.edit->part(1), Qt::LeftButton);
    SignalLog log(*t.edit);
    t.type("198.18.0.10");
    ASSERT_EQ(t.edit->text(), "198.18.0.10");
    const qsizetype moved = log.edited.indexOf("198.18.0.");
    // indexOf gives -1 when the moved state was never signalled, and the entry before it is read
    // next, so it has to exist.
    ASSERT_GE(moved, 1);
    // The two states must be neighbours in the log. A signal sent while the octets were being
    // moved would stand between them.
    EXPECT_EQ(log.edited.at(moved - 1).toStdString(), "192.198.18.0") << "the last state before the move";
    EXPECT_EQ(log.changed, log.edited);
}

// The field that holds the focus already is taken whole by a click too, and a drag keeps what it
// selected.
TEST_F(AddressEdits, AClickInTheFocusedOctetTakesItWholeADragSelectsPartOfIt)
{
    Typing<IpAddrEdit> t;
    ASSERT_TRUE(t.edit->setText("10.20.30.40"));
    t.edit->part(2)->setFocus();
    QLineEdit* third = t.edit->part(2);
    // Setting the cursor also drops the selection, so a full selection after the click below can
    // come only from the click.
    third->setCursorPosition(1);
    ASSERT_FALSE(third->hasSelectedText());
    QTest::mouseClick(third, Qt::LeftButton, Qt::NoModifier, QPoint(third->width() - 2, third->height() / 2));
    EXPECT_EQ(third->selectedText(), "30");
    t.type("7");
    EXPECT_EQ(t.edit->text(), "10.20.7.40");

    third->setCursorPosition(0);
    third->setSelection(0, 1);
    // Only the release is sent: the selection was set in code just above and stands for what a
    // drag would have marked before the button came up.
    zyntest::sendMouse(third, QEvent::MouseButtonRelease, QPoint(third->width() / 2, third->height() / 2));
    EXPECT_EQ(third->selectedText(), "7") << "a selection the mouse made stays";
}

TEST_F(AddressEdits, BackspaceInAnEmptyOctetTrimsTheOneBefore)
{
    Typing<IpAddrEdit> t;
    t.type("192168");
    ASSERT_EQ(t.focusedPart(), 2);
    // The third octet is empty, so the key acts on the one before: the focus goes back and 168
    // loses its last digit, leaving 16.
    t.key(Qt::Key_Backspace);
    EXPECT_EQ(partTexts(*t.edit, 4), (QStringList{"192", "16", "", ""}));
    EXPECT_EQ(t.focusedPart(), 1);
    EXPECT_EQ(t.edit->part(1)->cursorPosition(), 2);
    // The cursor stands behind 16 with nothing selected. With a selection the 9 typed next would
    // replace 16 instead of making 169.
    EXPECT_FALSE(t.edit->part(1)->hasSelectedText());
    t.type("9");
    EXPECT_EQ(partTexts(*t.edit, 4), (QStringList{"192", "169", "", ""}));
}

TEST_F(AddressEdits, LeftAndRightHopBetweenOctetsAtTheirEnds)
{
    Typing<IpAddrEdit> t;
    t.edit->setText("10.20.30.40");
    t.edit->part(1)->setFocus();
    t.edit->part(1)->setCursorPosition(0);
    // Left at position 0 crosses into the octet before and lands behind its last digit, at
    // position 2 of "10".
    t.key(Qt::Key_Left);
    EXPECT_EQ(t.focusedPart(), 0);
    EXPECT_EQ(t.edit->part(0)->cursorPosition(), 2);
    t.key(Qt::Key_Left);
    EXPECT_EQ(t.focusedPart(), 0) << "inside an octet Left moves the cursor only";
    EXPECT_EQ(t.edit->part(0)->cursorPosition(), 1);
    // The first Right moves from 1 to 2 inside "10"; the second finds the cursor at the end and
    // crosses to the start of the next octet.
    t.key(Qt::Key_Right);
    t.key(Qt::Key_Right);
    EXPECT_EQ(t.focusedPart(), 1);
    EXPECT_EQ(t.edit->part(1)->cursorPosition(), 0);

    t.edit->part(0)->setFocus();
    t.edit->part(0)->setCursorPosition(0);
    t.key(Qt::Key_Left);
    EXPECT_EQ(t.focusedPart(), 0) << "Left at the start of the first octet stays";
    t.edit->part(3)->setFocus();
    t.edit->part(3)->setCursorPosition(2);
    t.key(Qt::Key_Right);
    EXPECT_EQ(t.focusedPart(), 3) << "Right at the end of the last octet stays";
}

TEST_F(AddressEdits, InputMethodSeparatorsMoveOn)
{
    // Text from an input method arrives as a commit string and not as key presses, so the handling
    // of separator keys does not see it. The event goes straight to the given field, whichever one
    // has the focus.
    const auto commit = [](QWidget* w, const QString& text) {
        QInputMethodEvent event;
        event.setCommitString(text);
        QApplication::sendEvent(w, &event);
    };
    Typing<IpAddrEdit> ip;
    // U+3002 is the ideographic full stop, which Chinese and Japanese input methods give for the
    // dot key. U+FF1A further down is the full-width colon.
    commit(ip.edit->part(0), QString(QChar(0x3002)));
    EXPECT_EQ(ip.focusedPart(), 0) << "an empty octet stays";
    // Two digits no higher than 25 do not fill an octet, so the move that follows is the
    // separator's doing. The single "7" and the single "a" below serve the same end.
    commit(ip.edit->part(0), "10");
    commit(ip.edit->part(0), QString(QChar(0x3002)));
    EXPECT_EQ(ip.focusedPart(), 1);
    EXPECT_EQ(ip.edit->part(0)->text(), "10");
    commit(ip.edit->part(1), "7");
    commit(ip.edit->part(1), ".");
    EXPECT_EQ(ip.focusedPart(), 2);

    Typing<MacAddrEdit> mac;
    commit(mac.edit->part(0), "a");
    commit(mac.edit->part(0), QString(QChar(0xFF1A)));
    EXPECT_EQ(mac.focusedPart(), 1);
    EXPECT_EQ(mac.edit->part(0)->text(), "a");
}

TEST_F(AddressEdits, PasteGoesIntoTheFocusedOctetUnderItsLimit)
{
    Typing<IpAddrEdit> t;
    QApplication::clipboard()->setText("192.168.1.10");
    t.key(Qt::Key_V, Qt::ControlModifier);
    // A paste is not spread over the editor: the rest of the address is lost and the other octets
    // stay empty.
    EXPECT_EQ(partTexts(*t.edit, 4), (QStringList{"192", "", "", ""}));

    Typing<IpAddrEdit> refused;
    QApplication::clipboard()->setText("abc");
    refused.key(Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(refused.edit->text(), "");
}

TEST_F(AddressEdits, ClearingTheLastOctetByHandCarriesTheDotsAlone)
{
    Typing<IpAddrEdit> t;
    t.type("7");
    SignalLog log(*t.edit);
    t.key(Qt::Key_Backspace);
    // The signal carries "..." although text() is "" at the same moment, so a listener cannot test
    // the carried text for emptiness to learn that the address is gone.
    EXPECT_EQ(log.edited, QStringList{"..."});
    EXPECT_EQ(t.edit->text(), "");
}

TEST_F(AddressEdits, ReadOnlyOctetsTakeNoTyping)
{
    Typing<IpAddrEdit> t;
    t.edit->setText("192.168.0.0");
    t.edit->setReadOnly(true, 2);
    // A locked octet can still take the focus, so the keys do reach it and have to be refused
    // there.
    t.edit->part(1)->setFocus();
    t.type("5");
    EXPECT_EQ(t.edit->text(), "192.168.0.0");
    t.edit->part(2)->setFocus();
    // The focus selects the octet's text, so the 7 replaces the 0 instead of standing beside it.
    t.type("7");
    EXPECT_EQ(t.edit->text(), "192.168.7.0");
}

// Mend: Backspace in the empty octet after a locked one trimmed the locked octet ("168" became
// "16"), so a range end whose first octets follow the start reported an address nobody typed.
TEST_F(AddressEdits, LockedOctetsKeepTheirDigitsUnderEveryKey)
{
    Typing<IpAddrEdit> t;
    t.edit->setText("192.168.1.10");
    t.edit->setReadOnly(true, 2);
    t.edit->part(2)->setFocus();
    t.key(Qt::Key_Backspace); // clears the selected "1"
    ASSERT_EQ(partTexts(*t.edit, 4), (QStringList{"192", "168", "", "10"}));
    // The first of these two presses meets an empty octet with a locked one before it, where an
    // unlocked one would lose a digit. The second shows that repeating the key does not get
    // through either.
    t.key(Qt::Key_Backspace);
    t.key(Qt::Key_Backspace);
    EXPECT_EQ(partTexts(*t.edit, 4), (QStringList{"192", "168", "", "10"}));
    EXPECT_EQ(t.focusedPart(), 2) << "Backspace stops at a locked octet";

    for (const int key : {int(Qt::Key_Backspace), int(Qt::Key_Delete), int(Qt::Key_5)}) {
        for (const int part : {0, 1}) {
            t.edit->part(part)->setFocus();
            // With the cursor behind the first digit both deleting keys have something to take: in
            // "192" Backspace would remove the 1 and Delete the 9.
            t.edit->part(part)->setCursorPosition(1);
            t.key(key);
            t.type("7");
        }
    }
    EXPECT_EQ(partTexts(*t.edit, 4).mid(0, 2), (QStringList{"192", "168"}));
}

// ---- the decimal reader ----

struct ReaderCase
{
    const char* name;
    const char* text;
    bool valid;
    // The address in host byte order, first octet in the highest byte. It is compared only for
    // valid rows.
    quint32 value;
};

void PrintTo(const ReaderCase& c, std::ostream* os)
{
    *os << c.name;
}

// Built on the plain GoogleTest class and not on AddressEdits, because the reader works on text
// alone and needs neither a widget nor the skin.
class Ipv4FromDecimalText : public ::testing::TestWithParam<ReaderCase>
{};

TEST_P(Ipv4FromDecimalText, ReadsFourDecimalPartsOnly)
{
    const ReaderCase& c = GetParam();
    const QHostAddress address = zyn::ipv4FromDecimalText(QString::fromUtf8(c.text));
    EXPECT_EQ(!address.isNull(), c.valid);
    if (c.valid) {
        EXPECT_EQ(address.protocol(), QAbstractSocket::IPv4Protocol);
        EXPECT_EQ(address.toIPv4Address(), c.value);
    }
}

// Each part becomes one byte: 192, 168, 1, 10 are C0, A8, 01, 0A. Leading zeros stay decimal, so
// 010 is 10 and not the octal 8, and any number of them is allowed. The twenty-digit part must be
// refused rather than wrap to a small number. The full-width digit counts as a digit in Unicode,
// so a test for digits must accept 0 to 9 alone. "..." is what the editor's signals carry once its
// last octet is emptied.
INSTANTIATE_TEST_SUITE_P(
    Texts, Ipv4FromDecimalText,
    ::testing::Values(ReaderCase{"plain", "192.168.1.10", true, 0xC0A8010Au},
                      ReaderCase{"leadingZerosDecimal", "010.001.000.001", true, 0x0A010001u},
                      ReaderCase{"zeroPaddedNineNotOctal", "192.168.001.009", true, 0xC0A80109u},
                      ReaderCase{"manyLeadingZeros", "0000000001.2.3.4", true, 0x01020304u},
                      ReaderCase{"allZeros", "0.0.0.0", true, 0u},
                      ReaderCase{"highest", "255.255.255.255", true, 0xFFFFFFFFu},
                      ReaderCase{"threeParts", "192.168.1", false, 0},
                      ReaderCase{"fiveParts", "1.2.3.4.5", false, 0},
                      ReaderCase{"above255", "256.1.1.1", false, 0},
                      ReaderCase{"hugePart", "1.2.3.99999999999999999999", false, 0},
                      ReaderCase{"emptyPart", "192..1.1", false, 0},
                      ReaderCase{"trailingDot", "192.168.1.", false, 0},
                      ReaderCase{"leadingBlank", " 192.168.1.1", false, 0},
                      ReaderCase{"innerBlank", "192.168. 1.1", false, 0},
                      ReaderCase{"sign", "+1.2.3.4", false, 0}, ReaderCase{"hex", "0x1.2.3.4", false, 0},
                      ReaderCase{"fullWidthDigit", "\xef\xbc\x91.2.3.4", false, 0},
                      ReaderCase{"editorEmpty", "...", false, 0}, ReaderCase{"empty", "", false, 0}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
