// The small dialogs: empty fields answered by a box over the dialog, password lengths, the fixed
// user name, the export dialog's label column, the about box, dragging by the band; and the label
// column width they share with the configuration pages.

#include "WidgetTestSupport.h"

#include "common/App.h"
#include "common/Translator.h"
#include "widgets/CAboutDlg.h"
#include "widgets/CCheckUserPwdDlg.h"
#include "widgets/CModExportPwdDlg.h"
#include "widgets/CModifyDlg.h"
#include "widgets/MsgBox.h"
#include "widgets/PasswordLineEdit.h"
#include "widgets/WidgetHelpers.h"
#include "widgets/ZynButton.h"
#include "widgets/ZynCheckBox.h"
#include "widgets/ZynLabel.h"
#include "widgets/ZynLineEdit.h"

#include <QApplication>
#include <QClipboard>
#include <QFontMetrics>
#include <QFontMetricsF>
#include <QMouseEvent>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QtMath>

#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <memory>

namespace {

using zyntest::tr;

// The dialog's button with the translated caption of `key`.
ZynButton* buttonWithText(QWidget* dialog, const char* key)
{
    // Captions are compared after translation, so the language must be loaded first, which the
    // fixture's suite setup does.
    for (ZynButton* b : dialog->findChildren<ZynButton*>())
        if (b->text() == tr(key))
            return b;
    return nullptr;
}

// Replaces message boxes with a recorder for each test. A box that would wait for an answer
// returns at once, and the test reads from m_boxes what would have been shown and over which
// widget.
class SmallDialogs : public ::testing::Test
{
protected:
    // The parameterised fixtures below inherit this, so it runs once for each of those suites too,
    // before their first dialog is built.
    static void SetUpTestSuite()
    {
        zyntest::applyBuiltInSkin();
        zyntest::loadShippedLanguage();
    }
    void SetUp() override
    {
        // The hook stands in for the real box: it stores the call and returns 2 as the answer, so
        // a click on OK comes back without a nested event loop.
        MsgBox::setHook(
            [this](MsgBox::Kind kind, const QString&, const QString& text, int buttons, QWidget* parent) {
                m_boxes.push_back({kind, text, buttons, parent});
                return 2;
            });
    }
    // The hook captures this fixture, so it must be removed before the fixture is destroyed; a
    // later box would otherwise write into a dead object.
    void TearDown() override { MsgBox::setHook({}); }

    // One recorded call. The parent is kept to be compared by address, so it need not outlive the
    // dialog.
    struct Box
    {
        MsgBox::Kind kind;
        QString text;
        int buttons;
        QWidget* parent;
    };
    std::vector<Box> m_boxes;
};

// ---- empty fields ----

struct FieldCase
{
    const char* name;
    // A factory instead of a dialog, because the rows are built when the suites are registered,
    // before the suite setup has run and before widgets can be created.
    std::function<QDialog*()> make; // the dialog with its fields filled as the case says
    std::function<QStringList(QDialog*)> fields;
    bool boxExpected; // false: the dialog accepts
    // Read only when boxExpected is true; in the accepting rows the value has no effect.
    MsgBox::Kind kind;
};

// Names the row in test listings (the default prints its bytes).
void PrintTo(const FieldCase& c, std::ostream* os)
{
    *os << c.name;
}

// The cast is unchecked, so rows may pair this reader only with dialogs derived from
// zyn::UserPwdDialog, here the modify and check dialogs.
QStringList userPwdFields(QDialog* d)
{
    auto* u = static_cast<zyn::UserPwdDialog*>(d);
    return {u->user(), u->password()};
}

// Reads the three export rows in the order current, new, repeated. The cast is unchecked, so only
// rows that build a CModExportPwdDlg may use it.
QStringList exportFields(QDialog* d)
{
    QString a;
    QString b;
    QString c;
    static_cast<CModExportPwdDlg*>(d)->getPasswords(a, b, c);
    return {a, b, c};
}

// Builds a dialog without a parent, so the caller owns it; the tests put it in a unique_ptr.
QDialog* modify(const char* user, const char* password)
{
    auto* d = new CModifyDlg;
    d->setUser(user).setPassword(password);
    return d;
}

// The password goes in through the edit itself, while the user name goes through setUser, which
// also fixes the name against typing.
QDialog* check(const char* user, const char* password)
{
    auto* d = new CCheckUserPwdDlg;
    d->setUser(user);
    d->passwordEdit()->setText(password);
    return d;
}

// Rows 0, 1 and 2 hold the current, the new and the repeated password, the same order in which
// getPasswords returns them.
QDialog* exportPwd(const char* current, const char* fresh, const char* repeated)
{
    auto* d = new CModExportPwdDlg;
    d->rowEdit(0)->setText(current);
    d->rowEdit(1)->setText(fresh);
    d->rowEdit(2)->setText(repeated);
    return d;
}

class EmptyFields : public SmallDialogs, public ::testing::WithParamInterface<FieldCase>
{};

// Presses OK on a dialog filled as the row says. A missing entry must give exactly one box and
// leave the dialog open and unchanged; complete input must accept and close it without a box.
TEST_P(EmptyFields, BoxOverTheDialogWhichStaysOpenWithItsInput)
{
    const FieldCase& c = GetParam();
    std::unique_ptr<QDialog> dialog(c.make());
    dialog->show();
    zyntest::settle(2);
    // Taken after the dialog is shown and settled, so the comparison at the end sees only what the
    // OK press changed.
    const QStringList before = c.fields(dialog.get());
    // click() runs the connected slots before it returns, so the box record and the dialog's state
    // can be checked right away.
    buttonWithText(dialog.get(), "IDCS_OK")->click();
    if (!c.boxExpected) {
        EXPECT_TRUE(m_boxes.empty());
        EXPECT_EQ(dialog->result(), QDialog::Accepted);
        EXPECT_FALSE(dialog->isVisible());
        return;
    }
    ASSERT_EQ(m_boxes.size(), 1u);
    EXPECT_EQ(m_boxes[0].kind, c.kind);
    EXPECT_EQ(m_boxes[0].text, tr("IDCS_INCOMPLETE_INFO"));
    EXPECT_EQ(m_boxes[0].buttons, 3);
    EXPECT_EQ(m_boxes[0].parent, dialog.get());
    // Visibility is what proves the dialog is still open: a dialog that has not finished also
    // reports 0, which equals Rejected, so the result alone would not tell open from cancelled.
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_EQ(dialog->result(), QDialog::Rejected);
    EXPECT_EQ(c.fields(dialog.get()), before);
}

// The modify and check rows expect an error box, the export rows a warning. The last row fills all
// three fields with "a", "b" and "c": although the new and repeated passwords differ, the dialog
// accepts, so comparing them is left to the code that opened it.
INSTANTIATE_TEST_SUITE_P(
    Cases, EmptyFields,
    ::testing::Values(
        FieldCase{"modifyNoUser", [] { return modify("", "pw"); }, userPwdFields, true, MsgBox::Kind::Error},
        FieldCase{"modifyNoPassword", [] { return modify("admin", ""); }, userPwdFields, true,
                  MsgBox::Kind::Error},
        FieldCase{"modifyFilled", [] { return modify("admin", "pw"); }, userPwdFields, false,
                  MsgBox::Kind::Error},
        FieldCase{"checkNoPassword", [] { return check("admin", ""); }, userPwdFields, true,
                  MsgBox::Kind::Error},
        FieldCase{"checkNoUser", [] { return check("", "pw"); }, userPwdFields, true, MsgBox::Kind::Error},
        FieldCase{"checkFilled", [] { return check("admin", "pw"); }, userPwdFields, false,
                  MsgBox::Kind::Error},
        FieldCase{"exportNoCurrent", [] { return exportPwd("", "b", "b"); }, exportFields, true,
                  MsgBox::Kind::Warning},
        FieldCase{"exportNoNew", [] { return exportPwd("a", "", "b"); }, exportFields, true,
                  MsgBox::Kind::Warning},
        FieldCase{"exportNoRepeat", [] { return exportPwd("a", "b", ""); }, exportFields, true,
                  MsgBox::Kind::Warning},
        FieldCase{"exportMismatchIsTheCallersWork", [] { return exportPwd("a", "b", "c"); }, exportFields,
                  false, MsgBox::Kind::Warning}),
    [](const auto& info) { return std::string(info.param.name); });

// Checks the defaults as well as the round trip: saving the password starts switched on, skipping
// the password next time starts switched off. The export values differ from each other, so two
// swapped outputs would show up.
TEST_F(SmallDialogs, AcceptedValuesReadBack)
{
    CModifyDlg modifyDlg;
    EXPECT_TRUE(modifyDlg.isSavePassword());
    modifyDlg.setUser("admin").setPassword("secret").setSavePassword(false);
    EXPECT_EQ(modifyDlg.user(), "admin");
    EXPECT_EQ(modifyDlg.password(), "secret");
    EXPECT_FALSE(modifyDlg.isSavePassword());

    CCheckUserPwdDlg checkDlg;
    EXPECT_FALSE(checkDlg.isNoPasswordNextTime());
    checkDlg.checkBox()->setChecked(true);
    EXPECT_TRUE(checkDlg.isNoPasswordNextTime());

    QString a;
    QString b;
    QString c;
    std::unique_ptr<QDialog> exportDlg(exportPwd("old", "new1", "new2"));
    static_cast<CModExportPwdDlg*>(exportDlg.get())->getPasswords(a, b, c);
    EXPECT_EQ(QStringList({a, b, c}), QStringList({"old", "new1", "new2"}));
}

// ---- Return in a password field ----

enum class Reach {
    Tab, // Tab from the field before it
    Click, // a click into the field's text
};

// One way of getting into a password field before Return is pressed. The route matters because the
// focus, and with it the button that answers Return, can depend on how the field was entered.
struct ReturnCase
{
    const char* name;
    std::function<QDialog*()> make;
    // Called only for Reach::Tab; the click rows leave it null.
    std::function<QLineEdit*(QDialog*)> before; // the field Tab starts from
    std::function<PasswordLineEdit*(QDialog*)> field;
    Reach reach;
};

// Names the row in test listings (the default prints its bytes).
void PrintTo(const ReturnCase& c, std::ostream* os)
{
    *os << c.name;
}

class ReturnInPassword : public SmallDialogs, public ::testing::WithParamInterface<ReturnCase>
{};

// Return after typing a password presses the dialog's OK button; the field keeps hiding the text
// and the eye stays as it was (mend: the eye was the dialog's default button, Return showed the
// password in clear and a second one hid it again).
TEST_P(ReturnInPassword, PressesOkAndTheTextStaysHidden)
{
    const ReturnCase& c = GetParam();
    std::unique_ptr<QDialog> dialog(c.make());
    dialog->show();
    // Key focus belongs to the active window, so without this the focus check below could fail
    // although the dialog is right.
    QApplication::setActiveWindow(dialog.get());
    zyntest::settle(2);
    PasswordLineEdit* field = c.field(dialog.get());
    if (c.reach == Reach::Tab) {
        QLineEdit* before = c.before(dialog.get());
        // Focus is placed on the preceding field directly, so the Tab that follows tests the real
        // tab order into the password field.
        before->setFocus(Qt::OtherFocusReason);
        QTest::keyClick(before, Qt::Key_Tab);
    } else {
        // Ten pixels from the left edge at half height, so the click lands at the start of the
        // field's text.
        QTest::mouseClick(field, Qt::LeftButton, Qt::NoModifier, QPoint(10, field->height() / 2));
    }
    // If the field was not reached, the typed keys would go elsewhere and the later checks would
    // mean nothing, so the test stops here.
    ASSERT_EQ(QApplication::focusWidget(), field);
    QTest::keyClicks(field, "pass");
    // The spy is attached before the first Return so that this press is counted too.
    QSignalSpy okPressed(buttonWithText(dialog.get(), "IDCS_OK"), &QPushButton::clicked);
    // The state is checked after each press, because a password shown by the first Return and
    // hidden by the second would look right at the end.
    for (int press = 0; press < 2; ++press) {
        // The key goes to whatever holds the focus now, as a real key press would, since the first
        // Return may have moved it.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        EXPECT_EQ(field->echoMode(), QLineEdit::Password) << "after Return " << press + 1;
        EXPECT_FALSE(field->eyeButton()->isChecked());
        if (!dialog->isVisible())
            break; // accepted: the first Return was enough
    }
    // At least one, not exactly one: a dialog that stays open gets a second Return, which may
    // press OK again.
    EXPECT_GE(okPressed.count(), 1);
    EXPECT_EQ(field->text(), "pass");
}

// The modify dialog starts with the user filled and the password empty; the export dialog's other
// rows are left empty, so OK answers with a box and the dialog stays open for the second Return.
INSTANTIATE_TEST_SUITE_P(
    Dialogs, ReturnInPassword,
    ::testing::Values(
        ReturnCase{"checkAfterTab", [] { return check("admin", ""); },
                   [](QDialog* d) { return static_cast<CCheckUserPwdDlg*>(d)->userEdit(); },
                   [](QDialog* d) { return static_cast<CCheckUserPwdDlg*>(d)->passwordEdit(); }, Reach::Tab},
        ReturnCase{"checkAfterClick", [] { return check("admin", ""); }, nullptr,
                   [](QDialog* d) { return static_cast<CCheckUserPwdDlg*>(d)->passwordEdit(); },
                   Reach::Click},
        ReturnCase{"modifyAfterTab", [] { return modify("admin", ""); },
                   [](QDialog* d) { return static_cast<CModifyDlg*>(d)->userEdit(); },
                   [](QDialog* d) { return static_cast<CModifyDlg*>(d)->passwordEdit(); }, Reach::Tab},
        ReturnCase{"exportCurrentAfterClick", [] { return new CModExportPwdDlg; }, nullptr,
                   [](QDialog* d) { return static_cast<CModExportPwdDlg*>(d)->rowEdit(0); }, Reach::Click},
        ReturnCase{"exportNewAfterTab", [] { return new CModExportPwdDlg; },
                   [](QDialog* d) { return static_cast<CModExportPwdDlg*>(d)->rowEdit(0); },
                   [](QDialog* d) { return static_cast<CModExportPwdDlg*>(d)->rowEdit(1); }, Reach::Tab},
        ReturnCase{"exportRepeatAfterTab", [] { return exportPwd("a", "b", ""); },
                   [](QDialog* d) { return static_cast<CModExportPwdDlg*>(d)->rowEdit(1); },
                   [](QDialog* d) { return static_cast<CModExportPwdDlg*>(d)->rowEdit(2); }, Reach::Tab}),
    [](const auto& info) { return std::string(info.param.name); });

// The counterpart of the Return tests: a mouse click on the eye must still toggle the echo mode,
// to clear text on the first click and back to hidden on the second.
TEST_F(SmallDialogs, ButAClickOnTheEyeShowsThePassword)
{
    CCheckUserPwdDlg dlg;
    dlg.show();
    zyntest::settle(2);
    PasswordLineEdit* field = dlg.passwordEdit();
    QTest::mouseClick(field->eyeButton(), Qt::LeftButton);
    EXPECT_EQ(field->echoMode(), QLineEdit::Normal);
    QTest::mouseClick(field->eyeButton(), Qt::LeftButton);
    EXPECT_EQ(field->echoMode(), QLineEdit::Password);
}

// ---- lengths and the fixed user name ----

struct EditCase
{
    const char* name;
    std::function<QDialog*()> make;
    std::function<QLineEdit*(QDialog*)> edit;
};

// Names the row in test listings (the default prints its bytes).
void PrintTo(const EditCase& c, std::ostream* os)
{
    *os << c.name;
}

class PasswordLength : public SmallDialogs, public ::testing::WithParamInterface<EditCase>
{};

// The limit must hold for both ways of entering text. Of the seventeen letters a to q, the first
// sixteen stay, so the text ends in "p" and the "q" is dropped.
TEST_P(PasswordLength, SeventeenTypedOrPastedCharactersKeepSixteen)
{
    std::unique_ptr<QDialog> dialog(GetParam().make());
    QLineEdit* edit = GetParam().edit(dialog.get());
    EXPECT_EQ(edit->echoMode(), QLineEdit::Password);
    const QString seventeen = "abcdefghijklmnopq";
    zyntest::typeText(edit, seventeen);
    EXPECT_EQ(edit->text(), seventeen.left(16));
    // Emptied before pasting: a field already holding sixteen characters would pass the next check
    // even if the paste did nothing.
    edit->clear();
    QGuiApplication::clipboard()->setText(seventeen);
    edit->paste();
    EXPECT_EQ(edit->text(), seventeen.left(16));
}

// Covers each password edit of the three dialogs, since the export dialog has three separate edits
// that each need the limit.
INSTANTIATE_TEST_SUITE_P(
    Edits, PasswordLength,
    ::testing::Values(EditCase{"modify", [] { return new CModifyDlg; },
                               [](QDialog* d) { return static_cast<CModifyDlg*>(d)->passwordEdit(); }},
                      EditCase{"check", [] { return new CCheckUserPwdDlg; },
                               [](QDialog* d) { return static_cast<CCheckUserPwdDlg*>(d)->passwordEdit(); }},
                      EditCase{"exportCurrent", [] { return new CModExportPwdDlg; },
                               [](QDialog* d) { return static_cast<CModExportPwdDlg*>(d)->rowEdit(0); }},
                      EditCase{"exportNew", [] { return new CModExportPwdDlg; },
                               [](QDialog* d) { return static_cast<CModExportPwdDlg*>(d)->rowEdit(1); }},
                      EditCase{"exportRepeat", [] { return new CModExportPwdDlg; },
                               [](QDialog* d) { return static_cast<CModExportPwdDlg*>(d)->rowEdit(2); }}),
    [](const auto& info) { return std::string(info.param.name); });

// The check dialog asks about a user the caller chose, so typing must not alter the name. The
// modify dialog's name is free text and must not inherit the sixteen-character limit of the
// passwords.
TEST_F(SmallDialogs, CheckDialogKeepsTheCallersUserModifyDialogTakesLongNames)
{
    CCheckUserPwdDlg checkDlg;
    checkDlg.setUser("admin");
    EXPECT_TRUE(checkDlg.userEdit()->isReadOnly());
    zyntest::typeText(checkDlg.userEdit(), "x");
    EXPECT_EQ(checkDlg.user(), "admin");

    CModifyDlg modifyDlg;
    EXPECT_FALSE(modifyDlg.userEdit()->isReadOnly());
    // Eight letters repeated ten times give 80 characters, well past the password limit.
    const QString longName = QString("operator").repeated(10);
    zyntest::typeText(modifyDlg.userEdit(), longName);
    EXPECT_EQ(modifyDlg.user(), longName);
}

// ---- label column ----

// The text's width in the label's font, rounded up so that the text fits.
int textWidth(const QLabel* label)
{
    // The fractional width is rounded up: 41.2 becomes 42, whereas rounding down would leave the
    // column a fraction too narrow.
    return qCeil(QFontMetricsF(label->font()).horizontalAdvance(label->text()));
}

// One call of zyn::maxLabelWidth: the lower bound, the margin added to each text, and the label
// texts.
struct WidthCase
{
    const char* name;
    int minimum;
    int margin;
    QStringList texts; // "<null>" stands for a null entry
    // States which side must decide the result. This guards against a row that meets the formula
    // but, in the font in use, no longer tests the case it is named for.
    bool minimumWins;
};

// Names the row in test listings (the default prints its bytes).
void PrintTo(const WidthCase& c, std::ostream* os)
{
    *os << c.name;
}

class LabelWidth : public SmallDialogs, public ::testing::WithParamInterface<WidthCase>
{};

// Works out the expected width with the same rule, the larger of the minimum and the widest text
// plus margin, and then checks through minimumWins that the intended side decided it. Null entries
// contribute nothing.
TEST_P(LabelWidth, WidestTextPlusMarginAtLeastTheMinimum)
{
    const WidthCase& c = GetParam();
    // Owns the labels until the end of the test; the second vector only borrows the pointers and
    // also holds the null entries.
    std::vector<std::unique_ptr<QLabel>> owned;
    std::vector<const QLabel*> labels;
    int expected = c.minimum;
    for (const QString& t : c.texts) {
        if (t == "<null>") {
            labels.push_back(nullptr);
            continue;
        }
        owned.push_back(std::make_unique<QLabel>(t));
        labels.push_back(owned.back().get());
        // The margin belongs to the text and not to the minimum: with minimum 3, margin 7 and
        // empty texts the result is 7, not 10.
        expected = std::max(expected, c.margin + textWidth(owned.back().get()));
    }
    int result = 0;
    // The labels are passed as a braced list, whose length is fixed when the code is compiled, so
    // each count used by the rows needs its own call.
    switch (labels.size()) {
    case 0: result = zyn::maxLabelWidth(c.minimum, c.margin, {}); break;
    case 1: result = zyn::maxLabelWidth(c.minimum, c.margin, {labels[0]}); break;
    default:
        // Keeps a new row with another number of texts from reading past the end of the vector;
        // such a row needs a case of its own.
        ASSERT_EQ(labels.size(), 3u);
        result = zyn::maxLabelWidth(c.minimum, c.margin, {labels[0], labels[1], labels[2]});
    }
    EXPECT_EQ(result, expected);
    if (c.minimumWins)
        EXPECT_EQ(result, c.minimum);
    else
        EXPECT_GT(result, c.minimum);
}

// The rows cover no labels, a text narrower than the minimum, a margin that counts, the widest
// entry in the middle, nulls around a real label, and empty texts.
INSTANTIATE_TEST_SUITE_P(
    Cases, LabelWidth,
    ::testing::Values(WidthCase{"noLabelGivesTheMinimum", 60, 10, {}, true},
                      WidthCase{"shortLabelKeepsTheMinimum", 200, 0, {"IP"}, true},
                      WidthCase{"marginAddedToTheText", 10, 25, {"Address"}, false},
                      WidthCase{"widestOfThree", 60, 5, {"A", "A much longer label", "Mid label"}, false},
                      WidthCase{
                          "nullEntriesSkipped", 85, 5, {"<null>", "Password confirmation", "<null>"}, false},
                      WidthCase{"emptyTextsGiveTheMargin", 3, 7, {"", "", ""}, false}),
    [](const auto& info) { return std::string(info.param.name); });

// The export dialog must size its label column by the widest label and shift the edits along with
// it, both when first shown and after a label's text has changed.
TEST_F(SmallDialogs, LongLabelWidensTheExportLabelColumn)
{
    CModExportPwdDlg dlg;
    dlg.show();
    zyntest::settle(2);
    // Minimum 60 and margin 0, so the column is the widest label text or 60 pixels, whichever is
    // larger.
    const int column = zyn::maxLabelWidth(60, 0, {dlg.rowLabel(0), dlg.rowLabel(1), dlg.rowLabel(2)});
    // Rows are 35 pixels apart, at y 65, 100 and 135. An edit starts at column + 70, which is the
    // label's left edge at 60, the column and a gap of 10; a column of 60 puts it at x 130.
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(dlg.rowLabel(i)->geometry(), QRect(60, 65 + 35 * i, column, 30));
        EXPECT_EQ(dlg.rowEdit(i)->geometry(), QRect(column + 70, 65 + 35 * i, 200, 30));
    }
    dlg.rowLabel(1)->setText("A considerably longer translation of the label");
    const int wide = textWidth(dlg.rowLabel(1));
    // If the new text were not wider than the old column, the checks below could pass without any
    // change in layout.
    ASSERT_GT(wide, column);
    // One pixel more is enough to send the dialog a resize event; the new column is expected after
    // that.
    dlg.resize(dlg.width() + 1, dlg.height());
    zyntest::settle(1);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(dlg.rowLabel(i)->width(), wide);
        EXPECT_EQ(dlg.rowEdit(i)->x(), wide + 70);
    }
}

// ---- texts in the forms' fixed sizes ----

// Mend: where the Windows font is absent, "User name" and "Password" in their 60-pixel labels, the
// About box's name line and the re-entry dialog's title wrapped mid-word or were cut.
TEST_F(SmallDialogs, TheFixedSizeTextsFitOnOneLine)
{
    CCheckUserPwdDlg check;
    CAboutDlg about;
    // Counts the labels measured, so the test cannot pass merely because the search found none or
    // they were all empty.
    int looked = 0;
    // The casts give both entries the common type QDialog*, without which the braced list has no
    // single element type.
    for (QDialog* dialog : {static_cast<QDialog*>(&check), static_cast<QDialog*>(&about)}) {
        dialog->show();
        QCoreApplication::processEvents();
        for (const ZynLabel* label : dialog->findChildren<ZynLabel*>()) {
            if (label->text().isEmpty())
                continue;
            // Measured in the label's own font and compared with its contents rectangle, so a
            // margin or border in the label reduces the room the text may take.
            const int advance = QFontMetrics(label->font()).horizontalAdvance(label->text());
            // Strictly less: a text as wide as its room loses its last letter to rounding.
            EXPECT_LT(advance, label->contentsRect().width()) << label->text().toStdString();
            ++looked;
        }
    }
    EXPECT_GE(looked, 7) << "title, user name and password; title and four lines";
}

// ---- about box ----

TEST_F(SmallDialogs, AboutLinesReadNameVersionDateCopyright)
{
    CAboutDlg about;
    EXPECT_EQ(about.size(), QSize(400, 220));
    EXPECT_EQ(about.titleLabel()->text(), tr("IDCS_ABOUT_TOOL"));
    EXPECT_EQ(about.lineText(0), tr("IDCS_NAME") + " : " + tr("IDCS_TOOL_NAME"));
    EXPECT_EQ(about.lineText(1),
              tr("IDCS_VERSION") + " : " + QString::fromStdString(zyn::App::instance().GetVersionText()));
    const QString datePrefix = tr("IDCS_DATE") + " : ";
    ASSERT_TRUE(about.lineText(2).startsWith(datePrefix));
    // The build date changes with each build, so only its shape is checked: "Dec 4 2026" matches,
    // while "Dec  4 2026" with two spaces or "Dec 04 2026" does not.
    const QString date = about.lineText(2).mid(datePrefix.size());
    EXPECT_TRUE(QRegularExpression("^[A-Z][a-z]{2} [1-9][0-9]? [0-9]{4}$").match(date).hasMatch())
        << date.toStdString();
    EXPECT_EQ(about.lineText(3), tr("IDCS_COPYRIGHT"));
    EXPECT_EQ(about.findChild<QLabel*>("logo")->styleSheet(),
              QStringLiteral("QLabel{ border-image: url(\"%1\");}")
                  .arg(Translator::instance().findFile("skin/logo.png")));
}

// The compiler's date macro pads a one-digit day with a space to two characters. The padding must
// go, while a two-digit day comes through unchanged.
TEST_F(SmallDialogs, CompilerDateLosesItsPadding)
{
    EXPECT_EQ(CAboutDlg::formatBuildDate("Dec  4 2026"), "Dec 4 2026");
    EXPECT_EQ(CAboutDlg::formatBuildDate("Dec 14 2026"), "Dec 14 2026");
}

TEST_F(SmallDialogs, AboutOkAndCloseBothEndTheRunWithZero)
{
    for (bool viaOk : {true, false}) {
        SCOPED_TRACE(viaOk ? "OK" : "close");
        CAboutDlg about;
        // exec() blocks until the dialog ends, so the click is queued beforehand and fires inside
        // the dialog's own event loop.
        QTimer::singleShot(0, [&] {
            ASSERT_EQ(QApplication::activeModalWidget(), &about);
            (viaOk ? static_cast<QPushButton*>(about.okButton()) : about.closeButton())->click();
        });
        // The dialog is the timer's receiver, so once it is destroyed at the end of the pass a
        // pending timeout has no effect on it.
        QTimer::singleShot(5000, &about, &QDialog::reject); // never hang
        EXPECT_EQ(about.exec(), 0);
    }
}

// ---- dragging by the band ----

struct DialogDragCase
{
    const char* name;
    std::function<QDialog*()> make;
};

// Names the row in test listings (the default prints its bytes).
void PrintTo(const DialogDragCase& c, std::ostream* os)
{
    *os << c.name;
}

class DialogDrag : public SmallDialogs, public ::testing::WithParamInterface<DialogDragCase>
{};

// Pins the lower edge of the drag band to the pixel: a press at y 45 moves the dialog, a press at
// y 46 does not.
TEST_P(DialogDrag, BandAboveY46DragsBelowDoesNot)
{
    std::unique_ptr<QDialog> dialog(GetParam().make());
    dialog->move(100, 100);
    dialog->show();
    zyntest::settle(2);
    for (const auto& [pressY, moves] : {std::pair{45, true}, std::pair{46, false}}) {
        SCOPED_TRACE(pressY);
        // Read again in each pass, because the first drag has already moved the dialog; the second
        // pass measures from where that one ended.
        const QPoint start = dialog->pos();
        zyntest::sendMouse(dialog.get(), QEvent::MouseButtonPress, QPoint(50, pressY), Qt::LeftButton,
                           Qt::LeftButton);
        // A move event reports no changed button but lists the left one as held. From (50, 45) to
        // (80, 145) the pointer travels 30 across and 100 down, and the dialog must follow by the
        // same amount.
        zyntest::sendMouse(dialog.get(), QEvent::MouseMove, QPoint(80, pressY + 100), Qt::NoButton,
                           Qt::LeftButton);
        EXPECT_EQ(dialog->pos() - start, moves ? QPoint(30, 100) : QPoint(0, 0));
        // Ends the drag, so the second press does not start with a drag still in progress.
        zyntest::sendMouse(dialog.get(), QEvent::MouseButtonRelease, QPoint(0, 0), Qt::LeftButton,
                           Qt::NoButton);
    }
}

// The same band height is required of all four dialogs, so a change to one of them fails under its
// own name.
INSTANTIATE_TEST_SUITE_P(Dialogs, DialogDrag,
                         ::testing::Values(DialogDragCase{"about", [] { return new CAboutDlg; }},
                                           DialogDragCase{"modify", [] { return new CModifyDlg; }},
                                           DialogDragCase{"check", [] { return new CCheckUserPwdDlg; }},
                                           DialogDragCase{"export", [] { return new CModExportPwdDlg; }}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
