// The video-stream page against simulated devices: the rows a device's replies give, the checks
// and reactions of the table, the request body, and replies of a device no longer shown.
#include "PageTestSupport.h"

#include "pages/DeviceVideoConfigPage.h"
#include "common/IniFile.h"
#include "platform/CMarkupSTL.h"
#include "registry/DeviceManager.h"

#include "devsim/Sections.h"

#include "../support/FleetFixture.h"
#include "../support/NamedRows.h"
#include "../support/PrivateNetns.h"

#include <QComboBox>
#include <QHeaderView>
#include <QLineEdit>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTreeWidget>

#include <gtest/gtest.h>
#include <pugixml.hpp>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <sstream>

using zyn::test::FakePageHost;
using zyn::test::kFleetPassword;
using Col = DeviceVideoConfigPage::Column;

namespace {

// Tests the video-stream page from device reply to request body. Simulated devices serve XML
// documents, the page turns them into one table row per stream, and the tests read the cell
// widgets, act on them as a user would and inspect the body built from them. editVideo() and the
// fleet's overrides shape the replies before load() starts the page's job and waits for it.
// Parameterised suites cover the GOP check, the row count and the frame-rate cap; tests without a
// fleet build a page of their own on the fixture's host.
struct Writer : pugi::xml_writer
{
    std::string text;
    void write(const void* data, size_t size) override { text.append(static_cast<const char*>(data), size); }
};

// The device's video document, changed by `edit` (its `config` element) and stored as the
// document the device serves.
void editVideo(devsim::Fleet& fleet, int index, const std::function<void(pugi::xml_node config)>& edit)
{
    fleet.modify(index, [&](devsim::DeviceState& d) {
        pugi::xml_document doc;
        doc.load_string(devsim::sectionText(d, "video").c_str());
        edit(doc.child("config"));
        Writer w;
        // Raw format adds no indentation or line breaks, and the section is stored without an XML
        // declaration.
        doc.save(w, "", pugi::format_raw | pugi::format_no_declaration);
        d.sections["video"] = w.text;
    });
}

pugi::xml_node streamItem(pugi::xml_node config, int id)
{
    // Attribute values are compared as text, hence the conversion of the id. If no item matches,
    // the result is a null node, on which pugixml edits do nothing, so a wrong id leaves the
    // document unchanged without an error.
    return config.child("streams").find_child_by_attribute("item", "id", std::to_string(id).c_str());
}

void setText(pugi::xml_node node, const char* text)
{
    node.text().set(text);
}

// Replaces the item's `encodeTypeCaps` list.
void setEncodeTypes(pugi::xml_node item, std::initializer_list<const char*> types)
{
    pugi::xml_node caps = item.child("encodeTypeCaps");
    // The first child is fetched anew on each pass because a removed node's handle may not be used
    // again.
    while (caps.first_child())
        caps.remove_child(caps.first_child());
    for (const char* type : types)
        caps.append_child("item").text().set(type);
}

// Copies of item 2 as items `from` to `to` (same values), appended to the streams.
void addItems(pugi::xml_node config, int from, int to)
{
    // Only items are added here; the `count` attribute stays as it was. Rows follow that
    // attribute, so a test that wants rows for the new items must set it too, as startReacting()
    // does with 5.
    pugi::xml_node streams = config.child("streams");
    for (int id = from; id <= to; ++id)
        streams.append_copy(streamItem(config, 2)).attribute("id").set_value(id);
}

// One main resolution limits the page to one row, even when the video document counts three
// streams.
const char* const kSpecialOneEnum = R"(<?xml version="1.0" encoding="UTF-8"?>
<config version="1.0"><SpecialProtocolProduct><mainResolutionList><enum>1920x1080</enum></mainResolutionList></SpecialProtocolProduct></config>)";

// Caps where stream 1 offers 1280x720 up to 15 frames, the levels "main" and "mainProfile", and
// stream 3 has no caps at all.
const char* const kOtherCaps = R"(<?xml version="1.0" encoding="UTF-8"?>
<config version="1.0"><types><resolution><enum>1920x1080</enum><enum>640x360</enum></resolution></types><streamList><item id="1"><encodeTypeCaps><item>h264</item><item>h265</item></encodeTypeCaps><encodeLevelCaps><item>main</item><item>mainProfile</item><item>high</item></encodeLevelCaps><resolutionCaps><item maxFrameRate="30">1920x1080</item><item maxFrameRate="15">1280x720</item></resolutionCaps></item><item id="2"><encodeTypeCaps><item>h264</item></encodeTypeCaps><encodeLevelCaps><item>main</item></encodeLevelCaps><resolutionCaps><item maxFrameRate="25">704x576</item></resolutionCaps></item></streamList></config>)";

// Fixture for tests with and without devices. m_fleet and m_page stay null until start() runs, so
// the helpers that read them work only after it. Tests that need no device put a page on the stack
// instead, and it is gone before m_host is destroyed.
class VideoPage : public ::testing::Test
{
protected:
    void SetUp() override
    {
        zyn::test::pagesApp();
        zyn::test::loadShippedLanguage();
        m_host = std::make_unique<FakePageHost>();
        m_host->password = QString::fromStdString(kFleetPassword);
    }

    // After ZYN_RUN_IN_PRIVATE_NETNS: the fleet, its devices in the registry, and the page.
    void start(int count = 2)
    {
        m_fleet = zyn::test::startFleet({.count = count});
        for (int i = 0; i < m_fleet->count(); ++i) {
            // The registry record takes its address, port and MAC from the simulated device, so a
            // later loadConfig() with that MAC reaches the simulator.
            const devsim::DeviceState d = m_fleet->device(i);
            auto record = std::make_shared<zyn::DeviceInfo>(d.mac.c_str());
            record->ip1 = d.loopback;
            record->httpPort = d.httpPort;
            record->softwareVer = d.softwareVer;
            ASSERT_TRUE(zyn::DeviceManager::instance().addDevice(record, false));
        }
        m_page = new DeviceVideoConfigPage(m_host.get());
    }

    QString mac(int index) const { return QString::fromStdString(m_fleet->device(index).mac); }

    // Loads the device and waits for its job and the job's steps.
    void load(int index)
    {
        m_page->loadConfig(mac(index));
        ASSERT_TRUE(zyn::test::drainPageLoads());
    }

    int rows() const { return m_page->table()->topLevelItemCount(); }
    QWidget* widget(int row, int column) const
    {
        // The values live in widgets placed over the tree items, not in the items' own text, so
        // the cells have to be read through itemWidget().
        return m_page->table()->itemWidget(m_page->table()->topLevelItem(row), column);
    }
    // The cast gives null for a column that holds another kind of widget: ColId and ColGop hold
    // line edits and are read with edit(), the other columns used here hold combo boxes.
    QComboBox* cell(int row, int column) const { return qobject_cast<QComboBox*>(widget(row, column)); }
    QLineEdit* edit(int row, int column) const { return qobject_cast<QLineEdit*>(widget(row, column)); }
    // Reads the entries' data, which keeps the device's own words, while the visible text may be
    // translated, as with "medium" shown as "Medium".
    static QStringList entries(const QComboBox* combo)
    {
        QStringList data;
        for (int i = 0; i < combo->count(); ++i)
            data << combo->itemData(i).toString();
        return data;
    }

    // The user picks the entry with that data, as a click in the popup does.
    void choose(int row, int column, const QString& data)
    {
        QComboBox* combo = cell(row, column);
        const int index = combo->findData(data);
        ASSERT_GE(index, 0) << data.toStdString();
        // setCurrentIndex() does not emit activated(), which Qt reserves for a user's choice. Both
        // steps are needed: the first changes the selection, the second sets off the page's
        // reaction.
        combo->setCurrentIndex(index);
        emit combo->activated(index);
    }

    // Bodies of the device's GetBitRateLists requests that carried credentials.
    std::vector<std::string> bitRateAsks(int index) const
    {
        std::vector<std::string> bodies;
        for (const devsim::JournalEntry& e : m_fleet->journal())
            if (e.device == index && e.path == "GetBitRateLists" && !e.body.empty()) {
                // A request without an Authorization header is skipped, so if the client first
                // tries without credentials and then repeats the ask with them, it counts once.
                bool authorised = false;
                for (const auto& header : e.headers)
                    authorised |= header.first == "Authorization";
                if (authorised)
                    bodies.push_back(e.body);
            }
        return bodies;
    }

    // Waits until the registry's worker has run everything queued before and the GUI thread the
    // steps those completions queued.
    static bool drainRegistry()
    {
        // The flag is shared with the callback because pumpUntil() may give up first; a completion
        // that arrives later then still writes to live memory.
        auto done = std::make_shared<std::atomic<bool>>(false);
        zyn::DeviceManager::instance().GetDeviceInfo(
            "no such device", "", "",
            [done](const std::string&, int, const zyn::PageReply&) { done->store(true); });
        // The order matters: the callback shows that the worker has passed the earlier jobs, and
        // only then are the steps they queued for the GUI thread run. If the first wait fails, the
        // second is skipped.
        return zyn::test::pumpUntil([&] { return done->load(); }) && zyn::test::drainPageLoads();
    }

    std::unique_ptr<FakePageHost> m_host; // made once the application exists
    std::unique_ptr<devsim::Fleet> m_fleet;
    DeviceVideoConfigPage* m_page = nullptr; // owned by the host
};

// ---- construction and reset ----

TEST_F(VideoPage, StartsResetWithTwoEmptyRowsUnderTitledColumns)
{
    DeviceVideoConfigPage page(m_host.get());
    QTreeWidget* table = page.table();
    EXPECT_EQ(table->objectName(), QStringLiteral("treeVideoConfig"));
    ASSERT_EQ(table->columnCount(), int(DeviceVideoConfigPage::ColumnCount));
    EXPECT_EQ(table->headerItem()->text(Col::ColId), QStringLiteral("Stream"));
    EXPECT_EQ(table->headerItem()->text(Col::ColGop), QStringLiteral("I-frame interval"));
    // An index that names no column gives an empty title.
    EXPECT_TRUE(DeviceVideoConfigPage::streamColumnTitle(9).isEmpty());
    EXPECT_FALSE(page.isEnabled());
    ASSERT_EQ(table->topLevelItemCount(), 2);
    for (int row = 0; row < 2; ++row) {
        auto* id = qobject_cast<QLineEdit*>(table->itemWidget(table->topLevelItem(row), Col::ColId));
        ASSERT_NE(id, nullptr);
        EXPECT_EQ(id->text(), QString::number(row + 1));
        EXPECT_TRUE(id->isReadOnly());
        auto* resolution =
            qobject_cast<QComboBox*>(table->itemWidget(table->topLevelItem(row), Col::ColResolution));
        ASSERT_NE(resolution, nullptr);
        EXPECT_EQ(resolution->count(), 0);
    }
    // The bar starts below the header, whose height then is its hint, not the default 30.
    EXPECT_EQ(table->verticalScrollBar()->styleSheet(),
              QStringLiteral("QScrollBar:vertical{ padding-top: %1px; padding-bottom: 1px; }")
                  .arg(table->header()->sizeHint().height()));
    // The text is set beforehand to show that a refused call leaves the caller's string alone
    // instead of clearing it.
    std::string body = "untouched";
    EXPECT_FALSE(page.getConfiguration(body)) << "nothing stored yet";
    EXPECT_EQ(body, "untouched");
}

TEST_F(VideoPage, QualityTextsAreTranslatedWithoutRegardToCase)
{
    EXPECT_EQ(DeviceVideoConfigPage::qualityText("Lowest"), QStringLiteral("Lowest"));
    EXPECT_EQ(DeviceVideoConfigPage::qualityText("LOWER"), QStringLiteral("Lower"));
    EXPECT_EQ(DeviceVideoConfigPage::qualityText("medium"), QStringLiteral("Medium"));
    EXPECT_EQ(DeviceVideoConfigPage::qualityText("higher"), QStringLiteral("Higher"));
    EXPECT_EQ(DeviceVideoConfigPage::qualityText("highest"), QStringLiteral("Highest"));
    // A word outside the five known levels comes back as it was given, so it can still be shown.
    EXPECT_EQ(DeviceVideoConfigPage::qualityText("best"), QStringLiteral("best"));
}

// ---- checkConfig ----

struct CheckRow
{
    const char* name;
    std::optional<int> frameRate; // none: the frame-rate combo has no entry
    const char* gop;
    // Result of checkConfig(): 0 when the rows pass, 3 when a GOP is out of range.
    int expected;
};

// GoogleTest finds this overload by argument lookup and prints the case's name in a failure
// message instead of the struct's raw bytes.
void PrintTo(const CheckRow& row, std::ostream* os)
{
    *os << row.name;
}

// At 25 frames the GOP may run from 25 to 25 * 60 = 1500, so 1500 passes and 1501 fails. The other
// results fit a reading of unusable text and of a missing rate as 0: an empty GOP is below 25, but
// without a rate both limits are 0, so 0 passes and 1 does not. "3O" ends in a letter.
const CheckRow kCheckRows[] = {
    {"gop 30 at 25 fps", 25, "30", 0},
    {"gop 25 at 25 fps", 25, "25", 0},
    {"gop 1500 at 25 fps", 25, "1500", 0},
    {"gop 20 at 25 fps", 25, "20", 3},
    {"gop 1501 at 25 fps", 25, "1501", 3},
    {"empty gop", 25, "", 3},
    {"gop not a number", 25, "3O", 3},
    {"empty gop and no frame rate", std::nullopt, "", 0},
    {"gop without a frame rate", std::nullopt, "1", 3},
};

class CheckConfig : public VideoPage, public ::testing::WithParamInterface<CheckRow>
{};

TEST_P(CheckConfig, TheGopLiesBetweenOnceAndSixtyTimesTheFrameRate)
{
    const CheckRow& row = GetParam();
    DeviceVideoConfigPage page(m_host.get());
    QTreeWidget* table = page.table();
    for (int i = 0; i < 2; ++i) {
        QTreeWidgetItem* item = table->topLevelItem(i);
        auto* rates = qobject_cast<QComboBox*>(table->itemWidget(item, Col::ColFrameRate));
        auto* gop = qobject_cast<QLineEdit*>(table->itemWidget(item, Col::ColGop));
        // The first row is valid; the second one is the case.
        rates->addItem(QString::number(i == 0 ? 25 : row.frameRate.value_or(0)));
        // The line above has already added an entry, "0" in this case, so the combo is emptied
        // again to give a row with no rate at all.
        if (i == 1 && !row.frameRate)
            rates->clear();
        // 50 lies within 25 to 1500, so row one passes and a result of 3 must come from row two.
        // This shows that the check goes on past the first row.
        gop->setText(i == 0 ? QStringLiteral("50") : QString::fromLatin1(row.gop));
    }
    EXPECT_EQ(page.checkConfig(), row.expected);
}

INSTANTIATE_TEST_SUITE_P(Rows, CheckConfig, ::testing::ValuesIn(kCheckRows), zyn::test::RowName());

TEST_F(VideoPage, CheckingNoRowsGivesMinusOne)
{
    DeviceVideoConfigPage page(m_host.get());
    page.reset(0);
    // -1 keeps "nothing to check" apart from 0, which means that the rows passed.
    EXPECT_EQ(page.checkConfig(), -1);
}

// ---- rows from the device ----

struct RowsRow
{
    const char* name;
    const char* count;
    int special; // the GetSpecialProtocolProduct answer: 2 enums, 1 enum, or 404
    int rows;
};

void PrintTo(const RowsRow& row, std::ostream* os)
{
    *os << row.name;
}

// The row count is the smaller of the stream count and the number of main resolutions: 3 streams
// with 2 resolutions give 2 rows. A 404 for the special product sets no such limit, which leaves
// the count itself, held between 0 and kMaxRowsDefault.
const RowsRow kRowsRows[] = {
    {"count 3 with one main resolution", "3", 1, 1},
    {"count 3 with two main resolutions", "3", 2, 2},
    {"count 3 without the special product", "3", 404, 3},
    {"a huge count is capped", "2000000000", 404, DeviceVideoConfigPage::kMaxRowsDefault},
    {"a negative count gives none", "-4", 404, 0},
    {"a count that is no number gives none", "many", 404, 0},
};

class LoadedRows : public VideoPage, public ::testing::WithParamInterface<RowsRow>
{};

TEST_P(LoadedRows, FollowTheCountAndTheMainResolutions)
{
    ZYN_RUN_IN_PRIVATE_NETNS();
    const RowsRow& row = GetParam();
    start(1);
    editVideo(*m_fleet, 0, [&](pugi::xml_node config) {
        // Just the attribute changes; no items are added. With a count of 3 the third row
        // therefore has no item behind it, which the checks at the end of the test rely on.
        config.child("streams").attribute("count").set_value(row.count);
    });
    // The value 2 needs no branch, because the simulator's own answer already lists two main
    // resolutions.
    if (row.special == 1)
        m_fleet->setApiOverride(0, "GetSpecialProtocolProduct", 200, kSpecialOneEnum);
    if (row.special == 404)
        m_fleet->setNotFound(0, "GetSpecialProtocolProduct", true);

    load(0);

    EXPECT_TRUE(m_page->isEnabled());
    ASSERT_EQ(rows(), row.rows);
    EXPECT_EQ(m_page->currentMac(), mac(0));
    // The checks below read the third row, so cases with fewer rows end here. The case with the
    // huge count goes on, since it is cut to the cap and not to nothing.
    if (row.rows < 3)
        return;
    // Stream 3 is not in the reply: empty texts and 0, the lists of the types block all the same.
    EXPECT_EQ(cell(0, Col::ColResolution)->currentData().toString(), QStringLiteral("1920x1080"));
    EXPECT_EQ(cell(2, Col::ColResolution)->count(), 4) << "the fallback resolutions";
    EXPECT_EQ(cell(2, Col::ColFrameRate)->count(), 0);
    EXPECT_EQ(edit(2, Col::ColGop)->text(), QStringLiteral("0"));
    EXPECT_EQ(cell(2, Col::ColMaxBitRate)->count(), 0);
    EXPECT_EQ(cell(2, Col::ColEncodeType)->count(), 0);
    EXPECT_EQ(cell(2, Col::ColBitRateType)->currentData().toString(), QStringLiteral("CBR")) << "first entry";
}

INSTANTIATE_TEST_SUITE_P(Rows, LoadedRows, ::testing::ValuesIn(kRowsRows), zyn::test::RowName());

// Every column but the stretching last one is as wide as its cells and its title: "1920x1080"
// shows whole.
TEST_F(VideoPage, ColumnsFitTheirCellsAndTitles)
{
    ZYN_RUN_IN_PRIVATE_NETNS();
    start(1);
    load(0);
    ASSERT_EQ(rows(), 2);
    QHeaderView* header = m_page->findChild<QTreeWidget*>(QStringLiteral("treeVideoConfig"))->header();
    for (int column = Col::ColResolution; column + 1 < int(DeviceVideoConfigPage::ColumnCount); ++column) {
        // The GOP cell is a line edit, for which cell() returns null, so the size checks below
        // cannot use it.
        if (column == Col::ColGop)
            continue;
        for (int r = 0; r < rows(); ++r)
            EXPECT_GE(header->sectionSize(column), cell(r, column)->sizeHint().width())
                << "column " << column << ", row " << r;
        EXPECT_GE(header->sectionSize(column), header->sectionSizeHint(column))
            << "title of column " << column;
    }
    QComboBox* resolution = cell(0, Col::ColResolution);
    // The loop compares the column with the combo's size hint; this shows that the hint itself has
    // room for the whole text plus the frame around it.
    EXPECT_GT(resolution->sizeHint().width(),
              resolution->fontMetrics().horizontalAdvance(QStringLiteral("1920x1080")));
}

// Were the page enabled with every stream before the main-resolution limit arrived, the user could
// edit a row that is then removed, and its values would never be sent.
TEST_F(VideoPage, IsEnabledOnlyWithTheRowsTheLimitKeeps)
{
    ZYN_RUN_IN_PRIVATE_NETNS();
    start(1);
    editVideo(*m_fleet, 0,
              [](pugi::xml_node config) { config.child("streams").attribute("count").set_value(3); });
    m_fleet->setApiOverride(0, "GetSpecialProtocolProduct", 200, kSpecialOneEnum);
    // Slowing each reply widens the gap between the stream list and the limit, so a page enabled
    // too early would be caught with 3 rows.
    m_fleet->setSlow(0, 300);
    m_page->loadConfig(mac(0));
    // The wait ends as soon as the page is enabled, before the rest of the load is drained, so the
    // row count below is the one a user would first meet.
    ASSERT_TRUE(zyn::test::pumpUntil([&] { return m_page->isEnabled(); }, std::chrono::seconds(30)));
    EXPECT_EQ(rows(), 1) << "the first moment the user may edit";
    ASSERT_TRUE(zyn::test::drainPageLoads());
    EXPECT_EQ(rows(), 1);
}

TEST_F(VideoPage, ShowsEachStreamsValuesWithinWhatTheDeviceOffers)
{
    ZYN_RUN_IN_PRIVATE_NETNS();
    start(1);
    editVideo(*m_fleet, 0, [](pugi::xml_node config) {
        pugi::xml_node item = streamItem(config, 2);
        setText(item.child("bitRateType"), "VBR");
        setText(item.child("maxBitRate"), "999"); // not in its list
        setText(item.child("quality"), "Higher"); // matched with case: not found
        // The GOP listed before encodeTypeCaps is not read.
        item.prepend_move(item.child("GOP"));
    });
    load(0);
    ASSERT_EQ(rows(), 2);

    EXPECT_EQ(cell(0, Col::ColResolution)->objectName(), QStringLiteral("resolutionCombo1"));
    EXPECT_EQ(entries(cell(0, Col::ColResolution)), (QStringList{"1920x1080", "1280x720"}));
    // The caps allow up to 30 frames, and the combo lists one entry per whole rate, so the
    // selected 25 is one of 30.
    EXPECT_EQ(cell(0, Col::ColFrameRate)->count(), 30);
    EXPECT_EQ(cell(0, Col::ColFrameRate)->currentText(), QStringLiteral("25"));
    EXPECT_EQ(cell(0, Col::ColMaxBitRate)->currentData().toString(), QStringLiteral("4096"));
    EXPECT_EQ(cell(0, Col::ColQuality)->currentText(), QStringLiteral("Medium"));
    EXPECT_EQ(cell(0, Col::ColQuality)->currentData().toString(), QStringLiteral("medium"));
    EXPECT_EQ(edit(0, Col::ColGop)->text(), QStringLiteral("50"));
    EXPECT_EQ(entries(cell(0, Col::ColEncodeLevel)), (QStringList{"baseline", "main", "high"}));
    EXPECT_EQ(cell(0, Col::ColEncodeLevel)->currentData().toString(), QStringLiteral("high"));
    EXPECT_TRUE(cell(0, Col::ColBitRateType)->isEnabled());
    EXPECT_TRUE(cell(0, Col::ColMaxBitRate)->isEnabled());
    EXPECT_FALSE(cell(0, Col::ColQuality)->isEnabled());

    // 999 is not in the stream's list. While the rows are filled, a value that cannot be found
    // leaves the first entry selected, here 256.
    EXPECT_EQ(cell(1, Col::ColMaxBitRate)->currentData().toString(), QStringLiteral("256")) << "first entry";
    EXPECT_EQ(cell(1, Col::ColQuality)->currentData().toString(), QStringLiteral("lowest")) << "first entry";
    EXPECT_EQ(edit(1, Col::ColGop)->text(), QStringLiteral("0")) << "a GOP before encodeTypeCaps";
    EXPECT_FALSE(cell(1, Col::ColMaxBitRate)->isEnabled()) << "VBR";
    EXPECT_TRUE(cell(1, Col::ColQuality)->isEnabled()) << "VBR";
}

TEST_F(VideoPage, AReplyWithoutConfigKeepsTheOldRowsAndThePageOff)
{
    ZYN_RUN_IN_PRIVATE_NETNS();
    start(1);
    load(0);
    ASSERT_TRUE(m_page->isEnabled());
    ASSERT_EQ(cell(0, Col::ColResolution)->currentData().toString(), QStringLiteral("1920x1080"));
    m_fleet->modify(0, [](devsim::DeviceState& d) {
        // The root element is `settings` instead of `config`, so although its streams count one
        // item, the two rows already shown must stay.
        d.sections["video"] = R"(<settings><streams count="1"><item id="1"/></streams></settings>)";
    });

    load(0);

    EXPECT_FALSE(m_page->isEnabled());
    ASSERT_EQ(rows(), 2);
    EXPECT_EQ(cell(0, Col::ColResolution)->currentData().toString(), QStringLiteral("1920x1080"));
    std::string body = "untouched";
    // The rows on screen still hold the earlier values, yet no body can be built: it is based on
    // the stored reply, not on the table alone.
    EXPECT_FALSE(m_page->getConfiguration(body)) << "the stored reply has no config";
    EXPECT_EQ(body, "untouched");
}

TEST_F(VideoPage, AFailedLoadStopsSilentlyAndLeavesThePageOff)
{
    ZYN_RUN_IN_PRIVATE_NETNS();
    start(1);
    // The video document itself still loads here; only the caps are missing. The row check below
    // shows that one without the other is not applied.
    m_fleet->setNotFound(0, "GetStreamCaps", true);
    load(0);
    EXPECT_FALSE(m_page->isEnabled());
    EXPECT_EQ(cell(0, Col::ColResolution)->count(), 0) << "the empty rows stay";
    for (const devsim::JournalEntry& e : m_fleet->journal())
        EXPECT_NE(e.path, "GetSpecialProtocolProduct") << "the job ends at the first failure";
}

// ---- maximum frame rates ----

// One stream at 1920x1080 and 25 frames; stream 1 offers 1920x1080 up to `stated` frames and
// 1280x720 up to the largest int.
zyn::PageReply replyDoc(const std::string& text)
{
    auto doc = std::make_shared<CMarkupSTL>();
    // An ASSERT macro returns without a value and so cannot be used in a function that returns
    // one; EXPECT records the failure and goes on.
    EXPECT_TRUE(doc->SetDoc(text));
    return doc;
}

const char* const kOneStreamConfig = R"(<?xml version="1.0" encoding="UTF-8"?>
<config><types><bitRateType><enum>CBR</enum><enum>VBR</enum></bitRateType><quality><enum>medium</enum></quality></types><streams count="1"><item id="1"><resolution>1920x1080</resolution><frameRate>25</frameRate><bitRateType>CBR</bitRateType><maxBitRate>4096</maxBitRate><encodeType>h264</encodeType><encodeLevel>main</encodeLevel><quality>medium</quality><bitRateLists><item>4096</item></bitRateLists><GOP>50</GOP></item></streams></config>)";

// The text goes into the attribute as it stands, so cases can state numbers too large for an int,
// or no number at all. The second resolution always states 2147483647, which lets one document
// test both the first fill and the refill.
std::string capsStating(const char* stated)
{
    return std::string(R"(<?xml version="1.0" encoding="UTF-8"?>
<config><streamList><item id="1"><encodeTypeCaps><item>h264</item></encodeTypeCaps><encodeLevelCaps><item>main</item></encodeLevelCaps><resolutionCaps><item maxFrameRate=")")
           + stated
           + R"(">1920x1080</item><item maxFrameRate="2147483647">1280x720</item></resolutionCaps></item></streamList></config>)";
}

struct FrameRateRow
{
    const char* name;
    const char* stated; // the maxFrameRate of 1920x1080
    int entries;
    const char* current; // the frame rate selected
};

void PrintTo(const FrameRateRow& row, std::ostream* os)
{
    *os << row.name;
}

// The cases "1000" and "1001" are written for a cap of exactly 1000. If the default changes, those
// two rows must change with it.
const int kCap = DeviceVideoConfigPage::kMaxFrameRateDefault;
// Rates run from 1 to the stated maximum, so "20" gives 20 entries. The device's current 25 is
// then not among them, and the first entry, "1", stays selected. Zero, negative values and text
// give an empty combo with no current text.
const FrameRateRow kFrameRateRows[] = {
    {"a camera's 30", "30", 30, "25"},
    {"the largest int is capped", "2147483647", kCap, "25"},
    {"past the largest int is capped", "99999999999", kCap, "25"},
    {"just past the cap is capped", "1001", kCap, "25"},
    {"the cap itself stays", "1000", kCap, "25"},
    {"below the current rate", "20", 20, "1"}, // not offered: the first entry stays
    {"zero offers none", "0", 0, ""},
    {"negative offers none", "-2147483648", 0, ""},
    {"no number offers none", "many", 0, ""},
};

class FrameRates : public VideoPage, public ::testing::WithParamInterface<FrameRateRow>
{};

TEST_P(FrameRates, AreOfferedUpToTheDevicesMaximumWithinTheCap)
{
    const FrameRateRow& row = GetParam();
    DeviceVideoConfigPage page(m_host.get());
    // Hands both replies straight to the page, so these cases need neither a fleet nor a private
    // network.
    page.applyConfig(replyDoc(kOneStreamConfig), replyDoc(capsStating(row.stated)));
    QTreeWidget* table = page.table();
    ASSERT_EQ(table->topLevelItemCount(), 1);
    QTreeWidgetItem* stream = table->topLevelItem(0);
    auto* rates = qobject_cast<QComboBox*>(table->itemWidget(stream, Col::ColFrameRate));
    ASSERT_NE(rates, nullptr);
    EXPECT_EQ(rates->count(), row.entries);
    EXPECT_EQ(rates->currentText(), QString::fromLatin1(row.current));
    if (row.entries > 0) {
        // The last entry's data equals the number of entries, as it must when the rates count up
        // from 1 without gaps.
        EXPECT_EQ(rates->itemData(rates->count() - 1).toInt(), row.entries);
    }

    // The other resolution states the largest int: the change refills within the cap too.
    auto* resolutions = qobject_cast<QComboBox*>(table->itemWidget(stream, Col::ColResolution));
    const int other = resolutions->findData(QStringLiteral("1280x720"));
    ASSERT_GE(other, 0);
    // The same two steps as choose(), which works on the fixture's m_page and not on this local
    // page.
    resolutions->setCurrentIndex(other);
    emit resolutions->activated(other);
    // This holds for the cases that began with no entries too: a change of resolution fills the
    // list from the new maximum, whatever the old one was.
    EXPECT_EQ(rates->count(), kCap);
    EXPECT_EQ(rates->itemData(kCap - 1).toInt(), kCap);
}

INSTANTIATE_TEST_SUITE_P(Rows, FrameRates, ::testing::ValuesIn(kFrameRateRows), zyn::test::RowName());

// ---- reactions ----

class Reactions : public VideoPage
{
protected:
    // Five streams; stream 1 lists "h264", "H265" and "mjpeg"; stream 3 has no caps; stream 4 has
    // the bit-rate type "CVBR", which only the fill enables the bit rate for.
    void startReacting()
    {
        start(1);
        editVideo(*m_fleet, 0, [](pugi::xml_node config) {
            pugi::xml_node types = config.child("types").child("bitRateType");
            types.append_child("enum").text().set("CVBR");
            config.child("streams").attribute("count").set_value(5);
            // The copies must exist before the edits of items 4 and 5 below, since streamItem()
            // would otherwise return a null node and those edits would be lost without an error.
            addItems(config, 3, 5);
            setEncodeTypes(streamItem(config, 1), {"h264", "H265", "mjpeg"});
            setEncodeTypes(streamItem(config, 5), {"h264", "mjpeg"});
            setText(streamItem(config, 4).child("bitRateType"), "CVBR");
        });
        // These caps list streams 1 and 2 alone, which leaves streams 3 to 5 without any.
        m_fleet->setApiOverride(0, "GetStreamCaps", 200, kOtherCaps);
        // Without this the two main resolutions of the simulator's own answer would cut the table
        // to 2 rows, and the tests on rows 4 and 5 would have nothing to act on.
        m_fleet->setNotFound(0, "GetSpecialProtocolProduct", true);
        load(0);
        ASSERT_EQ(rows(), 5);
    }
};

TEST_F(Reactions, MjpegTurnsTheStreamToVbrAndAsksForItsBitRates)
{
    ZYN_RUN_IN_PRIVATE_NETNS();
    startReacting();
    ASSERT_TRUE(cell(0, Col::ColMaxBitRate)->isEnabled());

    choose(0, Col::ColEncodeType, "mjpeg");

    // The stream began with CBR and an enabled bit rate. mjpeg switches it to VBR and locks that
    // choice, and the quality and bit-rate cells follow the new type.
    EXPECT_EQ(cell(0, Col::ColBitRateType)->currentData().toString(), QStringLiteral("VBR"));
    EXPECT_FALSE(cell(0, Col::ColBitRateType)->isEnabled());
    EXPECT_TRUE(cell(0, Col::ColQuality)->isEnabled());
    EXPECT_FALSE(cell(0, Col::ColMaxBitRate)->isEnabled());
    EXPECT_TRUE(zyn::test::pumpUntil([&] { return !bitRateAsks(0).empty(); }));
    EXPECT_EQ(bitRateAsks(0), std::vector<std::string>{"streamId=1&resolution=1920x1080&encodeType=mjpeg"});
    // The request shows in the journal before its answer has been handled here. Without this wait,
    // the unchanged list below could just mean that the answer had not arrived.
    ASSERT_TRUE(drainRegistry());
    EXPECT_EQ(cell(0, Col::ColMaxBitRate)->count(), 4) << "the device refused: the list stays";
}

TEST_F(VideoPage, MjpegWithoutAVbrEntryClearsTheBitRateType)
{
    ZYN_RUN_IN_PRIVATE_NETNS();
    start(1);
    editVideo(*m_fleet, 0, [](pugi::xml_node config) {
        pugi::xml_node types = config.child("types").child("bitRateType");
        types.remove_child(types.last_child()); // VBR
        setEncodeTypes(streamItem(config, 1), {"h264", "mjpeg"});
    });
    load(0);
    choose(0, Col::ColEncodeType, "mjpeg");
    // With no VBR entry to select, the combo ends with no selection, and neither the quality nor
    // the maximum bit rate can be edited.
    EXPECT_EQ(cell(0, Col::ColBitRateType)->currentIndex(), -1);
    EXPECT_FALSE(cell(0, Col::ColQuality)->isEnabled());
    EXPECT_FALSE(cell(0, Col::ColMaxBitRate)->isEnabled());
    std::string body;
    ASSERT_TRUE(m_page->getConfiguration(body));
    // A combo without a selection is written as an empty element, so the body does not keep the
    // device's earlier type. The element's own attribute stays.
    EXPECT_NE(body.find("<bitRateType type=\"bitRateType\"/>"), std::string::npos) << body;
}

TEST_F(Reactions, H265SelectsTheMainProfile)
{
    ZYN_RUN_IN_PRIVATE_NETNS();
    startReacting();
    ASSERT_EQ(cell(0, Col::ColEncodeLevel)->currentData().toString(), QStringLiteral("high"));
    choose(0, Col::ColEncodeType, "H265");
    // The caps offer both "main" and "mainProfile", so this also shows that the shorter name is
    // not taken instead. The codec is recognised in capitals, and the request below still carries
    // the device's spelling, "H265".
    EXPECT_EQ(cell(0, Col::ColEncodeLevel)->currentData().toString(), QStringLiteral("mainProfile"));
    EXPECT_TRUE(cell(0, Col::ColBitRateType)->isEnabled());
    EXPECT_TRUE(zyn::test::pumpUntil([&] { return !bitRateAsks(0).empty(); }));
    EXPECT_EQ(bitRateAsks(0), std::vector<std::string>{"streamId=1&resolution=1920x1080&encodeType=H265"});
}

TEST_F(Reactions, ALowerMaximumFrameRateSelectsTheLastAndTheBitRatesFollow)
{
    ZYN_RUN_IN_PRIVATE_NETNS();
    startReacting();
    ASSERT_EQ(cell(0, Col::ColFrameRate)->currentText(), QStringLiteral("25"));

    choose(0, Col::ColResolution, "1280x720");
    // The new resolution allows 15 frames at most, so the selected 25 no longer exists and the
    // last entry, 15, takes its place.
    EXPECT_EQ(cell(0, Col::ColFrameRate)->count(), 15);
    EXPECT_EQ(cell(0, Col::ColFrameRate)->currentText(), QStringLiteral("15"));
    // devsim offers 512 to 4096 for 1280x720: the kept 4096 stays chosen.
    ASSERT_TRUE(zyn::test::pumpUntil([&] { return cell(0, Col::ColMaxBitRate)->itemData(0) == "512"; }));
    EXPECT_EQ(entries(cell(0, Col::ColMaxBitRate)), (QStringList{"512", "1024", "2048", "4096"}));
    EXPECT_EQ(cell(0, Col::ColMaxBitRate)->currentData().toString(), QStringLiteral("4096"));

    // Set without activated(), so the page does not react to this step and the one request that
    // follows comes from the change of resolution.
    cell(0, Col::ColMaxBitRate)->setCurrentIndex(0); // 512, which 1920x1080 does not offer
    choose(0, Col::ColResolution, "1920x1080");
    EXPECT_EQ(cell(0, Col::ColFrameRate)->count(), 30);
    EXPECT_EQ(cell(0, Col::ColFrameRate)->currentText(), QStringLiteral("15")) << "kept when offered";
    ASSERT_TRUE(zyn::test::pumpUntil([&] { return cell(0, Col::ColMaxBitRate)->itemData(0) == "1024"; }));
    // The list is now 1024 to 8192 and 512 is not in it. A refill after a user's change falls back
    // to the last entry, unlike the first fill of a row, which leaves the first one selected.
    EXPECT_EQ(cell(0, Col::ColMaxBitRate)->currentData().toString(), QStringLiteral("8192")) << "the last";
}

TEST_F(Reactions, TheBitRateFollowsTwoRules)
{
    ZYN_RUN_IN_PRIVATE_NETNS();
    startReacting();
    // The fill: on unless VBR or mjpeg, so "CVBR" leaves it on.
    EXPECT_TRUE(cell(3, Col::ColMaxBitRate)->isEnabled());
    EXPECT_FALSE(cell(3, Col::ColQuality)->isEnabled());
    // The reaction: on only for CBR.
    choose(3, Col::ColBitRateType, "CVBR");
    EXPECT_FALSE(cell(3, Col::ColMaxBitRate)->isEnabled());
    EXPECT_FALSE(cell(3, Col::ColQuality)->isEnabled());
    choose(3, Col::ColBitRateType, "VBR");
    EXPECT_FALSE(cell(3, Col::ColMaxBitRate)->isEnabled());
    EXPECT_TRUE(cell(3, Col::ColQuality)->isEnabled());
    choose(3, Col::ColBitRateType, "CBR");
    EXPECT_TRUE(cell(3, Col::ColMaxBitRate)->isEnabled());
    EXPECT_FALSE(cell(3, Col::ColQuality)->isEnabled());
}

TEST_F(Reactions, StreamFiveShowsItsValuesButReactsToNothing)
{
    ZYN_RUN_IN_PRIVATE_NETNS();
    startReacting();
    // Streams 3 to 5 have no caps: the fallback resolutions, no levels, no frame rates.
    EXPECT_EQ(entries(cell(4, Col::ColResolution)), (QStringList{"1920x1080", "640x360"}));
    EXPECT_EQ(cell(4, Col::ColEncodeLevel)->count(), 0);
    EXPECT_EQ(cell(4, Col::ColFrameRate)->count(), 0);
    EXPECT_EQ(edit(4, Col::ColGop)->text(), QStringLiteral("50"));
    // On stream 1 this choice locks the bit-rate type and sends a request. Here the cells keep the
    // state the fill gave them, even after VBR is chosen as well.
    choose(4, Col::ColEncodeType, "mjpeg");
    choose(4, Col::ColBitRateType, "VBR");
    EXPECT_TRUE(cell(4, Col::ColBitRateType)->isEnabled());
    EXPECT_TRUE(cell(4, Col::ColMaxBitRate)->isEnabled());
    EXPECT_FALSE(cell(4, Col::ColQuality)->isEnabled());
    // An empty journal proves nothing while a request may still be queued, so the worker is
    // drained before the check.
    ASSERT_TRUE(drainRegistry());
    EXPECT_TRUE(bitRateAsks(0).empty());
}

// ---- the body ----

TEST_F(VideoPage, UnchangedTheBodyIsTheDevicesDocument)
{
    ZYN_RUN_IN_PRIVATE_NETNS();
    start(1);
    load(0);
    std::string body;
    ASSERT_TRUE(m_page->getConfiguration(body));
    // Apart from the declaration line put in front, the body matches the stored section byte for
    // byte, so loading and writing back alters nothing the user did not touch.
    EXPECT_EQ(body, "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"
                        + devsim::sectionText(m_fleet->device(0), "video"));
}

TEST_F(VideoPage, AChangedGopIsSentAndComesBack)
{
    ZYN_RUN_IN_PRIVATE_NETNS();
    start(1);
    load(0);
    // 75 is within 25 to 1500 for 25 frames, so checkConfig() accepts it.
    edit(0, Col::ColGop)->setText(QStringLiteral("75"));
    ASSERT_EQ(m_page->checkConfig(), 0);
    std::string body;
    ASSERT_TRUE(m_page->getConfiguration(body));
    CMarkupSTL reply;
    ASSERT_EQ(zyn::DeviceManager::instance().SetVideoStreamConfig(m_fleet->device(0).mac, "admin",
                                                                  kFleetPassword, body, reply),
              200)
        << body;
    // The cell is set to another value before the reload, so the 75 seen afterwards must have come
    // from the device and not from the old widget.
    edit(0, Col::ColGop)->setText(QStringLiteral("50"));

    load(0);

    EXPECT_EQ(edit(0, Col::ColGop)->text(), QStringLiteral("75"));
    EXPECT_EQ(edit(1, Col::ColGop)->text(), QStringLiteral("50"));
}

TEST_F(VideoPage, TheBodyRewritesOnlyTheEightValuesOfListedRows)
{
    ZYN_RUN_IN_PRIVATE_NETNS();
    start(1);
    editVideo(*m_fleet, 0, [](pugi::xml_node config) {
        pugi::xml_node item = streamItem(config, 1);
        // The two elements are removed so that the page has to create them. The added `unit`
        // attribute shows that an existing element gets new text and is not replaced.
        item.remove_child("encodeLevel");
        item.remove_child("quality");
        item.child("GOP").append_attribute("unit").set_value("frames");
        addItems(config, 3, 3); // no row: the count stays 2
    });
    load(0);
    ASSERT_EQ(rows(), 2);
    choose(0, Col::ColEncodeType, "h265");
    // Rates start at 1, so index 9 is the rate 10, which the body must contain for stream 2.
    cell(1, Col::ColFrameRate)->setCurrentIndex(9);
    edit(1, Col::ColGop)->setText(QStringLiteral("x"));
    cell(1, Col::ColBitRateType)->setEnabled(false);

    std::string body;
    ASSERT_TRUE(m_page->getConfiguration(body));
    pugi::xml_document doc;
    ASSERT_TRUE(doc.load_string(body.c_str()));
    pugi::xml_node config = doc.child("config");
    EXPECT_EQ(std::string(config.attribute("version").value()), "1.0");
    pugi::xml_node one = streamItem(config, 1);
    std::vector<std::string> names;
    for (pugi::xml_node child : one.children())
        names.push_back(child.name());
    // Elements that were present keep their places, with the lists between them untouched. The two
    // removed ones come last, quality before encodeLevel.
    EXPECT_EQ(names,
              (std::vector<std::string>{"resolution", "frameRate", "bitRateType", "maxBitRate", "encodeType",
                                        "bitRateLists", "encodeTypeCaps", "GOP", "quality", "encodeLevel"}))
        << "missing ones appended in order";
    EXPECT_EQ(std::string(one.child_value("encodeType")), "h265");
    EXPECT_EQ(std::string(one.child_value("quality")), "lowest") << "none sent: the first entry";
    EXPECT_EQ(std::string(one.child_value("encodeLevel")), "baseline") << "none sent: the first entry";
    EXPECT_EQ(std::string(one.child("GOP").attribute("unit").value()), "frames");
    pugi::xml_node two = streamItem(config, 2);
    EXPECT_EQ(std::string(two.child_value("frameRate")), "10");
    EXPECT_EQ(std::string(two.child_value("GOP")), "0") << "not a number";
    EXPECT_EQ(std::string(two.child_value("bitRateType")), "CBR") << "written though disabled";
    EXPECT_EQ(std::string(two.child("frameRate").attribute("max").value()), "25");
    // Item 3 lies beyond the stream count and has no row, so its values must pass through
    // unchanged.
    EXPECT_EQ(std::string(streamItem(config, 3).child_value("frameRate")), "25") << "no row: as sent";
    EXPECT_EQ(std::string(streamItem(config, 3).child_value("GOP")), "50");
}

// ---- replies of a device no longer shown ----

TEST_F(VideoPage, ABitRateListOfThePreviousDeviceChangesNothing)
{
    ZYN_RUN_IN_PRIVATE_NETNS();
    start(2);
    load(0);
    m_fleet->setSlow(0, 1500); // its list lands after the next device's rows are built
    choose(0, Col::ColResolution, "1280x720"); // asks device 0 for 512 to 4096
    m_page->loadConfig(mac(1));
    ASSERT_TRUE(zyn::test::drainPageLoads());
    // The bit-rate request is not part of the page's load job, so waiting for page loads alone
    // could end before device 0's late answer arrives.
    ASSERT_TRUE(drainRegistry());
    // Confirms that device 0 really was asked; otherwise the unchanged list below would prove
    // nothing.
    ASSERT_EQ(bitRateAsks(0).size(), 1u);
    EXPECT_EQ(m_page->currentMac(), mac(1));
    // This is device 1's own list for 1920x1080. Had the late answer been applied to the same row,
    // the list would begin with 512 and end with 4096.
    EXPECT_EQ(entries(cell(0, Col::ColMaxBitRate)), (QStringList{"1024", "2048", "4096", "8192"}));
    EXPECT_EQ(cell(0, Col::ColFrameRate)->currentText(), QStringLiteral("25"));
}

TEST_F(VideoPage, ASlowPreviousDeviceAndAFailingOneLeaveNoneOfTheFirstsRows)
{
    ZYN_RUN_IN_PRIVATE_NETNS();
    start(2);
    // The delay keeps the first load unfinished when the second one starts, so device 0's replies
    // arrive after the page has moved on.
    m_fleet->setSlow(0, 1000);
    m_fleet->setNotFound(1, "GetVideoStreamConfig", true);
    m_page->loadConfig(mac(0));
    m_page->loadConfig(mac(1));
    ASSERT_TRUE(zyn::test::drainPageLoads());
    EXPECT_FALSE(m_page->isEnabled());
    ASSERT_EQ(rows(), 2);
    // Device 1 fails and device 0 is no longer wanted, so neither may fill the table, and the two
    // blank rows from construction remain.
    EXPECT_EQ(cell(0, Col::ColResolution)->count(), 0) << "still the empty rows";
    std::string body;
    EXPECT_FALSE(m_page->getConfiguration(body)) << "nothing of the first device stored";
}

TEST_F(VideoPage, AResetDropsTheLoadUnderWay)
{
    ZYN_RUN_IN_PRIVATE_NETNS();
    start(1);
    m_fleet->setSlow(0, 300);
    m_page->loadConfig(mac(0));
    // An empty MAC resets the page. The load already under way must then neither enable it nor
    // fill its rows when the slow replies come in.
    m_page->loadConfig(QString());
    ASSERT_TRUE(zyn::test::drainPageLoads());
    EXPECT_FALSE(m_page->isEnabled());
    EXPECT_TRUE(m_page->currentMac().isEmpty());
    EXPECT_EQ(cell(0, Col::ColResolution)->count(), 0);
}

TEST_F(VideoPage, TheCapsAreSettings)
{
    ZYN_RUN_IN_PRIVATE_NETNS();
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const std::string path = folder.filePath("program.ini").toStdString();
    IniFile& program = IniFile::programIni(path); // the first use in this process names the file
    // If the program's settings had been opened under another path earlier in this process, the
    // values below would go to that file, so the test stops here.
    ASSERT_EQ(program.path(), path);
    // Both limits are stored before start() builds the page and before any reply is applied.
    ASSERT_TRUE(program.setInt(DeviceVideoConfigPage::kMaxRowsKey, 3, "CONFIG"));
    ASSERT_TRUE(program.setInt(DeviceVideoConfigPage::kMaxFrameRateKey, 12, "CONFIG"));
    start(1);
    editVideo(*m_fleet, 0,
              [](pugi::xml_node config) { config.child("streams").attribute("count").set_value(9); });
    // With the simulator's own two main resolutions the table would stop at 2 rows and hide the
    // configured limit of 3. The count of 9 is well above that limit, so 3 rows can only come from
    // the setting.
    m_fleet->setNotFound(0, "GetSpecialProtocolProduct", true);
    load(0);
    EXPECT_EQ(rows(), 3);
    EXPECT_EQ(cell(0, Col::ColFrameRate)->count(), 12) << "devsim offers 30 frames";
}

} // namespace
