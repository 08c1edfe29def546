// An address typed after a click on one field of a filled one, in the kinds of field built on the
// shared editor: the IPv4 and MAC editors as the filter menus and the side panel use them, the
// range dialog's start (its end follows) and end (its first two octets locked), and the network
// page's start (which fills in end, mask and gateway). A whole address typed from any field gives
// that address, a shorter edit stays where it is typed, and what follows the field follows what
// was typed, not the states the field passed through meanwhile.

#include "PageTestSupport.h"

#include "../support/NamedRows.h"

#include "pages/DeviceIpConfig.h"
#include "pages/DeviceNetworkConfig.h"
#include "widgets/IpAddrEdit.h"
#include "widgets/MacAddrEdit.h"
#include "widgets/ManualAddDevFrm.h"

#include <QApplication>
#include <QLineEdit>
#include <QTest>
#include <QVBoxLayout>

#include <functional>
#include <memory>
#include <ostream>
#include <string>

namespace zyn::test {
namespace {

enum class Field {
    Ip, // an IPv4 editor of its own (the filter menus, the network page's other fields)
    Mac, // a MAC editor of its own (the side panel, the filter menu)
    RangeStart, // the range dialog's start; `follower` is the end it gives
    RangeEnd, // the range dialog's end: `filled` is the end, whose first two octets the start gives
    PageStart, // the network page's start; `before` the end before, `follower` "end mask gateway"
};

struct TypedRow
{
    const char* name;
    Field field;
    const char* filled; // the field's text before the click
    int clicked; // the field (octet or pair) clicked, from 0
    const char* keys;
    const char* result; // the field's text afterwards
    const char* before = ""; // PageStart: the end before
    const char* follower = nullptr; // what follows the field afterwards, where it has followers
};

void PrintTo(const TypedRow& row, std::ostream* os)
{
    *os << row.name;
}

using F = Field;

const TypedRow kRows[] = {
    // Short edits stay where they are typed; a separator after an octet typed full only ends it.
    {"ip third octet two octets", F::Ip, "192.168.100.10", 2, "200.20", "192.168.200.20"},
    {"mask third octet two octets", F::Ip, "255.255.0.0", 2, "255.0", "255.255.255.0"},
    {"ip second octet three full octets", F::Ip, "10.0.5.7", 1, "200.100.250", "10.200.100.250"},
    {"ip third octet alone", F::Ip, "10.20.30.40", 2, "7", "10.20.7.40"},
    {"ip third and fourth short octets", F::Ip, "10.20.30.40", 2, "7.8", "10.20.7.8"},
    {"ip fourth octet then a stray separator", F::Ip, "10.20.30.40", 3, "50.", "10.20.30.50"},
    {"ip third octet full then a stray separator", F::Ip, "10.20.30.40", 2, "200.20.", "10.20.200.20"},
    {"mac fifth pair two pairs", F::Mac, "00:11:22:33:44:55", 4, "ee:ff", "00:11:22:33:ee:ff"},
    {"mac fifth pair short pieces", F::Mac, "00:11:22:33:44:55", 4, "e:f", "00:11:22:33:e:f"},
    // Whole addresses from every field.
    {"ip first octet full octets", F::Ip, "10.0.5.7", 0, "192.168.100.200", "192.168.100.200"},
    {"ip second octet full octets", F::Ip, "10.0.5.7", 1, "192.168.100.200", "192.168.100.200"},
    {"ip third octet full octets", F::Ip, "10.0.5.7", 2, "192.168.100.200", "192.168.100.200"},
    {"ip fourth octet full octets", F::Ip, "10.0.5.7", 3, "192.168.100.200", "192.168.100.200"},
    {"ip second octet short octets", F::Ip, "192.168.100.10", 1, "1.2.3.4", "1.2.3.4"},
    {"ip third octet short octets", F::Ip, "192.168.100.10", 2, "1.2.3.4", "1.2.3.4"},
    {"ip fourth octet short octets", F::Ip, "192.168.100.10", 3, "1.2.3.4", "1.2.3.4"},
    {"ip second octet full then short octets", F::Ip, "10.0.5.7", 1, "200.100.250.1", "200.100.250.1"},
    {"ip third octet short then full octets", F::Ip, "10.0.5.7", 2, "10.20.200.100", "10.20.200.100"},
    {"mask first octet shorter", F::Ip, "255.255.255.0", 0, "255.255.0.0", "255.255.0.0"},
    {"mask second octet shorter", F::Ip, "255.255.255.0", 1, "255.255.0.0", "255.255.0.0"},
    {"mask third octet shorter", F::Ip, "255.255.255.0", 2, "255.255.0.0", "255.255.0.0"},
    {"mask fourth octet shorter", F::Ip, "255.255.255.0", 3, "255.255.0.0", "255.255.0.0"},
    {"mask first octet longer", F::Ip, "255.255.0.0", 0, "255.255.255.0", "255.255.255.0"},
    {"mask second octet longer", F::Ip, "255.255.0.0", 1, "255.255.255.0", "255.255.255.0"},
    {"mask third octet longer", F::Ip, "255.255.0.0", 2, "255.255.255.0", "255.255.255.0"},
    {"mask fourth octet longer", F::Ip, "255.255.0.0", 3, "255.255.255.0", "255.255.255.0"},
    {"mac first pair", F::Mac, "00:11:22:33:44:55", 0, "aa:bb:cc:dd:ee:ff", "aa:bb:cc:dd:ee:ff"},
    {"mac second pair", F::Mac, "00:11:22:33:44:55", 1, "aa:bb:cc:dd:ee:ff", "aa:bb:cc:dd:ee:ff"},
    {"mac fourth pair", F::Mac, "00:11:22:33:44:55", 3, "aa:bb:cc:dd:ee:ff", "aa:bb:cc:dd:ee:ff"},
    {"mac fifth pair", F::Mac, "00:11:22:33:44:55", 4, "aa:bb:cc:dd:ee:ff", "aa:bb:cc:dd:ee:ff"},
    {"mac sixth pair", F::Mac, "00:11:22:33:44:55", 5, "aa:bb:cc:dd:ee:ff", "aa:bb:cc:dd:ee:ff"},
    {"mac sixth pair short pieces", F::Mac, "00:11:22:33:44:55", 5, "a:b:c:d:e:f", "a:b:c:d:e:f"},
    // The range end: its first two octets locked to the start's.
    {"range end third octet two octets", F::RangeEnd, "127.0.5.20", 2, "200.20", "127.0.200.20"},
    {"range end third octet short edit", F::RangeEnd, "127.0.5.20", 2, "0.17", "127.0.0.17"},
    {"range end third octet whole address", F::RangeEnd, "127.0.5.20", 2, "127.0.0.17", "127.0.0.17"},
    {"range end fourth octet whole address", F::RangeEnd, "127.0.5.20", 3, "127.0.0.17", "127.0.0.17"},
    {"range end fourth octet full octets", F::RangeEnd, "192.168.5.20", 3, "192.168.1.200", "192.168.1.200"},
    {"range end fourth octet leading zero", F::RangeEnd, "127.0.5.20", 3, "127.00.0.17", "127.0.0.17"},
    {"range end third octet other address kept", F::RangeEnd, "127.0.5.20", 2, "10.0.0.17", "127.0.5.20"},
    {"range end fourth octet other address kept", F::RangeEnd, "127.0.5.20", 3, "10.0.0.17", "127.0.5.20"},
    {"range end fourth octet other second octet kept", F::RangeEnd, "127.0.5.20", 3, "127.1.0.17",
     "127.0.5.20"},
    // From a locked octet only a whole address means anything: taken when it begins as they do.
    {"range end first octet whole address", F::RangeEnd, "127.0.0.153", 0, "127.0.0.152", "127.0.0.152"},
    {"range end second octet whole address", F::RangeEnd, "127.0.0.153", 1, "127.0.0.152", "127.0.0.152"},
    {"range end second octet full octets", F::RangeEnd, "192.168.5.20", 1, "192.168.100.200",
     "192.168.100.200"},
    {"range end first octet leading zero", F::RangeEnd, "127.0.5.20", 0, "127.00.0.17", "127.0.0.17"},
    {"range end first octet other address kept", F::RangeEnd, "127.0.0.153", 0, "10.1.0.152", "127.0.0.153"},
    {"range end second octet other address kept", F::RangeEnd, "127.0.0.153", 1, "10.1.0.152", "127.0.0.153"},
    {"range end second octet other second octet kept", F::RangeEnd, "127.0.0.153", 1, "127.1.0.152",
     "127.0.0.153"},
    {"range end second octet short edit kept", F::RangeEnd, "127.0.0.153", 1, "0.7", "127.0.0.153"},
    {"range start second octet whole address", F::RangeStart, "127.0.0.10", 1, "10.1.2.3", "10.1.2.3", "",
     "10.1.0.0"},
    {"range start third octet two octets", F::RangeStart, "127.0.0.10", 2, "5.9", "127.0.5.9", "",
     "127.0.0.0"},
    // The network page's start: end, mask and gateway as the address typed gives them.
    {"page start second octet whole address", F::PageStart, "192.168.1.10", 1, "198.18.0.10", "198.18.0.10",
     "192.168.1.254", "198.18.0.254 255.255.255.0 198.18.0.1"},
    {"page start second octet end goes back", F::PageStart, "10.0.0.5", 1, "10.0.0.7", "10.0.0.7",
     "10.0.0.20", "10.0.0.20 255.0.0.0 10.0.0.1"},
    {"page start third octet whole address raises the end", F::PageStart, "192.168.1.10", 2, "200.1.1.50",
     "200.1.1.50", "192.168.1.254", "200.1.1.254 255.255.255.0 200.1.1.1"},
    {"page start fourth octet whole address", F::PageStart, "192.168.1.10", 3, "172.16.5.9", "172.16.5.9",
     "192.168.1.254", "192.168.1.254 255.255.0.0 172.16.5.1"},
    // Typed into the first octet, 240 would be refused as a class E address.
    {"page start third octet 240 is no first octet", F::PageStart, "192.168.1.10", 2, "240.7",
     "192.168.240.7", "192.168.1.254", "192.168.240.254 255.255.255.0 192.168.240.1"},
};

// Writes each octet as the program would, empty octets included.
void writeOctets(IpAddrEdit* field, const QString& dotted)
{
    const QStringList octets = dotted.split(QLatin1Char('.'));
    for (int i = 0; i < 4; ++i)
        field->part(i)->setText(octets.value(i));
}

// The field a row types into, shown in an active window, and what follows it.
struct Subject
{
    std::unique_ptr<QWidget> window;
    std::function<QLineEdit*(int)> part;
    std::function<QString()> text;
    std::function<QString()> follower = [] { return QString(); };
};

template <class Edit>
Subject lone(const char* filled)
{
    Subject s;
    s.window = std::make_unique<QWidget>();
    auto* edit = new Edit(s.window.get());
    (new QVBoxLayout(s.window.get()))->addWidget(edit);
    s.window->resize(320, 60);
    EXPECT_TRUE(edit->setText(QString::fromLatin1(filled)));
    s.part = [edit](int i) { return edit->part(i); };
    s.text = [edit] { return edit->text(); };
    return s;
}

Subject rangeDialog(const TypedRow& row)
{
    Subject s;
    auto dialog = std::make_unique<ManualAddDevFrm>();
    auto* start = dialog->findChild<IpAddrEdit*>("startIPAddress");
    auto* end = dialog->findChild<IpAddrEdit*>("endIPAddress");
    const QStringList octets = QString::fromLatin1(row.filled).split(QLatin1Char('.'));
    if (row.field == Field::RangeStart) {
        EXPECT_TRUE(start->setText(QString::fromLatin1(row.filled)));
        s.part = [start](int i) { return start->part(i); };
        s.text = [start] { return start->text(); };
        s.follower = [end] { return end->text(); };
    } else {
        // The start gives the end its first two octets; the user typed the other two.
        EXPECT_TRUE(start->setText(octets.mid(0, 2).join(QLatin1Char('.')) + QStringLiteral(".0.1")));
        end->part(2)->setText(octets.value(2));
        end->part(3)->setText(octets.value(3));
        EXPECT_EQ(end->text(), QString::fromLatin1(row.filled));
        s.part = [end](int i) { return end->part(i); };
        s.text = [end] { return end->text(); };
    }
    s.window = std::move(dialog);
    return s;
}

Subject networkPage(const TypedRow& row)
{
    Subject s;
    auto host = std::make_unique<FakePageHost>();
    host->resize(700, 450);
    auto* page = new DeviceNetworkConfig(host.get());
    page->setGeometry(0, 0, 700, 450);
    auto* v4 = page->findChild<DeviceIpV4Config*>("tabIPv4");
    const auto field = [v4](const char* name) { return v4->findChild<IpAddrEdit*>(name); };
    writeOctets(field("endIPAddress"), QString::fromLatin1(row.before));
    writeOctets(field("startIPAddress"), QString::fromLatin1(row.filled));
    s.part = [start = field("startIPAddress")](int i) { return start->part(i); };
    s.text = [start = field("startIPAddress")] { return start->text(); };
    s.follower = [field] {
        return QStringList{field("endIPAddress")->text(), field("subnetMask")->text(),
                           field("gateway")->text()}
            .join(QLatin1Char(' '));
    };
    s.window = std::move(host);
    return s;
}

Subject subjectOf(const TypedRow& row)
{
    switch (row.field) {
    case Field::Ip: return lone<IpAddrEdit>(row.filled);
    case Field::Mac: return lone<MacAddrEdit>(row.filled);
    case Field::RangeStart:
    case Field::RangeEnd: return rangeDialog(row);
    case Field::PageStart: return networkPage(row);
    }
    return {};
}

class AddressTyped : public ::testing::TestWithParam<TypedRow>
{
protected:
    void SetUp() override
    {
        pagesApp();
        loadShippedLanguage();
    }

    BoxRecorder m_boxes;
};

TEST_P(AddressTyped, AfterAClickOnAField)
{
    const TypedRow& row = GetParam();
    Subject s = subjectOf(row);
    s.window->show();
    QApplication::setActiveWindow(s.window.get());
    ASSERT_TRUE(pumpUntil([&] { return s.window->isActiveWindow(); }, std::chrono::seconds(5)));
    const QString followerBefore = s.follower();

    QLineEdit* clicked = s.part(row.clicked);
    QTest::mouseClick(clicked, Qt::LeftButton, Qt::NoModifier,
                      QPoint(clicked->width() - 3, clicked->height() / 2));
    ASSERT_EQ(QApplication::focusWidget(), clicked);
    for (const char c : std::string(row.keys))
        typeText(QApplication::focusWidget(), QString(QLatin1Char(c)));

    EXPECT_EQ(s.text().toStdString(), row.result);
    EXPECT_EQ(s.follower().toStdString(), row.follower ? row.follower : followerBefore.toStdString());
    EXPECT_TRUE(m_boxes.texts.empty()) << m_boxes.texts.front().toStdString();
}

INSTANTIATE_TEST_SUITE_P(Rows, AddressTyped, ::testing::ValuesIn(kRows), RowName());

} // namespace
} // namespace zyn::test
