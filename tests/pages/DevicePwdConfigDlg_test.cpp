// The password page's two checks with their out-parameters, and the ONVIF box kept in a
// temporary per-user settings file.

#include "PageTestSupport.h"

#include "../support/NamedRows.h"
#include "../support/ScratchDir.h"

#include "common/IniFile.h"
#include "pages/DevicePwdConfigDlg.h"
#include "widgets/ZynButton.h"
#include "widgets/ZynCheckBox.h"
#include "widgets/ZynLineEdit.h"

#include <QFile>

#include <gtest/gtest.h>

#include <memory>

namespace zyn::test {
namespace {

// Checks the password page's two forms, device and ONVIF, and the stored tick that enables the
// second. The page reads that tick while it is being built, so SetUp points the user settings at a
// scratch file first, and a test builds a second page to see what was kept. The widgets are
// reached by their order in the page, not by name. PasswordChecks fills the five fields from a
// row, then calls checkPassword and checkOnvifAccount and compares both their results and their
// out-parameters.
class PasswordPage : public ::testing::Test
{
protected:
    // Before the fixture's widgets are built.
    static void SetUpTestSuite()
    {
        pagesApp();
        loadShippedLanguage();
    }

    void SetUp() override
    {
        m_savedPath = userConfig().path();
        userConfig().setPath(m_scratch.path("user.ini"));
        m_page = std::make_unique<DevicePwdConfigDlg>(&m_window);
    }
    void TearDown() override
    {
        // The page goes before the path is put back, so that nothing it might still write can
        // reach the real settings.
        m_page.reset();
        userConfig().setPath(m_savedPath);
    }

    // The line edits in construction order: device new, device confirmation, ONVIF user, ONVIF
    // new, ONVIF confirmation.
    QList<ZynLineEdit*> edits() const { return m_page->findChildren<ZynLineEdit*>(); }
    ZynCheckBox* onvifBox() const { return m_page->findChild<ZynCheckBox*>(); }
    QList<ZynButton*> buttons() const { return m_page->findChildren<ZynButton*>(); }

    // Takes exactly five texts, in the order edits() gives, so a row with a different number
    // doesn't compile.
    void fill(const char* const (&texts)[5])
    {
        const auto fields = edits();
        for (int i = 0; i < 5; ++i)
            fields[i]->setText(QString::fromUtf8(texts[i]));
    }

    ScratchDir m_scratch{"zyn_pwd_page"};
    std::string m_savedPath;
    FakePageHost m_window;
    std::unique_ptr<DevicePwdConfigDlg> m_page;
};

TEST_F(PasswordPage, StartsWithAdminAndTheOnvifFieldsDisabledWritingNothing)
{
    const auto fields = edits();
    // Asserted because the lines below index up to 4.
    ASSERT_EQ(fields.size(), 5u);
    EXPECT_EQ(fields[2]->text(), QStringLiteral("admin"));
    EXPECT_EQ(fields[0]->echoMode(), QLineEdit::Password);
    EXPECT_EQ(fields[2]->echoMode(), QLineEdit::Normal);
    for (ZynLineEdit* field : fields)
        EXPECT_EQ(field->maxLength(), 19);
    EXPECT_FALSE(onvifBox()->isChecked());
    for (int i = 2; i < 5; ++i)
        EXPECT_FALSE(fields[i]->isEnabled());
    EXPECT_FALSE(buttons()[1]->isEnabled());
    EXPECT_TRUE(buttons()[0]->isEnabled());
    EXPECT_FALSE(QFile::exists(QString::fromStdString(m_scratch.path("user.ini"))))
        << "start-up writes nothing";
}

TEST_F(PasswordPage, TickingEnablesTheOnvifFormAndSurvivesANewPage)
{
    onvifBox()->click();
    for (int i = 2; i < 5; ++i)
        EXPECT_TRUE(edits()[i]->isEnabled());
    EXPECT_TRUE(buttons()[1]->isEnabled());
    // The default is the opposite of the expected value, here and in the reading after the second
    // click. A key that was not written therefore fails the test.
    EXPECT_TRUE(userConfig().getBool("ModifyOnvifEnable", false, "CONFIG"));

    // The new page is built before the old one is released, so the tick must have been stored at
    // the click and not when the page closes.
    m_page = std::make_unique<DevicePwdConfigDlg>(&m_window);
    EXPECT_TRUE(onvifBox()->isChecked());
    EXPECT_TRUE(edits()[2]->isEnabled());

    onvifBox()->click();
    EXPECT_FALSE(userConfig().getBool("ModifyOnvifEnable", true, "CONFIG"));
    m_page = std::make_unique<DevicePwdConfigDlg>(&m_window);
    EXPECT_FALSE(onvifBox()->isChecked());
    EXPECT_FALSE(edits()[2]->isEnabled());
}

TEST_F(PasswordPage, SetButtonsNameTheirForm)
{
    std::vector<int> asked;
    QObject::connect(m_page.get(), &DevicePwdConfigDlg::sig_pwdParamConfig,
                     [&](int which) { asked.push_back(which); });
    // A disabled button ignores click(), and the second one is disabled until the box is ticked.
    onvifBox()->click();
    buttons()[0]->click();
    buttons()[1]->click();
    EXPECT_EQ(asked, (std::vector<int>{0, 1}));
}

struct CheckRow
{
    const char* name;
    const char* fields[5]; // device new, device confirmation, ONVIF user, ONVIF new, ONVIF confirmation
    // 0 is valid, 1 means that one of the two entries is empty, 2 that they differ.
    int deviceResult;
    const char* devicePassword; // what checkPassword gives out ("untouched" when it must not)
    // 1 means an empty user or an empty new password, 2 a confirmation that doesn't match. An
    // empty confirmation counts as 2 here, but as 1 for the device.
    int onvifResult;
    const char* onvifUser;
    const char* onvifPassword; // "untouched" when not reached
};
void PrintTo(const CheckRow& row, std::ostream* os)
{
    *os << row.name;
}

// The device password is given out on success alone. The ONVIF values are given out as far as the
// check got: an empty user ends it before the password, while a wrong confirmation leaves both
// filled in.
const CheckRow kCheckRows[] = {
    {"all valid",
     {"Abc12345", "Abc12345", "onvif", "Pw123456", "Pw123456"},
     0,
     "Abc12345",
     0,
     "onvif",
     "Pw123456"},
    {"empty confirmations",
     {"Abc12345", "", "onvif", "Pw123456", ""},
     1,
     "untouched",
     2,
     "onvif",
     "Pw123456"},
    {"empty new passwords", {"", "Abc12345", "onvif", "", "Pw123456"}, 1, "untouched", 1, "onvif", ""},
    {"entries differ",
     {"Abc12345", "abc12345", "onvif", "Pw123456", "pw123456"},
     2,
     "untouched",
     2,
     "onvif",
     "Pw123456"},
    {"empty ONVIF user whatever the passwords",
     {"a", "a", "", "Pw123456", "Pw123456"},
     0,
     "a",
     1,
     "",
     "untouched"},
    {"non-ASCII compared exactly",
     {"Pässwort1", "Pässwort1", "benutzer", "Pässwort1", "Passwort1"},
     0,
     "Pässwort1",
     2,
     "benutzer",
     "Pässwort1"},
};

class PasswordChecks : public PasswordPage, public ::testing::WithParamInterface<CheckRow>
{};

TEST_P(PasswordChecks, ResultsAndOutParameters)
{
    const CheckRow& row = GetParam();
    fill(row.fields);
    // A marker that differs from the empty text, so "set to empty" and "not written" can be told
    // apart.
    QString password = QStringLiteral("untouched");
    EXPECT_EQ(m_page->checkPassword(password), row.deviceResult);
    EXPECT_EQ(password, QString::fromUtf8(row.devicePassword));

    QString user = QStringLiteral("untouched");
    QString onvifPassword = QStringLiteral("untouched");
    // The box is not ticked here: the check works on the texts even while the ONVIF fields are
    // disabled.
    EXPECT_EQ(m_page->checkOnvifAccount(user, onvifPassword), row.onvifResult);
    EXPECT_EQ(user, QString::fromUtf8(row.onvifUser));
    EXPECT_EQ(onvifPassword, QString::fromUtf8(row.onvifPassword));
}

INSTANTIATE_TEST_SUITE_P(Rows, PasswordChecks, ::testing::ValuesIn(kCheckRows), RowName());

} // namespace
} // namespace zyn::test
