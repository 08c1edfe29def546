// Validators and key handling of the line edits, and the password field's eye.

#include "WidgetTestSupport.h"

#include "widgets/PasswordLineEdit.h"
#include "widgets/ZynLineEdit.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QPushButton>
#include <QValidator>

#include <gtest/gtest.h>

namespace {

// Checks the line edits from two sides: whole strings go straight to a validator through
// validate(), and keys go through zyntest::typeText, where a refused key shows up as a character
// missing from the text. The tables pair a text with the state it must give. Each test builds its
// own widgets, so the fixture only sets up the application before the first of them. The password
// tests look at where the eye button sits and at the echo mode it switches.
class LineEdits : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { zyntest::app(); }
};

// Asks the validator without touching the edit's text or its maxLength. The text is a copy because
// QValidator::validate takes non-const references. The edit must have a validator, as the pointer
// is dereferenced.
QValidator::State validate(const QLineEdit& edit, QString text)
{
    int pos = text.size();
    return edit.validator()->validate(text, pos);
}

struct ValidatorCase
{
    const char* text;
    QValidator::State state;
};

TEST_F(LineEdits, ZynLineEditHasNoContextMenu)
{
    ZynLineEdit edit;
    EXPECT_EQ(edit.contextMenuPolicy(), Qt::NoContextMenu);
    EXPECT_FALSE(edit.testAttribute(Qt::WA_MacShowFocusRect));
}

TEST_F(LineEdits, PortValidatorTable)
{
    // 65535 and 65536 both have five digits, so this pair pins the limit to the value and not to
    // the length.
    const ValidatorCase cases[] = {
        {"0", QValidator::Acceptable},         {"80", QValidator::Acceptable},
        {"65535", QValidator::Acceptable},     {"65536", QValidator::Invalid},
        {"99999", QValidator::Invalid},        {"123456", QValidator::Invalid},
        {"", QValidator::Intermediate},        {"8a", QValidator::Invalid},
        {"-1", QValidator::Invalid},           {"1,000", QValidator::Invalid},
        {"1.000", QValidator::Invalid},        {"1 000", QValidator::Invalid},
        {"\u0661\u0662", QValidator::Invalid}, // Arabic-Indic digits
    };
    PortLineEdit edit;
    for (const ValidatorCase& c : cases)
        EXPECT_EQ(validate(edit, QString::fromUtf8(c.text)), c.state) << c.text;
}

TEST_F(LineEdits, PortValidatorIgnoresTheUserLocale)
{
    // A default-constructed QLocale is the current default, so it has to be taken before the next
    // line replaces it. In German the dot groups thousands: a validator that followed the default
    // could read 1.000 as 1000.
    const QLocale saved;
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    PortLineEdit edit;
    EXPECT_EQ(validate(edit, "1.000"), QValidator::Invalid);
    EXPECT_EQ(validate(edit, "8080"), QValidator::Acceptable);
    QLocale::setDefault(saved);
}

TEST_F(LineEdits, PortTypingDropsPlusAndStopsAtTheTop)
{
    PortLineEdit edit;
    zyntest::typeText(&edit, "+8+0");
    EXPECT_EQ(edit.text(), "80");

    edit.clear();
    zyntest::typeText(&edit, "65535");
    EXPECT_EQ(edit.text(), "65535");
    EXPECT_TRUE(edit.hasAcceptableInput());

    edit.clear();
    zyntest::typeText(&edit, "65536");
    // 6553 is in range, but the last 6 would make 65536, so that key alone is refused.
    EXPECT_EQ(edit.text(), "6553");

    edit.clear();
    edit.setRange(1, 1024);
    zyntest::typeText(&edit, "2000");
    EXPECT_NE(edit.text(), "2000");
    EXPECT_FALSE(edit.text() == "2000" && edit.hasAcceptableInput());
    edit.clear();
    zyntest::typeText(&edit, "1024");
    EXPECT_TRUE(edit.hasAcceptableInput());

    edit.setBottom(100);
    // 99 is below the bottom, yet one more digit could bring it into 100 to 1024, as in 990, so it
    // is unfinished and not wrong.
    EXPECT_EQ(validate(edit, "99"), QValidator::Intermediate);
    edit.setTop(200);
    EXPECT_EQ(validate(edit, "300"), QValidator::Invalid);
}

TEST_F(LineEdits, PhoneNumberIsAtMostFifteenDigits)
{
    PhoneNumLineEdit edit;
    EXPECT_EQ(edit.maxLength(), 15);
    EXPECT_EQ(validate(edit, "0123456789"), QValidator::Acceptable);
    EXPECT_EQ(validate(edit, "12a"), QValidator::Invalid);
    EXPECT_EQ(validate(edit, "+49"), QValidator::Invalid);
    zyntest::typeText(&edit, "12345678901234567890");
    EXPECT_EQ(edit.text(), "123456789012345");
    edit.clear();
    zyntest::typeText(&edit, "1x2-3");
    EXPECT_EQ(edit.text(), "123");
}

TEST_F(LineEdits, EMailValidatorTable)
{
    // The last label needs two letters: a.bc passes, while example.c is still waiting for one
    // more. An underscore is taken before the @ but not after it.
    const ValidatorCase cases[] = {
        {"john.doe@a.bc", QValidator::Acceptable},
        {"a_b+c,d-e.f@mail-1.example.org", QValidator::Acceptable},
        {"x@host.museum", QValidator::Acceptable},
        {"JOHN@EXAMPLE.COM", QValidator::Acceptable},
        {"john@example", QValidator::Intermediate}, // ends after a domain without a dot
        {"john@", QValidator::Intermediate},
        {"john", QValidator::Intermediate},
        {"john@example.c", QValidator::Intermediate},
        {"", QValidator::Intermediate},
        {"john doe@example.com", QValidator::Invalid},
        {"john@exa_mple.com", QValidator::Invalid},
        {"john@@example.com", QValidator::Invalid},
        {"@example.com", QValidator::Invalid},
        {"j\u00f6hn@example.com", QValidator::Invalid},
    };
    EMailLineEdit edit;
    EXPECT_EQ(edit.maxLength(), 60);
    ASSERT_TRUE(edit.validator());
    for (const ValidatorCase& c : cases)
        EXPECT_EQ(validate(edit, QString::fromUtf8(c.text)), c.state) << c.text;
}

TEST_F(LineEdits, EMailTypingTakesAValidAddress)
{
    EMailLineEdit edit;
    zyntest::typeText(&edit, "a.b@c.de");
    EXPECT_EQ(edit.text(), "a.b@c.de");
    EXPECT_TRUE(edit.hasAcceptableInput());
}

// A long text that cannot become an address must be refused at once, not after seconds of
// backtracking.
TEST_F(LineEdits, EMailRefusesALongBadTextQuickly)
{
    EMailLineEdit edit;
    // 4 + 53 + 1 characters make 58, and the second text is 28 + 1 + 28 + 1; both stay below the
    // field's limit of 60.
    const QString bad = QStringLiteral("a@b.") + QString(53, QLatin1Char('a')) + QStringLiteral("!");
    ASSERT_EQ(bad.size(), 58);
    const QString nested = QString(28, QLatin1Char('a')) + QStringLiteral("@") + QString(28, QLatin1Char('.'))
                           + QStringLiteral("!");
    ASSERT_EQ(nested.size(), 58);
    QElapsedTimer timer;
    timer.start();
    EXPECT_EQ(validate(edit, bad), QValidator::Invalid);
    EXPECT_EQ(validate(edit, nested), QValidator::Invalid);
    EXPECT_LT(timer.elapsed(), 500);
}

TEST_F(LineEdits, PasswordEyeIsPlacedOnFirstShow)
{
    PasswordLineEdit edit;
    QPushButton* eye = edit.findChild<QPushButton*>("eye");
    ASSERT_TRUE(eye);
    EXPECT_EQ(eye, edit.eyeButton());
    EXPECT_TRUE(eye->isCheckable());
    EXPECT_FALSE(eye->isChecked());
    EXPECT_EQ(edit.contextMenuPolicy(), Qt::NoContextMenu);

    edit.resize(200, 31);
    edit.show();
    // With a width of 200, 177 leaves 3 pixels to the right of the 20 pixel button; (31 - 20) / 2
    // is 5 in whole numbers.
    EXPECT_EQ(eye->geometry(), QRect(177, 5, 20, 20));

    edit.resize(150, 40);
    // The edit is visible now, so the button has to follow a resize too: 150 - 20 - 3 = 127 and
    // (40 - 20) / 2 = 10.
    EXPECT_EQ(eye->geometry(), QRect(127, 10, 20, 20));
}

TEST_F(LineEdits, PasswordEyeShowsTheTextWhileChecked)
{
    PasswordLineEdit edit;
    edit.setEchoMode(QLineEdit::Password);
    edit.setText("secret");
    edit.eyeButton()->setChecked(true);
    EXPECT_EQ(edit.echoMode(), QLineEdit::Normal);
    EXPECT_EQ(edit.displayText(), "secret");
    edit.eyeButton()->setChecked(false);
    EXPECT_EQ(edit.echoMode(), QLineEdit::Password);
    EXPECT_NE(edit.displayText(), "secret");
}

} // namespace
