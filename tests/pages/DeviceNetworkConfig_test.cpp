// The network page: filling in from the start address, the checks of "Set" and what reaches the
// main window, with the real widgets, typed keys and message boxes caught by the hook.

#include "PageTestSupport.h"

#include "../support/NamedRows.h"

#include "common/Translator.h"
#include "pages/DeviceIpConfig.h"
#include "pages/DeviceNetworkConfig.h"
#include "widgets/IpAddrEdit.h"
#include "widgets/WidgetHelpers.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

namespace zyn::test {
namespace {

// Drives a real network page inside a fake host window and checks what writing a start address
// fills in, which inputs "Set" refuses, and which values leave through the setIPv4 and setIPv6
// signals. NetworkPage builds window and page anew for each test; its two connections append
// emissions to m_v4 and m_v6, while m_boxes collects the texts of message boxes. The parameterized
// suites add row tables to that fixture. Order matters on the IPv4 tab, because writing the start
// address changes the other fields: a test writes the end before it to have it judged, or after it
// to have it replaced.
struct V4Emit
{
    bool dhcp;
    QHostAddress start;
    QHostAddress end;
    QHostAddress mask;
    QHostAddress gateway;
};

// One setIPv6 emission. The prefix arrives as a number where IPv4 has a mask address, so an empty
// prefix field, as in the DHCP row, is expected as 0.
struct V6Emit
{
    bool dhcp;
    QHostAddress start;
    QHostAddress end;
    int prefix;
    QHostAddress gateway;
};

// Expected box texts are looked up by key in the loaded language, so the rows hold keys and need
// no change when a translation does. The language must be loaded first, which SetUp does.
QString text(const char* key)
{
    return Translator::instance().translate(key);
}

class NetworkPage : public ::testing::Test
{
protected:
    // pagesApp() comes first because widgets need the application object, and the language is
    // loaded before the page that shows its texts is built. The signals are connected before a
    // test can touch a field, so no emission is missed.
    void SetUp() override
    {
        pagesApp();
        loadShippedLanguage();
        m_window = std::make_unique<FakePageHost>();
        m_window->resize(700, 450);
        m_page = new DeviceNetworkConfig(m_window.get());
        m_page->setGeometry(0, 0, 700, 450);
        m_window->show();
        // QApplication::focusWidget() reports the focus of the active window. Without an active
        // window the focus checks below would see null.
        QApplication::setActiveWindow(m_window.get());
        // The addresses arrive as references that hold for the length of the call, so V4Emit keeps
        // copies for the test to read later.
        QObject::connect(m_page, &DeviceNetworkConfig::setIPv4,
                         [this](bool dhcp, const QHostAddress& s, const QHostAddress& e,
                                const QHostAddress& m, const QHostAddress& g) {
                             m_v4.push_back({dhcp, s, e, m, g});
                         });
        QObject::connect(
            m_page, &DeviceNetworkConfig::setIPv6,
            [this](bool dhcp, const QHostAddress& s, const QHostAddress& e, int p, const QHostAddress& g) {
                m_v6.push_back({dhcp, s, e, p, g});
            });
        // Activation arrives through the event loop, so events are pumped for up to two seconds
        // until it has happened.
        pumpUntil([this] { return m_window->isActiveWindow(); }, std::chrono::seconds(2));
    }

    // Both tabs use the same object names, such as startIPAddress, gateway and btnSet. A search
    // has to begin at the right tab, since one from the page could find the other tab's widget.
    QWidget* v4() const { return m_page->findChild<DeviceIpV4Config*>("tabIPv4"); }
    QWidget* v6() const { return m_page->findChild<DeviceIpV6Config*>("tabIPv6"); }
    // The name must be an object name within the tab: findChild gives null for an unknown one, and
    // the tests use the result directly.
    IpAddrEdit* v4Field(const char* name) const { return v4()->findChild<IpAddrEdit*>(name); }
    QLineEdit* v6Field(const char* name) const { return v6()->findChild<QLineEdit*>(name); }

    // Writes each octet as the program would, empty octets included ("192.168.1." leaves one out).
    static void fillV4(IpAddrEdit* field, const QString& dotted)
    {
        // "192.168.1." splits into "192", "168", "1" and "", and "192.168..5" has its empty part
        // in the middle. An empty text gives a single empty part.
        const QStringList parts = dotted.split(QLatin1Char('.'));
        // Runs over all four octets whatever the text holds, so octets beyond the parts are
        // emptied and nothing of an earlier address remains. The page sees the address grow octet
        // by octet, not in one step.
        for (int i = 0; i < 4; ++i)
            field->part(i)->setText(i < parts.size() ? parts[i] : QString());
    }

    // Which field holds the focus, by object name ("start" for startIPAddress), else "elsewhere".
    QString focusName(QWidget* tab) const
    {
        QWidget* focused = QApplication::focusWidget();
        const std::pair<const char*, const char*> names[] = {
            {"startIPAddress", "start"},      {"endIPAddress", "end"}, {"subnetMask", "mask"},
            {"subnetPrefixLength", "prefix"}, {"gateway", "gateway"},  {"btnSet", "set"}};
        // The table serves both tabs. A name the tab doesn't have gives null and is passed over.
        for (const auto& [objectName, shortName] : names) {
            QWidget* field = tab->findChild<QWidget*>(objectName);
            // In an IPv4 address field the focus sits on one of the four octet widgets inside it,
            // hence the ancestor test. Plain line edits and the button match directly.
            if (field && (field == focused || field->isAncestorOf(focused)))
                return shortName;
        }
        return QStringLiteral("elsewhere");
    }

    // Declared before the window and therefore destroyed after it, so the recorder is still there
    // while the window and its page go.
    BoxRecorder m_boxes;
    std::unique_ptr<FakePageHost> m_window;
    DeviceNetworkConfig* m_page = nullptr;
    std::vector<V4Emit> m_v4;
    std::vector<V6Emit> m_v6;
};

TEST_F(NetworkPage, StartsOnIPv4WithStaticAddressingAndPrefix64)
{
    EXPECT_EQ(m_page->findChild<QTabWidget*>("tabWidget")->currentIndex(), 0);
    for (QWidget* tab : {v4(), v6()}) {
        EXPECT_TRUE(tab->findChild<QRadioButton*>("enableStaticIP")->isChecked());
        EXPECT_TRUE(tab->findChild<QWidget*>("boxStaticIP")->isEnabled());
    }
    EXPECT_EQ(v6Field("subnetPrefixLength")->text(), QStringLiteral("64"));
    // Choosing the dynamic address greys out the whole box of static fields, which a new page
    // shows enabled.
    v4()->findChild<QRadioButton*>("enableDynamicIP")->click();
    EXPECT_FALSE(v4()->findChild<QWidget*>("boxStaticIP")->isEnabled());
}

// Both labels of a pair must have one common width, so that the fields beside them line up.
TEST_F(NetworkPage, LabelPairsShareTheirWidth)
{
    for (QWidget* tab : {v4(), v6()}) {
        const char* maskLabel = tab == v4() ? "labelSubnetMask" : "labelSubnetPrefixLength";
        const std::pair<const char*, const char*> pairs[] = {{"labelStartIPAddress", "labelEndIPAddress"},
                                                             {maskLabel, "labelGateway"}};
        for (const auto& [first, second] : pairs) {
            auto* a = tab->findChild<QLabel*>(first);
            auto* b = tab->findChild<QLabel*>(second);
            // Worked out from the same two labels, so the test holds no pixel count that would
            // change with font or language.
            const int expected = maxLabelWidth(50, 10, {a, b});
            EXPECT_EQ(a->minimumWidth(), expected) << first;
            EXPECT_EQ(a->maximumWidth(), expected) << first;
            EXPECT_EQ(b->maximumWidth(), expected) << second;
        }
    }
}

// ---- IPv4 filling in -----------------------------------------------------------------------

struct FillRow
{
    const char* name;
    const char* start;
    // Written before the start address; it decides whether the page keeps the end or replaces it.
    const char* endBefore;
    const char* mask; // expected afterwards
    const char* gateway;
    const char* end;
    const char* boxKey; // null: no box
};
// gtest finds this overload through the row's namespace and prints the name in failure messages.
// Without it the row would appear as raw bytes.
void PrintTo(const FillRow& row, std::ostream* os)
{
    *os << row.name;
}

const FillRow kFillRows[] = {
    {"class A with empty end", "10.1.2.3", "", "255.0.0.0", "10.1.2.1", "10.1.2.254", nullptr},
    {"zero counts as class A", "0.1.2.3", "", "255.0.0.0", "0.1.2.1", "0.1.2.254", nullptr},
    {"class B end not below start stays", "172.16.5.9", "172.16.9.9", "255.255.0.0", "172.16.5.1",
     "172.16.9.9", nullptr},
    {"class C end below start replaced", "200.1.1.50", "200.1.1.10", "255.255.255.0", "200.1.1.1",
     "200.1.1.254", nullptr},
    // Compared as signed numbers, 130.0.0.5 would lie below 100.1.1.1 and the end would stay.
    {"unsigned compare above 128", "130.0.0.5", "100.1.1.1", "255.255.0.0", "130.0.0.1", "130.0.0.254",
     nullptr},
    // Read as octal, 010 would be 8 and the end (9.9.9.9) would stay.
    {"leading zero is decimal", "010.1.2.3", "9.9.9.9", "255.0.0.0", "010.1.2.1", "010.1.2.254", nullptr},
    {"incomplete start fills nothing", "192.168..5", "", "", "", "", nullptr},
    {"loopback refused", "127.0.0.1", "", "", "", "", "IDCS_ERROR_USE_LOOPBACK"},
    {"class D refused", "230.1.2.3", "", "", "", "", "IDCS_ERROR_IP_ROUTE_INVALID"},
};

class V4Fill : public NetworkPage, public ::testing::WithParamInterface<FillRow>
{};

// The end goes in before the start, because writing the start sets off the filling, which looks at
// the end present at that moment. The other way round, the row's end would overwrite the result.
TEST_P(V4Fill, FillsMaskGatewayAndEnd)
{
    const FillRow& row = GetParam();
    fillV4(v4Field("endIPAddress"), QString::fromLatin1(row.endBefore));
    fillV4(v4Field("startIPAddress"), QString::fromLatin1(row.start));

    EXPECT_EQ(v4Field("subnetMask")->text(), QString::fromLatin1(row.mask));
    EXPECT_EQ(v4Field("gateway")->text(), QString::fromLatin1(row.gateway));
    EXPECT_EQ(v4Field("endIPAddress")->text(), QString::fromLatin1(row.end));
    if (!row.boxKey) {
        EXPECT_TRUE(m_boxes.texts.empty());
        return;
    }
    // The start is written in four steps and the number of boxes is left open, but each one must
    // carry the row's text. The assertion is needed because the loop would pass on an empty list.
    ASSERT_FALSE(m_boxes.texts.empty());
    for (const QString& shown : m_boxes.texts)
        EXPECT_EQ(shown, text(row.boxKey));
}

INSTANTIATE_TEST_SUITE_P(Rows, V4Fill, ::testing::ValuesIn(kFillRows), RowName());

// The refused rows of V4Fill begin with empty fields and can't tell "left alone" from "cleared".
// Here the three fields hold values that have to survive.
TEST_F(NetworkPage, RefusedFirstOctetKeepsWhatWasThere)
{
    v4Field("subnetMask")->setText("255.255.255.0");
    v4Field("gateway")->setText("192.168.1.1");
    v4Field("endIPAddress")->setText("192.168.1.20");
    fillV4(v4Field("startIPAddress"), "127.0.0.1");
    EXPECT_EQ(v4Field("subnetMask")->text(), QStringLiteral("255.255.255.0"));
    EXPECT_EQ(v4Field("gateway")->text(), QStringLiteral("192.168.1.1"));
    EXPECT_EQ(v4Field("endIPAddress")->text(), QStringLiteral("192.168.1.20"));
}

TEST_F(NetworkPage, TypedRouteAddressShowsTheBoxAtItsThirdDigitAndKeepsTheDigits)
{
    QWidget* firstOctet = v4Field("startIPAddress")->part(0);
    firstOctet->setFocus();
    // 22 is still an acceptable first octet, so no box may come yet. The next digit makes it 224,
    // and the box has to appear at that key, without waiting for the other octets.
    typeText(firstOctet, "22");
    EXPECT_TRUE(m_boxes.texts.empty());
    typeText(firstOctet, "4");
    ASSERT_EQ(m_boxes.texts.size(), 1u);
    EXPECT_EQ(m_boxes.texts[0], text("IDCS_ERROR_IP_ROUTE_INVALID"));
    // A partly filled field gives its text with all three dots, a wholly empty one gives an empty
    // text, as the mask shows on the next line.
    EXPECT_EQ(v4Field("startIPAddress")->text(), QStringLiteral("224..."));
    EXPECT_TRUE(v4Field("subnetMask")->text().isEmpty());
}

// ---- typing over a filled address -----------------------------------------------------------

struct OverFilledRow
{
    const char* name;
    const char* field;
    const char* filled;
    const char* typed;
};

void PrintTo(const OverFilledRow& row, std::ostream* os)
{
    *os << row.name;
}

const OverFilledRow kOverFilledRows[] = {
    {"sameMask", "subnetMask", "255.255.255.0", "255.255.255.0"},
    {"widerMask", "subnetMask", "255.255.255.0", "255.255.0.0"},
    {"start", "startIPAddress", "192.168.1.10", "10.0.0.5"},
    {"end", "endIPAddress", "192.168.1.20", "192.168.100.200"},
    {"gateway", "gateway", "192.168.1.1", "10.0.0.1"},
};

class V4OverFilled : public NetworkPage, public ::testing::WithParamInterface<OverFilledRow>
{};

// A click into the first octet of a filled field and a whole address typed give that address.
TEST_P(V4OverFilled, ClickAndTypeGivesTheTypedAddress)
{
    const OverFilledRow& row = GetParam();
    IpAddrEdit* field = v4Field(row.field);
    fillV4(field, QString::fromLatin1(row.filled));
    QWidget* first = field->part(0);
    // The click lands in the middle of an octet that already has digits. Typing must replace them:
    // added to the old ones, they would give a different address.
    QTest::mouseClick(first, Qt::LeftButton, Qt::NoModifier, QPoint(first->width() / 2, first->height() / 2));
    ASSERT_EQ(QApplication::focusWidget(), first);
    // The focus moves from octet to octet during typing, so its holder is asked for anew at each
    // character. Sending all of them to the first octet would test nothing of that.
    for (const char c : std::string(row.typed))
        typeText(QApplication::focusWidget(), QString(QLatin1Char(c)));
    EXPECT_EQ(field->text(), QString::fromLatin1(row.typed));
    EXPECT_TRUE(m_boxes.texts.empty());
}

INSTANTIATE_TEST_SUITE_P(Rows, V4OverFilled, ::testing::ValuesIn(kOverFilledRows), RowName());

// ---- IPv4 Set ------------------------------------------------------------------------------

struct V4SetRow
{
    const char* name;
    bool dhcp;
    const char* start;
    const char* end;
    const char* mask;
    const char* gateway;
    const char* key; // null: emitted
    const char* focus; // "set": the focus stayed on the button
};
void PrintTo(const V4SetRow& row, std::ostream* os)
{
    *os << row.name;
}

const V4SetRow kV4SetRows[] = {
    {"static range emitted", false, "192.168.1.10", "192.168.1.20", "255.255.255.0", "192.168.1.1", nullptr,
     "set"},
    {"DHCP with empty fields emitted", true, "", "", "", "", nullptr, "set"},
    {"start ending in 255", false, "192.168.1.255", "192.168.1.20", "255.255.255.0", "192.168.1.1",
     "IDCS_ERROR_IP_INVALID", "start"},
    {"incomplete start", false, "192.168.1.", "192.168.1.20", "255.255.255.0", "192.168.1.1",
     "IDCS_ERROR_IP_INVALID", "start"},
    {"empty end", false, "192.168.1.10", "", "255.255.255.0", "192.168.1.1", "IDCS_ERROR_IP_INVALID", "end"},
    {"end ending in 255", false, "192.168.1.10", "192.168.1.255", "255.255.255.0", "192.168.1.1",
     "IDCS_ERROR_IP_INVALID", "end"},
    {"empty gateway", false, "192.168.1.10", "192.168.1.20", "255.255.255.0", "", "IDCS_INCOMPLETE_INFO",
     "set"},
    {"zero mask", false, "192.168.1.10", "192.168.1.20", "0.0.0.0", "192.168.1.1", "IDCS_INCOMPLETE_INFO",
     "set"},
    {"leading zeros read as decimal", false, "010.001.002.003", "010.1.2.9", "255.0.0.0", "10.1.2.1", nullptr,
     "set"},
};

class V4Set : public NetworkPage, public ::testing::WithParamInterface<V4SetRow>
{};

// The start is written first because it fills in the other three fields. The writes after it put
// the row's own values there, so that "empty end" really meets an empty end.
TEST_P(V4Set, ChecksThenEmits)
{
    const V4SetRow& row = GetParam();
    fillV4(v4Field("startIPAddress"), QString::fromLatin1(row.start));
    fillV4(v4Field("endIPAddress"), QString::fromLatin1(row.end));
    fillV4(v4Field("subnetMask"), QString::fromLatin1(row.mask));
    fillV4(v4Field("gateway"), QString::fromLatin1(row.gateway));
    if (row.dhcp)
        v4()->findChild<QRadioButton*>("enableDynamicIP")->click();
    // Whatever the filling in may have shown is dropped, so that the counts below belong to the
    // click alone.
    m_boxes.texts.clear();
    auto* set = v4()->findChild<QPushButton*>("btnSet");
    // click() doesn't move the focus by itself. With the button focused beforehand, "set" means
    // the check left the focus there, and another name means the check moved it.
    set->setFocus();
    set->click();

    EXPECT_EQ(focusName(v4()), QString::fromLatin1(row.focus));
    if (row.key) {
        EXPECT_TRUE(m_v4.empty());
        ASSERT_EQ(m_boxes.texts.size(), 1u);
        EXPECT_EQ(m_boxes.texts[0], text(row.key));
        EXPECT_EQ(v4Field("startIPAddress")->text(), QString::fromLatin1(row.start)) << "nothing lost";
        return;
    }
    EXPECT_TRUE(m_boxes.texts.empty());
    ASSERT_EQ(m_v4.size(), 1u);
    EXPECT_EQ(m_v4[0].dhcp, row.dhcp);
    // The rows may have leading zeros, so the expected address is read by the decimal helper and
    // not by QHostAddress, which may take 010 for octal.
    EXPECT_EQ(m_v4[0].start, ipv4FromDecimalText(QString::fromLatin1(row.start)));
    EXPECT_EQ(m_v4[0].end, ipv4FromDecimalText(QString::fromLatin1(row.end)));
    EXPECT_EQ(m_v4[0].mask, ipv4FromDecimalText(QString::fromLatin1(row.mask)));
    EXPECT_EQ(m_v4[0].gateway, ipv4FromDecimalText(QString::fromLatin1(row.gateway)));
}

INSTANTIATE_TEST_SUITE_P(Rows, V4Set, ::testing::ValuesIn(kV4SetRows), RowName());

TEST_F(NetworkPage, LeadingZeroStartIsSentAsTen)
{
    fillV4(v4Field("startIPAddress"), "010.1.2.3");
    v4()->findChild<QPushButton*>("btnSet")->click();
    ASSERT_EQ(m_v4.size(), 1u);
    EXPECT_EQ(m_v4[0].start, QHostAddress(QStringLiteral("10.1.2.3")));
    EXPECT_EQ(m_v4[0].end, QHostAddress(QStringLiteral("10.1.2.254")));
}

// ---- IPv6 ----------------------------------------------------------------------------------

struct V6FillRow
{
    const char* name;
    const char* typed;
    const char* endBefore;
    const char* end;
    const char* gateway;
};
void PrintTo(const V6FillRow& row, std::ostream* os)
{
    *os << row.name;
}

// The gateway is the start with 1 as its last group, the end gets ffff there unless the one
// present is not below the start. fe81::5 is the higher address as a whole, but its last 32 bits
// are 5 against 9, so it is replaced.
const V6FillRow kV6FillRows[] = {
    {"empty end", "fe80::10", "", "fe80::ffff", "fe80::1"},
    {"end above start stays", "fe80::10", "fe80::20", "fe80::20", "fe80::1"},
    {"end below start replaced", "fe80::30", "fe80::20", "fe80::ffff", "fe80::1"},
    {"only the last 32 bits compared", "fe80::9", "fe81::5", "fe80::ffff", "fe80::1"},
    {"not yet an address fills nothing", "fe80", "", "", ""},
};

class V6Fill : public NetworkPage, public ::testing::WithParamInterface<V6FillRow>
{};

// The start is typed because this tab reacts to keys. "fe80::" and "fe80::3" are already addresses
// on the way to fe80::30, so the end is judged several times: fe80::20 survives up to the 3 and is
// replaced at the final 0.
TEST_P(V6Fill, FillsEndAndGateway)
{
    const V6FillRow& row = GetParam();
    v6Field("endIPAddress")->setText(QString::fromLatin1(row.endBefore));
    typeText(v6Field("startIPAddress"), QString::fromLatin1(row.typed));
    EXPECT_EQ(v6Field("startIPAddress")->text(), QString::fromLatin1(row.typed));
    EXPECT_EQ(v6Field("endIPAddress")->text(), QString::fromLatin1(row.end));
    EXPECT_EQ(v6Field("gateway")->text(), QString::fromLatin1(row.gateway));
}

INSTANTIATE_TEST_SUITE_P(Rows, V6Fill, ::testing::ValuesIn(kV6FillRows), RowName());

// Differs from IPv4, where a start written by the program does fill the others. V6Set can
// therefore write its fields without one changing another.
TEST_F(NetworkPage, V6StartWrittenByTheProgramFillsNothing)
{
    v6Field("startIPAddress")->setText("fe80::10");
    EXPECT_TRUE(v6Field("gateway")->text().isEmpty());
}

struct V6SetRow
{
    const char* name;
    bool dhcp;
    const char* start;
    const char* end;
    const char* gateway;
    const char* prefix;
    const char* key;
    const char* focus;
};
void PrintTo(const V6SetRow& row, std::ostream* os)
{
    *os << row.name;
}

// The prefix rows mark the edges: empty and 0 are refused, 128 passes. "12" has nothing but
// permitted characters and would do as a short IPv4 form, yet it is no IPv6 address. Unlike on the
// IPv4 tab, an empty gateway draws the focus to itself.
const V6SetRow kV6SetRows[] = {
    {"static range emitted", false, "fe80::10", "fe80::20", "fe80::1", "64", nullptr, "set"},
    {"DHCP with empty fields emitted", true, "", "", "", "", nullptr, "set"},
    {"IPv4 text refused as start", false, "12", "fe80::20", "fe80::1", "64", "IDS_InvalidIPv6", "start"},
    {"bad end", false, "fe80::10", "fe80:::20", "fe80::1", "64", "IDS_InvalidIPv6", "end"},
    {"empty gateway", false, "fe80::10", "fe80::20", "", "64", "IDS_InvalidIPv6", "gateway"},
    {"empty prefix", false, "fe80::10", "fe80::20", "fe80::1", "", "IDS_InvalidSubnetPrefixLength", "prefix"},
    {"zero prefix", false, "fe80::10", "fe80::20", "fe80::1", "0", "IDS_InvalidSubnetPrefixLength", "prefix"},
    {"prefix 128 emitted", false, "fe80::10", "fe80::20", "fe80::1", "128", nullptr, "set"},
};

class V6Set : public NetworkPage, public ::testing::WithParamInterface<V6SetRow>
{};

TEST_P(V6Set, ChecksThenEmits)
{
    const V6SetRow& row = GetParam();
    // The IPv6 tab must be in front, since a widget on a hidden tab can't take the focus that is
    // checked below.
    m_page->findChild<QTabWidget*>("tabWidget")->setCurrentIndex(1);
    v6Field("startIPAddress")->setText(QString::fromLatin1(row.start));
    v6Field("endIPAddress")->setText(QString::fromLatin1(row.end));
    v6Field("gateway")->setText(QString::fromLatin1(row.gateway));
    v6Field("subnetPrefixLength")->setText(QString::fromLatin1(row.prefix));
    if (row.dhcp)
        v6()->findChild<QRadioButton*>("enableDynamicIP")->click();
    auto* set = v6()->findChild<QPushButton*>("btnSet");
    set->setFocus();
    set->click();

    EXPECT_EQ(focusName(v6()), QString::fromLatin1(row.focus));
    EXPECT_EQ(v6Field("startIPAddress")->text(), QString::fromLatin1(row.start)) << "nothing lost";
    if (row.key) {
        EXPECT_TRUE(m_v6.empty());
        ASSERT_EQ(m_boxes.texts.size(), 1u);
        EXPECT_EQ(m_boxes.texts[0], text(row.key));
        return;
    }
    EXPECT_TRUE(m_boxes.texts.empty());
    ASSERT_EQ(m_v6.size(), 1u);
    EXPECT_EQ(m_v6[0].dhcp, row.dhcp);
    // With DHCP the row's texts are empty. QHostAddress makes a null address of each, and that is
    // what the signal must carry.
    EXPECT_EQ(m_v6[0].start, QHostAddress(QString::fromLatin1(row.start)));
    EXPECT_EQ(m_v6[0].end, QHostAddress(QString::fromLatin1(row.end)));
    EXPECT_EQ(m_v6[0].gateway, QHostAddress(QString::fromLatin1(row.gateway)));
    EXPECT_EQ(m_v6[0].prefix, QString::fromLatin1(row.prefix).toInt());
}

INSTANTIATE_TEST_SUITE_P(Rows, V6Set, ::testing::ValuesIn(kV6SetRows), RowName());

TEST_F(NetworkPage, PrefixAbove128CannotBeTyped)
{
    QLineEdit* prefix = v6Field("subnetPrefixLength");
    // A new page holds 64, which would otherwise stand in front of the typed digits.
    prefix->clear();
    typeText(prefix, "129");
    // 1 and 12 are within range, 129 is not, so the field drops the 9 and keeps what it had.
    EXPECT_EQ(prefix->text(), QStringLiteral("12"));
    prefix->clear();
    typeText(prefix, "0");
    EXPECT_EQ(prefix->text(), QStringLiteral("0")) << "typeable; Set refuses it";
    prefix->clear();
    typeText(prefix, "1,2");
    EXPECT_EQ(prefix->text(), QStringLiteral("12")) << "no group separator";
}

TEST_F(NetworkPage, AddressFieldsTakeHexDigitsAndColonsOnly)
{
    QLineEdit* start = v6Field("startIPAddress");
    // The g, the dot and the space are dropped, the rest stays in order and in its typed case.
    typeText(start, "fE8g0:.:1 2");
    EXPECT_EQ(start->text(), QStringLiteral("fE80::12"));
}

} // namespace
} // namespace zyn::test
