// The side panel: its sections, the credential fields and their edit mode, the adapter choice, the
// MAC fields, the preview's visibility while scrolling, and the message over the preview.

#include "../support/NamedRows.h"
#include "WidgetTestSupport.h"

#include "common/NetUtil.h"
#include "common/Translator.h"
#include "widgets/ButtonControl.h"
#include "widgets/MacAddrEdit.h"
#include "widgets/SideToolbar.h"
#include "widgets/VideoView.h"
#include "widgets/ZynCheckBox.h"
#include "widgets/ZynComboBox.h"
#include "widgets/ZynLineEdit.h"

#include <QLabel>
#include <QPointer>
#include <QFontMetrics>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStandardItemModel>
#include <QStyle>
#include <QStyleOptionFrame>

#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <vector>

namespace {

using zyntest::tr;

// Looks a child widget up by object name and type, so a widget of the right name but another class
// counts as missing too. EXPECT is used because ASSERT cannot stand in a function that returns a
// value; a miss therefore records the name and still returns null.
template <class W>
W* child(const SideToolbar& panel, const char* name)
{
    W* found = panel.findChild<W*>(QLatin1String(name));
    EXPECT_NE(found, nullptr) << name;
    return found;
}

// An enumerator that lists the given adapters and then gives `result`.
SideToolbar::AdapterEnumerator listing(std::vector<zyn::AdapterInfo> adapters, bool result = true)
{
    // The list is captured by value, so the enumerator stays usable after the caller's temporary
    // vector is gone.
    return [adapters, result](const zyn::AdapterCallback& callback) {
        for (const zyn::AdapterInfo& adapter : adapters)
            callback(adapter);
        // The adapters are handed over before the result is known, so `false` plays an enumeration
        // that fails after it has already reported something.
        return result;
    };
}

// Keeps the system name and the readable description apart, so that a test can tell which of the
// two the panel shows and which it emits.
zyn::AdapterInfo adapter(const char* name, const char* description)
{
    zyn::AdapterInfo info;
    info.adapterName = name;
    info.description = description;
    return info;
}

class SideToolbarTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        // Runs once per suite, before the first panel is built. Sizes checked below depend on the
        // skin, and the text checks compare with the loaded translations.
        zyntest::applyBuiltInSkin();
        zyntest::loadShippedLanguage();
    }
    // Each test gets a new panel, so opened sections, edit mode and field contents do not carry
    // over.
    void SetUp() override { panel = std::make_unique<SideToolbar>(); }

    std::unique_ptr<SideToolbar> panel;
};

TEST_F(SideToolbarTest, FreshPanelIsClosedReadOnlyAndSavesThePassword)
{
    panel->show();
    // isHidden() asks about the section's own state, whereas isVisible() would also depend on its
    // parents.
    EXPECT_TRUE(child<QWidget>(*panel, "widSwitchRestore")->isHidden());
    EXPECT_TRUE(child<QWidget>(*panel, "widSearchConfig")->isHidden());
    EXPECT_TRUE(child<QWidget>(*panel, "widDevPwdConfig")->isHidden());
    EXPECT_TRUE(child<ZynLineEdit>(*panel, "editUser")->isReadOnly());
    EXPECT_TRUE(child<ZynLineEdit>(*panel, "editPwd")->isReadOnly());
    EXPECT_TRUE(child<ZynCheckBox>(*panel, "cbSavePassword")->isChecked());
    EXPECT_FALSE(panel->editMode());
    EXPECT_EQ(child<ButtonControl>(*panel, "btnSwitchSearchConfig")->text(), tr("IDCS_SEARCH_OPTIONS"));
    // Without this check the comparison above would pass when the translation is missing and both
    // sides are empty.
    EXPECT_FALSE(tr("IDCS_SEARCH_OPTIONS").isEmpty());

    // Opening one section must leave the other two closed: each switch acts on its own section
    // only.
    child<ButtonControl>(*panel, "btnSwitchSearchConfig")->click();
    EXPECT_FALSE(child<QWidget>(*panel, "widSearchConfig")->isHidden());
    EXPECT_TRUE(child<QWidget>(*panel, "widSwitchRestore")->isHidden());
    EXPECT_TRUE(child<QWidget>(*panel, "widDevPwdConfig")->isHidden());

    child<ButtonControl>(*panel, "btnSwitchSearchConfig")->click();
    EXPECT_TRUE(child<QWidget>(*panel, "widSearchConfig")->isHidden()) << "a second click closes it";
}

TEST_F(SideToolbarTest, TourTargetsKeepTheirNames)
{
    // The lookup is the whole test, since child() records a failure for a name it does not find.
    // Asking for plain QWidget leaves the concrete class free to change.
    for (const char* name : {"btnSwitchRestore", "widSwitchSearchConfig", "widSwitchDevPwdConfig", "video"})
        child<QWidget>(*panel, name);
}

TEST_F(SideToolbarTest, EditModeEndsWithOneSignalCarryingTheEditedTexts)
{
    std::vector<std::pair<QString, QString>> emitted;
    QObject::connect(panel.get(), &SideToolbar::sig_modifyUserPwd,
                     [&](const QString& user, const QString& pwd) { emitted.emplace_back(user, pwd); });
    auto* button = child<QPushButton>(*panel, "btnModifyPwd");
    auto* user = child<ZynLineEdit>(*panel, "editUser");
    auto* pwd = child<ZynLineEdit>(*panel, "editPwd");
    panel->setUser(QStringLiteral("admin"));
    EXPECT_EQ(button->text(), tr("IDCS_MODIFY_DEVICE_USERPWD"));

    // The same button has two roles. The first click only unlocks the fields and turns its text to
    // OK; the second locks them again and emits the signal.
    button->click();
    EXPECT_TRUE(emitted.empty());
    EXPECT_EQ(button->text(), tr("IDCS_OK"));
    EXPECT_FALSE(user->isReadOnly());
    EXPECT_FALSE(pwd->isReadOnly());
    user->setText(QStringLiteral("operator"));
    pwd->setText(QStringLiteral("s3cret!"));

    button->click();
    // ASSERT, because the next lines index the first element. Exactly one entry also rules out a
    // separate signal per field.
    ASSERT_EQ(emitted.size(), 1u);
    EXPECT_EQ(emitted[0].first, QStringLiteral("operator"));
    EXPECT_EQ(emitted[0].second, QStringLiteral("s3cret!"));
    EXPECT_EQ(button->text(), tr("IDCS_MODIFY_DEVICE_USERPWD"));
    EXPECT_TRUE(user->isReadOnly());
    EXPECT_TRUE(pwd->isReadOnly());
}

TEST_F(SideToolbarTest, PasswordRefusesASeventeenthCharacterUserNameDoesNot)
{
    panel->show();
    // A new panel has both fields read-only, so typed keys would be ignored without this.
    panel->setEditMode(true);
    auto* pwd = child<ZynLineEdit>(*panel, "editPwd");
    auto* user = child<ZynLineEdit>(*panel, "editUser");
    // Seventeen characters are typed; the first sixteen, "0" to "f", stay and the closing "X" is
    // dropped.
    zyntest::typeText(pwd, QStringLiteral("0123456789abcdefX"));
    EXPECT_EQ(pwd->text(), QStringLiteral("0123456789abcdef"));
    EXPECT_EQ(pwd->echoMode(), QLineEdit::Password);
    // Forty characters are well past the password's limit of sixteen, which shows that the user
    // name does not share it.
    const QString longName = QString(40, QLatin1Char('u'));
    zyntest::typeText(user, longName);
    EXPECT_EQ(user->text(), longName);
}

TEST_F(SideToolbarTest, AdapterChoiceGivesTheSystemNameNotTheDescription)
{
    panel->fillNicCombo(listing({adapter("eth0", "Onboard Ethernet"), adapter("wlan0", "Wireless")}));
    std::vector<QString> emitted;
    // Connected after the combo is filled, so that only the index changes below are recorded.
    QObject::connect(panel.get(), &SideToolbar::sig_switchNetworkAdapter,
                     [&](const QString& name) { emitted.push_back(name); });
    auto* combo = child<ZynComboBox>(*panel, "cbNIC");
    // Two adapters plus the item for all adapters, which comes first and shifts the adapters to
    // indexes 1 and 2.
    ASSERT_EQ(combo->count(), 3);
    EXPECT_EQ(combo->itemText(0), tr("IDCS_ALL_NETWORK_ADAPTER"));
    EXPECT_EQ(combo->itemText(1), QStringLiteral("Onboard Ethernet"));
    EXPECT_EQ(combo->itemData(1, Qt::ToolTipRole).toString(), QStringLiteral("Onboard Ethernet"));

    // A combo box reports only a change of index, so the walk goes 2, 1, 0 and each step is a
    // change. The expected names follow that order: "wlan0", "eth0", then an empty name for all
    // adapters.
    combo->setCurrentIndex(2);
    combo->setCurrentIndex(1);
    combo->setCurrentIndex(0);
    EXPECT_EQ(emitted, (std::vector<QString>{"wlan0", "eth0", ""}));
}

TEST_F(SideToolbarTest, FailedEnumerationLeavesTheAllAdaptersItemOnly)
{
    auto* combo = child<ZynComboBox>(*panel, "cbNIC");
    // The pointer watches the model in place before the refill and turns null once that model is
    // destroyed.
    QPointer<QAbstractItemModel> first = combo->model();
    // The enumerator reports "eth0" and then fails, so the count of one below shows that a partial
    // list is discarded.
    panel->fillNicCombo(listing({adapter("eth0", "eth0")}, false));
    ASSERT_EQ(combo->count(), 1);
    // An item without any user data would read as an empty string here as well, so this only
    // excludes a leftover adapter name.
    EXPECT_EQ(combo->itemData(0, Qt::UserRole).toString(), QString());
    // Lets pending events run first, as the old model need not be destroyed within the refill call
    // itself.
    zyntest::settle();
    EXPECT_TRUE(first.isNull()) << "a refill does not pile up models";
}

TEST_F(SideToolbarTest, RealAdaptersLeaveLoopbackOut)
{
    // The setting lives outside the panel and is shared by the tests of this process, so its
    // starting value is checked before anything relies on it.
    ASSERT_FALSE(zyn::loopbackAdapterListed());
    auto* combo = child<ZynComboBox>(*panel, "cbNIC");
    // The test has not filled the combo yet: these items come from the panel's own construction.
    // The loops start at 1 to pass over the item for all adapters.
    ASSERT_GE(combo->count(), 1);
    for (int i = 1; i < combo->count(); ++i)
        EXPECT_NE(combo->itemData(i, Qt::UserRole).toString(), QStringLiteral("lo"));

    zyn::setLoopbackAdapterListed(true);
    panel->fillNicCombo();
    // Put back right after the refill and before any check, so that later tests find the loopback
    // adapter left out again. The combo keeps the items it has just been given.
    zyn::setLoopbackAdapterListed(false);
    bool listed = false;
    for (int i = 1; i < combo->count(); ++i)
        listed = listed || combo->itemData(i, Qt::UserRole).toString() == QStringLiteral("lo");
    EXPECT_TRUE(listed);
}

TEST_F(SideToolbarTest, SavePasswordSignalsOnlyTheUsersClick)
{
    std::vector<bool> emitted;
    QObject::connect(panel.get(), &SideToolbar::sig_savePassword, [&](bool on) { emitted.push_back(on); });
    auto* box = child<ZynCheckBox>(*panel, "cbSavePassword");
    // The box starts checked, so this is a real change of state and the empty list below proves
    // that a change from code stays silent.
    panel->setSavePassword(false);
    EXPECT_FALSE(box->isChecked());
    EXPECT_TRUE(emitted.empty());
    // The click turns the unchecked box on again, hence a single `true`.
    box->click();
    EXPECT_EQ(emitted, std::vector<bool>{true});
}

TEST_F(SideToolbarTest, FactoryRecoveryReportsTheClickAndReadsTheMac)
{
    int clicks = 0;
    QObject::connect(panel.get(), &SideToolbar::sig_factoryRecovery, [&] { ++clicks; });
    // Upper and lower case are mixed on purpose: the address must read back exactly as it was set,
    // without being brought to one case.
    EXPECT_TRUE(panel->setFactoryRecoveryMac(QStringLiteral("00:1a:2B:3c:4D:5e")));
    child<QPushButton>(*panel, "btnFactoryRecovery")->click();
    EXPECT_EQ(clicks, 1);
    EXPECT_EQ(panel->factoryRecoveryMac(), QStringLiteral("00:1a:2B:3c:4D:5e"));

    panel->setFactoryRecoveryEnabled(false);
    panel->setNicComboEnabled(false);
    EXPECT_FALSE(child<QPushButton>(*panel, "btnFactoryRecovery")->isEnabled());
    EXPECT_FALSE(child<ZynComboBox>(*panel, "cbNIC")->isEnabled());
}

// One refused address: `name` labels the row in the test output and `text` is what goes into the
// field.
struct MacRow
{
    const char* name;
    const char* text;
};

// GoogleTest finds this overload through the namespace of MacRow, so it must stay beside the type.
// Without it a failing row would be printed as raw bytes.
void PrintTo(const MacRow& row, std::ostream* os)
{
    *os << row.name;
}

// Each row breaks the form in one way: the wrong separator, a pair too few, no separators, a digit
// beyond F, and no text at all.
const MacRow kBadMacs[] = {
    {"dashes", "00-1A-2B-3C-4D-5E"},
    {"five pairs", "00:1A:2B:3C:4D"},
    {"bare digits", "001A2B3C4D5E"},
    {"not hexadecimal", "00:1A:2B:3C:4D:5G"},
    {"empty", ""},
};

// WithParamInterface adds only the parameter. TestWithParam would bring in a second
// ::testing::Test base next to the one from SideToolbarTest.
class SideToolbarBadMac : public SideToolbarTest, public ::testing::WithParamInterface<MacRow>
{};

TEST_P(SideToolbarBadMac, EmptiesTheFieldAndGivesFalse)
{
    // A valid address goes in first, so the empty field at the end shows that a refusal clears the
    // old value instead of keeping it.
    ASSERT_TRUE(panel->setCurrentMac(QStringLiteral("00:1A:2B:3C:4D:5E")));
    auto* field = child<MacAddrEdit>(*panel, "currentMAC");
    EXPECT_EQ(field->text(), QStringLiteral("00:1A:2B:3C:4D:5E"));
    EXPECT_FALSE(panel->setCurrentMac(QString::fromLatin1(GetParam().text)));
    EXPECT_TRUE(field->text().isEmpty());
}

INSTANTIATE_TEST_SUITE_P(Rows, SideToolbarBadMac, ::testing::ValuesIn(kBadMacs), zyn::test::RowName());

TEST_F(SideToolbarTest, PreviewCountsAsVisibleUpToHalfItsHeightLessSlack)
{
    // All three sections are opened to make the content long enough to scroll in a panel 240
    // pixels high.
    child<ButtonControl>(*panel, "btnSwitchRestore")->click();
    child<ButtonControl>(*panel, "btnSwitchSearchConfig")->click();
    child<ButtonControl>(*panel, "btnSwitchDevPwdConfig")->click();
    panel->resize(478, 240);
    panel->show();
    zyntest::settle();
    // The limits below hold for this height only. Half of 216 is 108, and the preview stops
    // counting as visible at an offset of 80, which is 28 pixels earlier.
    ASSERT_EQ(panel->video()->height(), 216);
    QScrollBar* bar = child<QScrollArea>(*panel, "scrollArea")->verticalScrollBar();
    // A scroll bar clamps its value to the maximum, so with a shorter range the calls below would
    // test another offset than the one written.
    ASSERT_GE(bar->maximum(), 80);

    bar->setValue(79);
    EXPECT_TRUE(panel->isVideoVisible());
    bar->setValue(80);
    EXPECT_FALSE(panel->isVideoVisible());
    panel->scrollToBottom();
    EXPECT_EQ(bar->value(), bar->maximum());
}

TEST_F(SideToolbarTest, ContentKeepsClearOfTheScrollBar)
{
    panel->resize(478, 240);
    panel->show();
    zyntest::settle();
    QScrollArea* area = child<QScrollArea>(*panel, "scrollArea");
    QScrollBar* bar = area->verticalScrollBar();
    ASSERT_TRUE(bar->isVisible());
    // The content gives up the bar's width and two pixels more; with the bar hidden, further down,
    // only the two pixels remain, so 478 leaves 476.
    EXPECT_EQ(area->widget()->width(), panel->width() - (bar->width() + 2));
    // A maximum of zero means that nothing can be scrolled sideways.
    EXPECT_EQ(area->horizontalScrollBar()->maximum(), 0);

    panel->resize(478, 2000);
    zyntest::settle();
    ASSERT_FALSE(bar->isVisible());
    EXPECT_EQ(area->widget()->width(), panel->width() - 2);
}

// ---- fit in the window's panel ----

// The widest pair of hexadecimal digits in a font.
int widestHexPair(const QFont& font)
{
    // Doubling each of the 22 digits is enough, since a pair of two different digits is no wider
    // than the wider digit twice, kerning aside.
    const QFontMetrics metrics(font);
    int widest = 0;
    for (const QChar digit : QStringLiteral("0123456789ABCDEFabcdef"))
        widest = qMax(widest, metrics.horizontalAdvance(QString(2, digit)));
    return widest;
}

// The width a line edit gives its text: its contents as the style sheet leaves them, less the
// two-pixel side margins the line edit keeps inside them.
int textRoomOf(const QLineEdit& edit)
{
    // The option is filled by hand because QLineEdit keeps its own initStyleOption() protected.
    QStyleOptionFrame option;
    option.initFrom(&edit);
    option.rect = edit.rect();
    option.lineWidth =
        edit.hasFrame() ? edit.style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &option, &edit) : 0;
    const QRect contents = edit.style()->subElementRect(QStyle::SE_LineEditContents, &option, &edit);
    const QMargins margins = edit.textMargins();
    // The 4 is the two-pixel margin on both sides: contents 24 pixels wide with no text margins
    // leave 20 for the text.
    return contents.width() - margins.left() - margins.right() - 4;
}

struct PanelHeightRow
{
    const char* name;
    int height;
};

void PrintTo(const PanelHeightRow& row, std::ostream* os)
{
    *os << row.name;
}

// The bar takes width from the content, so the row has to fit both with it and without it.
const PanelHeightRow kPanelHeights[] = {
    {"scroll bar shown", 240},
    {"scroll bar hidden", 2000},
};

class SideToolbarFit : public SideToolbarTest, public ::testing::WithParamInterface<PanelHeightRow>
{};

// Mend: in the window's 350-pixel panel "Restore factory settings" was cut and the factory-reset
// MAC fields showed one digit each.
TEST_P(SideToolbarFit, TheRestoreRowShowsItsTextsWholeAtTheWindowsWidth)
{
    child<ButtonControl>(*panel, "btnSwitchRestore")->click();
    child<ButtonControl>(*panel, "btnSwitchSearchConfig")->click();
    child<ButtonControl>(*panel, "btnSwitchDevPwdConfig")->click();
    ASSERT_TRUE(panel->setFactoryRecoveryMac(QStringLiteral("DD:DD:DD:DD:DD:DD")));
    ASSERT_TRUE(panel->setCurrentMac(QStringLiteral("DD:DD:DD:DD:DD:DD")));
    panel->resize(350, GetParam().height);
    panel->show();
    zyntest::settle();
    // Confirms that the height really produced the state the row is named after. The 1000 merely
    // separates 240 from 2000; otherwise both rows could test the same layout.
    ASSERT_EQ(child<QScrollArea>(*panel, "scrollArea")->verticalScrollBar()->isVisible(),
              GetParam().height < 1000);

    auto* button = child<QPushButton>(*panel, "btnFactoryRecovery");
    // The size hint covers text and padding, while the check after it measures the bare text in
    // the button's font.
    EXPECT_GE(button->width(), button->sizeHint().width())
        << "the button is narrower than its text and padding";
    EXPECT_LT(QFontMetrics(button->font()).horizontalAdvance(button->text()), button->width());
    for (const char* name : {"factoryRecoveryMAC", "currentMAC"}) {
        auto* editor = child<MacAddrEdit>(*panel, name);
        // The address is edited in six separate parts, and each must have room for the widest pair
        // its own font can show.
        for (int i = 0; i < 6; ++i)
            EXPECT_GE(textRoomOf(*editor->part(i)), widestHexPair(editor->part(i)->font()))
                << name << " part " << i;
    }
}

INSTANTIATE_TEST_SUITE_P(Rows, SideToolbarFit, ::testing::ValuesIn(kPanelHeights), zyn::test::RowName());

TEST_F(SideToolbarTest, EmptyMessageLeavesWaitingNonEmptyEndsIt)
{
    // isVisible() is true only when the parents are shown too, so the indicator checks need the
    // panel on screen.
    panel->show();
    VideoView* view = panel->video();
    view->setWaiting(true);
    ASSERT_TRUE(view->waitIndicator()->isVisible());

    // An empty message is no message: the waiting state goes on and the label stays hidden.
    view->showMessage(QString());
    EXPECT_TRUE(view->waitIndicator()->isVisible());
    EXPECT_TRUE(view->messageLabel()->isHidden());

    view->showMessage(QStringLiteral("The device did not answer."));
    EXPECT_FALSE(view->waitIndicator()->isVisible());
    EXPECT_FALSE(view->messageLabel()->isHidden());
    EXPECT_EQ(view->messageLabel()->text(), QStringLiteral("The device did not answer."));
    view->hideMessage();
    EXPECT_TRUE(view->messageLabel()->isHidden());
}

} // namespace
