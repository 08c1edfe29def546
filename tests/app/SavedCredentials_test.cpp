// The saved device credentials: the protected password form, loading at construction, the side
// panel's changes and the save box, the re-entry before a batch, the strength grades.
#include "WindowFixture.h"

#include "app/AppMain.h"
#include "app/AppText.h"
#include "app/SavedPassword.h"

#include "common/Base64.h"
#include "common/IniFile.h"
#include "common/PasswordKeys.h"
#include "common/Rsa.h"
#include "widgets/CCheckUserPwdDlg.h"
#include "widgets/PasswordLineEdit.h"
#include "widgets/ZynCheckBox.h"

#include "../support/NamedRows.h"
#include "../support/PrivateNetns.h"

#include <QFile>
#include <QFontMetrics>
#include <QLabel>
#include <QPushButton>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>

using namespace std::chrono_literals;
using zyn::apptest::WindowTest;

namespace {

// ---- strength grades ----

struct StrengthRow
{
    const char* name;
    std::string password;
    // The exact grade expected, from 0 to 3. In these rows 0 goes to an empty password and to
    // those of 17 characters, so it means "not acceptable" rather than "weak".
    int strength;
};

// Brings head to exactly length bytes: padded("Aa1!", 7, 'x') gives "Aa1!xxx". A head longer than
// length would be cut. The fill has to be of a class head already holds, or the padding itself
// would change the grade under test.
std::string padded(const std::string& head, std::size_t length, char fill)
{
    std::string text = head;
    text.resize(length, fill);
    return text;
}

class PasswordStrength : public ::testing::TestWithParam<StrengthRow>
{};

TEST_P(PasswordStrength, GradesByClassAndLength)
{
    EXPECT_EQ(passwordStrength(GetParam().password), GetParam().strength);
}

// The rows stand on both sides of the two length limits, 7/8 and 16/17. Length outweighs class:
// four classes in 7 characters grade 1, not 2, and in 17 characters 0. Within 8 to 16 the classes
// decide, giving 3, 2 or 1 for the three kinds of password here.
INSTANTIATE_TEST_SUITE_P(
    Rows, PasswordStrength,
    ::testing::Values(
        StrengthRow{"Strong7", padded("Aa1!", 7, 'x'), 1}, StrengthRow{"Strong8", padded("Aa1!", 8, 'x'), 3},
        StrengthRow{"Strong16", padded("Aa1!", 16, 'x'), 3},
        StrengthRow{"Strong17", padded("Aa1!", 17, 'x'), 0}, StrengthRow{"Medium7", padded("a1", 7, '2'), 1},
        StrengthRow{"Medium8", padded("a1", 8, '2'), 2}, StrengthRow{"Medium16", padded("a1", 16, '2'), 2},
        StrengthRow{"Medium17", padded("a1", 17, '2'), 0}, StrengthRow{"Weak7", std::string(7, 'a'), 1},
        StrengthRow{"Weak8", std::string(8, 'a'), 1}, StrengthRow{"Weak16", std::string(16, '7'), 1},
        StrengthRow{"Weak17", std::string(17, 'a'), 0}, StrengthRow{"Empty", "", 0}),
    zyn::test::RowName());

// Level 0, the grade of an empty or over-long password, has no text of its own and gets the
// strictest one, that of level 3.
TEST(PasswordLevelTip, OneTwoThreeAndAnyOtherLevel)
{
    zyn::apptest::app();
    EXPECT_EQ(passwordLevelTip(1), zyn::translated("IDS_PasswordLevel1Tip"));
    EXPECT_EQ(passwordLevelTip(2), zyn::translated("IDS_PasswordLevel2Tip"));
    EXPECT_EQ(passwordLevelTip(3), zyn::translated("IDS_PasswordLevel3Tip"));
    EXPECT_EQ(passwordLevelTip(0), zyn::translated("IDS_PasswordLevel3Tip"));
}

// A refused password's tip says what the device requires, not only the name of a level.
struct TipRow
{
    const char* name;
    // The level the device demands, not the grade of a password in the row.
    int level;
    // Pieces looked for in the tip with case respected, so a rewording of the tip's text has to be
    // followed here.
    std::vector<const char*> says;
    std::string justMeets; // the shortest password that does what the tip says
    std::vector<std::string> fallsShort; // one character short of it, one class missing, one too long
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of TipRow.
// Without it a failure would print the struct as raw bytes, which here are mostly pointers and
// string internals.
void PrintTo(const TipRow& row, std::ostream* os)
{
    *os << row.name;
}

// Each password in the last list breaks one demand and keeps the others. For medium, "#111111" has
// both classes but 7 characters, "11111111" and "########" have the length but one class, and the
// padded one has 17 characters. For strong, the four middle entries lack in turn the upper-case
// letter, the lower-case letter, the digit and the special character.
const TipRow kTipRows[] = {
    {"weak",
     1,
     {"1 to 16 characters", "letter, digit or special character"},
     "!",
     {"", std::string(17, '!')}},
    {"medium",
     2,
     {"8 to 16 characters", "one digit", "letter or special character"},
     "#1111111",
     {"#111111", "11111111", "########", padded("#1", 17, '1')}},
    {"strong",
     3,
     {"8 to 16 characters", "upper-case letter", "lower-case letter", "digit", "special character"},
     "Aa1!aaaa",
     {"Aa1!aaa", "aa1!aaaa", "AA1!AAAA", "Aa!!aaaa", "Aa11aaaa", padded("Aa1!", 17, 'a')}},
};

class PasswordTips : public ::testing::TestWithParam<TipRow>
{};

TEST_P(PasswordTips, SayWhatTheDeviceRequires)
{
    zyn::apptest::app();
    const QString tip = passwordLevelTip(GetParam().level);
    for (const char* part : GetParam().says)
        EXPECT_TRUE(tip.contains(QLatin1String(part))) << tip.toStdString() << " lacks " << part;
}

// The tip's words and the grade agree: what the tip asks for is enough for its level, and a
// password that falls short of it by a character, a class or a length is graded below.
TEST_P(PasswordTips, WhatTheyAskForIsWhatTheGradeNeeds)
{
    const TipRow& row = GetParam();
    // At least, not exactly: a password that meets a tip may earn a higher grade than the tip asks
    // for.
    EXPECT_GE(passwordStrength(row.justMeets), row.level) << row.justMeets;
    // Repeating the last character up to 16 adds no new class, so only the length changes:
    // "#1111111" becomes one '#' and fifteen '1'.
    EXPECT_GE(passwordStrength(padded(row.justMeets, 16, row.justMeets.back())), row.level)
        << "the longest the tip allows";
    for (const std::string& shortOf : row.fallsShort)
        EXPECT_LT(passwordStrength(shortOf), row.level) << shortOf;
}

INSTANTIATE_TEST_SUITE_P(Rows, PasswordTips, ::testing::ValuesIn(kTipRows), zyn::test::RowName());

// ---- the protected form ----

class ProtectedPassword : public ::testing::Test
{
protected:
    // Protecting and unprotecting take their key pair from the program settings when one is set
    // there, so a settings file of the test's own has to be selected before either is called.
    void SetUp() override
    {
        m_world.writeAppIni(zyn::apptest::testAppIni());
        m_world.selectAppIni();
    }

    zyn::apptest::World m_world;
};

struct RoundTripRow
{
    const char* name;
    std::string password;
    // How many RSA blocks the stored form holds. A password is cut into pieces of at most 244
    // bytes and each piece becomes one block, so 244 bytes give 1 and 245 give 2.
    std::size_t blocks;
};

// WithParamInterface adds the parameter alone. TestWithParam would bring in a second
// ::testing::Test base beside the one that ProtectedPassword already has.
class ProtectedRoundTrip : public ProtectedPassword, public ::testing::WithParamInterface<RoundTripRow>
{};

TEST_P(ProtectedRoundTrip, GivesThePasswordBackFromWholeBlocksInOneLine)
{
    const std::string stored = zyn::protectPassword(GetParam().password);
    ASSERT_FALSE(stored.empty());
    // The stored form becomes the value of an ini setting, which ends with its line; a Base64
    // encoder that wraps its output would lose everything after the first break.
    EXPECT_EQ(stored.find_first_of("\r\n"), std::string::npos);
    // The built-in pair is 2048 bits, so a block is 2048 / 8 = 256 bytes whatever the length of
    // the piece inside it.
    EXPECT_EQ(zyn::base64Decode(stored).size(), GetParam().blocks * 256);
    EXPECT_EQ(zyn::unprotectPassword(stored), GetParam().password);
}

// The sizes count bytes, not characters: the NonAscii row has 11 characters in 16 bytes of UTF-8.
// When editing it, note that a hex escape swallows following hex digits; \xA4 ends here because
// 's' is not one.
INSTANTIATE_TEST_SUITE_P(
    Rows, ProtectedRoundTrip,
    ::testing::Values(RoundTripRow{"OneByte", "x", 1}, RoundTripRow{"OneFullPiece", std::string(244, 'p'), 1},
                      RoundTripRow{"TwoPieces", std::string(245, 'p'), 2},
                      RoundTripRow{"NonAscii", "P\xC3\xA4sswort-\xE5\xAF\x86\xE7\xA0\x81", 1}),
    zyn::test::RowName());

// No bytes means no pieces and so no blocks. Unprotecting an empty value gives an empty password
// too, so the two directions agree.
TEST_F(ProtectedPassword, AnEmptyPasswordHasNoProtectedForm)
{
    EXPECT_EQ(zyn::protectPassword(""), "");
}

struct BadStoredRow
{
    const char* name;
    // Turns a valid stored value into a damaged one. It is a function because the rows are built
    // before the tests run, while the valid value is made in the test body, after SetUp has
    // selected the settings.
    std::function<std::string(const std::string& good)> make;
};

class BadStoredPassword : public ProtectedPassword, public ::testing::WithParamInterface<BadStoredRow>
{};

// The result is all or nothing. In the TrailingPartialBlock row the first 256 bytes are intact and
// would decrypt to "secret", yet the extra 10 bytes must make the whole value count as unreadable.
TEST_P(BadStoredPassword, GivesAnEmptyPassword)
{
    const std::string good = zyn::protectPassword("secret");
    EXPECT_EQ(zyn::unprotectPassword(GetParam().make(good)), "");
}

// Changes the length of the encrypted bytes while the text stays valid Base64, so the block check
// is reached instead of the Base64 check. A positive change appends that many bytes (10 turns 256
// into 266), a negative one cuts them from the end (-1 leaves 255). The min keeps the erase
// position from wrapping below zero on a short input.
std::string reencoded(const std::string& good, int change)
{
    std::string bytes = zyn::base64Decode(good);
    if (change > 0)
        bytes.append(static_cast<std::size_t>(change), '\x01');
    else
        bytes.erase(bytes.size() - std::min(bytes.size(), static_cast<std::size_t>(-change)));
    return zyn::base64Encode(bytes);
}

// Garbage has the 344 characters that one stored block takes, but without '=' padding they decode
// to 344 / 4 * 3 = 258 bytes, which is no whole number of blocks.
INSTANTIATE_TEST_SUITE_P(
    Rows, BadStoredPassword,
    ::testing::Values(BadStoredRow{"Empty", [](const std::string&) { return std::string(); }},
                      BadStoredRow{"NoBase64", [](const std::string&) { return std::string("!!!!"); }},
                      BadStoredRow{"Garbage", [](const std::string&) { return std::string(344, 'A'); }},
                      BadStoredRow{"TrailingPartialBlock",
                                   [](const std::string& g) { return reencoded(g, 10); }},
                      BadStoredRow{"ShortBlock", [](const std::string& g) { return reencoded(g, -1); }},
                      BadStoredRow{"FlippedByte",
                                   [](const std::string& g) {
                                       std::string bytes = zyn::base64Decode(g);
                                       // XOR with a value other than zero is sure to change the
                                       // byte. The length stays at 256, so here the decryption has
                                       // to fail, not the size check.
                                       bytes[100] = static_cast<char>(bytes[100] ^ 0x55);
                                       return zyn::base64Encode(bytes);
                                   }}),
    zyn::test::RowName());

// A key pair changed in the program settings: values protected under the old pair give empty.
// (A 1024-bit pair: the Base64 of a 2048-bit private key is longer than a setting holds.)
TEST_F(ProtectedPassword, AnotherKeyPairInTheSettingsGivesAnEmptyPassword)
{
    // Made before the settings hold any pair, and so under the built-in one.
    const std::string stored = zyn::protectPassword("secret");
    char publicPem[4096] = {};
    char privatePem[8192] = {};
    zyn::RsaKey* key = zyn::rsaGenerateKey(1024);
    ASSERT_NE(key, nullptr);
    ASSERT_EQ(zyn::rsaGenerateKeyPair(publicPem, sizeof publicPem, privatePem, sizeof privatePem, &key), 0);
    zyn::rsaFreeKey(&key);
    IniFile& ini = IniFile::programIni();
    // The setting holds the Base64 of the PEM text, not the PEM itself, which spans several lines.
    // The buffers start zeroed, so the text handed over ends at its terminator.
    ASSERT_TRUE(ini.setString(std::string(zyn::kPasswordPublicKeySetting), zyn::base64Encode(publicPem),
                              std::string(zyn::kPasswordKeySection)));
    ASSERT_TRUE(ini.setString(std::string(zyn::kPasswordPrivateKeySetting), zyn::base64Encode(privatePem),
                              std::string(zyn::kPasswordKeySection)));
    EXPECT_EQ(zyn::unprotectPassword(stored), "");
    const std::string underNewPair = zyn::protectPassword("secret");
    // 1024 / 8 = 128 bytes for one block, half the size under the built-in pair: the new public
    // key was used. Reading the value back then proves the same for the private key.
    EXPECT_EQ(zyn::base64Decode(underNewPair).size(), 128u);
    EXPECT_EQ(zyn::unprotectPassword(underNewPair), "secret") << "the settings' pair is used both ways";
}

// The built-in private key written into the settings is cut by the store: nothing decrypts, and
// nothing else breaks.
TEST_F(ProtectedPassword, APrivateKeySettingCutByTheStoreGivesAnEmptyPassword)
{
    const std::string stored = zyn::protectPassword("secret");
    // Only the private half is set; the stored value was made with the built-in public key. The
    // store reports success although it keeps just part of the text, so the loss shows up first
    // when something is decrypted.
    ASSERT_TRUE(IniFile::programIni().setString(std::string(zyn::kPasswordPrivateKeySetting),
                                                std::string(zyn::kDefaultPasswordPrivateKey),
                                                std::string(zyn::kPasswordKeySection)));
    EXPECT_EQ(zyn::unprotectPassword(stored), "");
}

// ---- loading at construction ----

class Credentials : public WindowTest
{
protected:
    // Reads the window open at the moment, so it has to follow the open() or reopen() whose result
    // is wanted.
    std::pair<QString, QString> pair() const
    {
        QString user;
        QString password;
        m_window->getUserPwd(user, password);
        return {user, password};
    }

    // An empty argument leaves its key alone instead of writing an empty value, which lets a test
    // set one half of the pair. The password is protected with the program settings' keys even
    // when ini is the per-user file, so those settings must be selected first.
    static void store(IniFile& ini, const std::string& user, const std::string& password)
    {
        if (!user.empty())
            ini.setString(std::string("Username"), user, std::string("CONFIG"));
        if (!password.empty())
            ini.setString(std::string("Password"), zyn::protectPassword(password), std::string("CONFIG"));
    }
};

using Pair = std::pair<QString, QString>;

TEST_F(Credentials, PerUserValuesWinOverTheProgramsEachOnItsOwn)
{
    ZYN_RUN_IN_PRIVATE_NETNS();
    selectSettings();
    store(IniFile::programIni(), "program-user", "program-pass");
    // The comma operator finishes reopen() before pair() reads the new window. The inner
    // parentheses keep the macro from taking the two as separate arguments.
    EXPECT_EQ((reopen(), pair()), Pair("program-user", "program-pass"));

    store(userConfig(), "", "user-pass"); // a password alone: the program's user name stays
    EXPECT_EQ((reopen(), pair()), Pair("program-user", "user-pass"));

    // The per-user file still holds the password of the step before, so now both halves come from
    // it.
    store(userConfig(), "user-user", "");
    EXPECT_EQ((reopen(), pair()), Pair("user-user", "user-pass"));
}

// SavePassword governs writing, not reading: the pair in the file is used, while the box shows the
// setting as it stands.
TEST_F(Credentials, APerUserFileWithSavePasswordFalseStillLoads)
{
    ZYN_RUN_IN_PRIVATE_NETNS();
    selectSettings();
    userConfig().setBool("SavePassword", false, "CONFIG");
    store(userConfig(), "saved-user", "saved-pass");
    reopen();
    EXPECT_EQ(pair(), Pair("saved-user", "saved-pass"));
    EXPECT_FALSE(child<QCheckBox>("cbSavePassword")->isChecked());
    EXPECT_EQ(child<QLineEdit>("editUser")->text(), QStringLiteral("saved-user"));
}

// The value is proper Base64, but its 20 characters make 14 bytes, far less than a block. The user
// name still loads, and the password becomes empty instead of falling back to a default.
TEST_F(Credentials, AStoredPasswordThatDoesNotDecryptGivesAnEmptyOneAndNoMessage)
{
    ZYN_RUN_IN_PRIVATE_NETNS();
    selectSettings();
    userConfig().setString("Username", "kept", "CONFIG");
    userConfig().setString("Password", "bm53RITsrLJvb7itoaK=", "CONFIG");
    reopen();
    EXPECT_EQ(pair(), Pair("kept", ""));
    EXPECT_TRUE(zyn::apptest::boxTexts().isEmpty());
}

// Empty means something different for the two keys: an empty Username is passed over, while an
// empty Password, as left by clearing the save box, loads as no password.
TEST_F(Credentials, AnEmptyUsernameKeepsTheNameHeldSoFar)
{
    ZYN_RUN_IN_PRIVATE_NETNS();
    selectSettings();
    userConfig().setString("Username", "", "CONFIG");
    reopen();
    EXPECT_EQ(pair().first, QStringLiteral("admin"));
}

// ---- saving ----

mode_t modeOf(const std::string& path)
{
    // Gives 0 when the file cannot be read, which matches neither mode the tests compare with. The
    // mask drops the file type and keeps the permission and special bits.
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

TEST_F(Credentials, SavingNarrowsAnExistingPerUserFileTo0600AndLoadsBack)
{
    ZYN_RUN_IN_PRIVATE_NETNS();
    selectSettings();
    // This write also puts the file on disk, which the chmod below needs.
    userConfig().setBool("SavePassword", false, "CONFIG");
    const std::string path = userConfig().path();
    ASSERT_EQ(chmod(path.c_str(), 0644), 0);
    MainWindow& w = reopen();
    w.slot_modifyUserPwd(QStringLiteral("operator"), QStringLiteral("Secret-1"));
    EXPECT_EQ(modeOf(path), 0644u) << "SavePassword false writes nothing";
    EXPECT_EQ(userConfig().getString("Password", "", "CONFIG"), "");

    // Ticking the box saves at once the pair the window already holds; no further change of the
    // password is needed. The mode must narrow even though the file existed before.
    w.slot_savePassword(true);
    EXPECT_EQ(modeOf(path), 0600u);
    EXPECT_TRUE(userConfig().getBool("SavePassword", false, "CONFIG"));
    EXPECT_EQ(userConfig().getString("Username", "", "CONFIG"), "operator");
    EXPECT_EQ(zyn::unprotectPassword(userConfig().getString("Password", "", "CONFIG")), "Secret-1");

    // With the box ticked, a change is written straight away.
    w.slot_modifyUserPwd(QStringLiteral("operator"), QStringLiteral("Secret-2"));
    EXPECT_EQ(zyn::unprotectPassword(userConfig().getString("Password", "", "CONFIG")), "Secret-2");

    EXPECT_EQ((reopen(), pair()), Pair("operator", "Secret-2"));
}

// Clearing the box forgets the password: the per-user file keeps the name alone, and the next
// window starts with no password (not the default one) until the user types it again.
TEST_F(Credentials, ClearingTheSaveBoxForgetsThePasswordAndKeepsTheName)
{
    ZYN_RUN_IN_PRIVATE_NETNS();
    selectSettings();
    MainWindow& w = reopen();
    w.slot_savePassword(true);
    w.slot_modifyUserPwd(QStringLiteral("operator"), QStringLiteral("Secret-3"));
    const std::string stored = userConfig().getString("Password", "", "CONFIG");
    ASSERT_EQ(zyn::unprotectPassword(stored), "Secret-3");

    w.slot_savePassword(false);
    // The default is the opposite of the expected value, so a missing key would fail the test too.
    EXPECT_FALSE(userConfig().getBool("SavePassword", true, "CONFIG"));
    // The default "unset" tells an empty value from an absent key. The key has to stay, with
    // nothing in it: that is what makes the next window start without a password.
    EXPECT_EQ(userConfig().getString("Password", "unset", "CONFIG"), "");
    EXPECT_EQ(userConfig().getString("Username", "", "CONFIG"), "operator");
    QFile file(QString::fromStdString(userConfig().path()));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // Reads the raw file because getString shows just the current value, and an old line left
    // behind would go unseen. The first 40 characters are enough to recognise the encrypted text.
    EXPECT_FALSE(file.readAll().contains(QByteArray::fromStdString(stored.substr(0, 40))));
    EXPECT_EQ(pair(), Pair("operator", "Secret-3")) << "this run keeps using what was typed";

    MainWindow& next = reopen();
    EXPECT_EQ(pair(), Pair("operator", ""));
    EXPECT_EQ(child<QLineEdit>("editPwd")->text(), QString());
    EXPECT_FALSE(child<QCheckBox>("cbSavePassword")->isChecked());

    next.slot_savePassword(true); // ticking again saves only once a password is there
    EXPECT_EQ(userConfig().getString("Password", "unset", "CONFIG"), "");
    next.slot_modifyUserPwd(QStringLiteral("operator"), QStringLiteral("Secret-4"));
    EXPECT_EQ((reopen(), pair()), Pair("operator", "Secret-4"));
}

// The window takes over the new name and the empty password for this run, but the file gets
// neither, although the box is ticked. A name without its password is not worth saving here.
TEST_F(Credentials, AnEmptyPasswordFromTheSidePanelSavesNothing)
{
    ZYN_RUN_IN_PRIVATE_NETNS();
    selectSettings();
    userConfig().setBool("SavePassword", true, "CONFIG");
    MainWindow& w = reopen();
    w.slot_modifyUserPwd(QStringLiteral("someone"), QString());
    EXPECT_EQ(pair(), Pair("someone", ""));
    EXPECT_EQ(userConfig().getString("Username", "", "CONFIG"), "");
    EXPECT_EQ(userConfig().getString("Password", "", "CONFIG"), "");
}

// ---- re-entry before a batch ----

// Answers the next re-entry dialog with a password, ticking "do not ask again" when asked.
void answerReentry(const QString& password, bool dontAskAgain, int* shown)
{
    // Call this before getConfirmedUserPwd, which does not return until the dialog is closed. The
    // lambda copies the password and the pointer, so the counter behind shown must outlive the
    // dialog.
    zyn::apptest::answerModal<CCheckUserPwdDlg>([=](CCheckUserPwdDlg& dialog) {
        ++*shown;
        dialog.passwordEdit()->setText(password);
        dialog.checkBox()->setChecked(dontAskAgain);
        dialog.slot_OK();
    });
}

TEST_F(Credentials, ReentryIsCaseSensitiveAndTheTickHoldsUntilTheNextChange)
{
    ZYN_RUN_IN_PRIVATE_NETNS();
    MainWindow& w = open();
    w.slot_modifyUserPwd(QStringLiteral("admin"), QStringLiteral("Secret-1"));
    int shown = 0;
    std::string user;
    std::string password;

    // The box is ticked with a wrong password. The refusal must leave the outputs untouched and
    // must not let the tick count, which is why the next call is expected to show a second dialog.
    answerReentry(QStringLiteral("secret-1"), true, &shown);
    EXPECT_FALSE(w.getConfirmedUserPwd(user, password, true));
    EXPECT_EQ(shown, 1);
    EXPECT_EQ(zyn::apptest::boxTexts(), QStringList{zyn::translated("IDCS_USERPWD_ERROR")});
    EXPECT_TRUE(user.empty());

    answerReentry(QStringLiteral("Secret-1"), true, &shown);
    ASSERT_TRUE(w.getConfirmedUserPwd(user, password, true));
    EXPECT_EQ(shown, 2);
    EXPECT_EQ(user, "admin");
    EXPECT_EQ(password, "Secret-1");

    // Cleared so that the name checked below can come only from this call.
    user.clear();
    EXPECT_TRUE(w.getConfirmedUserPwd(user, password, true)) << "no dialog after the tick";
    EXPECT_EQ(user, "admin");
    zyn::apptest::settle(20);
    EXPECT_EQ(shown, 2);

    w.slot_modifyUserPwd(QStringLiteral("admin"), QString()); // an empty password is no change
    EXPECT_TRUE(w.getConfirmedUserPwd(user, password, true));
    EXPECT_EQ(password, "");
    // The same password as was confirmed earlier, but a change from the empty one held now, so the
    // tick is dropped.
    w.slot_modifyUserPwd(QStringLiteral("admin"), QStringLiteral("Secret-1"));
    answerReentry(QStringLiteral("Secret-1"), false, &shown);
    EXPECT_TRUE(w.getConfirmedUserPwd(user, password, true));
    EXPECT_EQ(shown, 3) << "a change asks again";
}

// The password typed is the one a new window holds, as the accepted first re-entry shows. The
// later change therefore alters the name alone, and the earlier tick must not carry over to it.
TEST_F(Credentials, AChangedUserNameAloneAsksForReentryAgain)
{
    ZYN_RUN_IN_PRIVATE_NETNS();
    MainWindow& w = open();
    int shown = 0;
    std::string user;
    std::string password;
    answerReentry(QStringLiteral("480917"), true, &shown);
    ASSERT_TRUE(w.getConfirmedUserPwd(user, password, true));
    w.slot_modifyUserPwd(QStringLiteral("other"), QStringLiteral("480917"));
    answerReentry(QStringLiteral("480917"), true, &shown);
    ASSERT_TRUE(w.getConfirmedUserPwd(user, password, true));
    EXPECT_EQ(shown, 2);
    EXPECT_EQ(user, "other");
}

// A cancel fails like a wrong password but without the error box, since the user made no mistake
// to be told about.
TEST_F(Credentials, ACancelledReentryGivesNothing)
{
    ZYN_RUN_IN_PRIVATE_NETNS();
    MainWindow& w = open();
    zyn::apptest::answerModal<CCheckUserPwdDlg>([](CCheckUserPwdDlg& dialog) { dialog.reject(); });
    std::string user;
    std::string password;
    EXPECT_FALSE(w.getConfirmedUserPwd(user, password, true));
    EXPECT_TRUE(zyn::apptest::boxTexts().isEmpty());
}

// Mend: opened over the window, the re-entry dialog took the window's 20-pixel title font and its
// title ran under the close button ("Confirm device user name and passwo").
TEST_F(Credentials, TheReentryTitleOverTheWindowStaysClearOfTheCloseButton)
{
    ZYN_RUN_IN_PRIVATE_NETNS();
    MainWindow& w = open();
    // Starting at -1 makes the ASSERT_GT below fail if the dialog was never shown, instead of
    // comparing two unset numbers.
    int room = -1;
    int advance = -1;
    zyn::apptest::answerModal<CCheckUserPwdDlg>([&](CCheckUserPwdDlg& dialog) {
        // Measured inside the callback, while the dialog is laid out and alive. The width taken by
        // the button counts twice because centred text grows to both sides: with a band of 400 and
        // the button at 360, the room is 400 - 2 * 40 = 320, and a title that wide ends exactly at
        // 360.
        const auto* title = dialog.findChild<QLabel*>(QStringLiteral("title"));
        const auto* close = dialog.findChild<QPushButton*>(QStringLiteral("btnClose"));
        // The title is centred in the whole band; the close button takes its right end.
        room = title->width() - 2 * (title->width() - close->x());
        // Uses the label's own font, so a larger font inherited from the window shows up as a
        // wider title.
        advance = QFontMetrics(title->font()).horizontalAdvance(title->text());
        dialog.reject();
    });
    std::string user;
    std::string password;
    EXPECT_FALSE(w.getConfirmedUserPwd(user, password, true));
    ASSERT_GT(room, 0);
    EXPECT_LE(advance, room);
}

// ---- the log ----

// The program itself (log set up by main) saves and loads a password: the log holds it in no
// form.
TEST(CredentialsLog, HoldsNoPasswordInAnyForm)
{
    ZYN_RUN_IN_PRIVATE_NETNS();
    zyn::apptest::World world;
    world.writeAppIni(zyn::apptest::testAppIni(false));
    const std::string secret = "Log-Secret-9";
    // Runs the whole program once as a child and gives its exit code. The files stay in the world,
    // so a second run finds what the first one saved.
    auto run = [&] {
        return zyn::apptest::runChild(
            [&] {
                zyn::apptest::ChildArgs args;
                zyn::AppHooks hooks;
                hooks.windowShown = [&](MainWindow& window) {
                    // The box comes first, so the password that follows is written at once.
                    window.slot_savePassword(true);
                    window.slot_modifyUserPwd(QStringLiteral("admin"), QString::fromStdString(secret));
                    // Closes the window from the running event loop, which lets appMain return.
                    // With the window as context, the timer is dropped if the window goes first.
                    QTimer::singleShot(100, &window, &QWidget::close);
                };
                return zyn::appMain(args.argc, args.argv, hooks);
            },
            world.path(""), 60s);
    };
    ASSERT_EQ(run(), 0);
    ASSERT_EQ(run(), 0); // the second start loads it
    // The settings must be selected here as well before the stored value is read and decrypted.
    world.selectAppIni();
    const std::string stored = userConfig().getString("Password", "", "CONFIG");
    ASSERT_EQ(zyn::unprotectPassword(stored), secret);
    const std::string log = world.logText();
    // An empty log would let the four searches below pass without proving anything.
    EXPECT_FALSE(log.empty());
    // The forms looked for are the plain text, the start of the stored Base64, the Base64 of the
    // plain text, and the start of the raw encrypted bytes. Searching for a start also finds a
    // copy that was cut short or wrapped later on.
    EXPECT_EQ(log.find(secret), std::string::npos);
    EXPECT_EQ(log.find(stored.substr(0, 40)), std::string::npos);
    EXPECT_EQ(log.find(zyn::base64Encode(secret)), std::string::npos);
    EXPECT_EQ(log.find(zyn::base64Decode(stored).substr(0, 16)), std::string::npos);
}

} // namespace
