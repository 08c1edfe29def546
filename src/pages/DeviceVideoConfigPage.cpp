/*
 * Shows a device's video streams as a table with one row each, lets the user change them and
 * builds the request body from the edited rows. loadConfig fetches up to three replies through
 * m_loader; applyConfig keeps the first in m_stored, reads it and the caps into a VideoReading and
 * fills the rows. The combo boxes of streams 1 to 4 react to each other and may fetch a new
 * bit-rate list. checkConfig tests the rows, and getConfiguration writes them into a copy of
 * m_stored, so a body exists only after a config reply has arrived.
 */
#include "pages/DeviceVideoConfigPage.h"

#include "common/IniFile.h"
#include "common/XmlFields.h"
#include "pages/PageHost.h"
#include "pages/PageText.h"
#include "pages/PageThreads.h"
#include "pages/PageXml.h"
#include "platform/LogMacros.h"
#include "registry/DeviceManager.h"
#include "widgets/ZynButton.h"
#include "widgets/ZynComboBox.h"
#include "widgets/ZynLineEdit.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QPointer>
#include <QScrollBar>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <utility>
#include <vector>

namespace zyn {

// What one stream item of a GetVideoStreamConfig reply says; missing elements read as empty
// texts and 0.
struct VideoStreamValues
{
    QString resolution;
    // 0 matches no entry of the frame-rate combo, which then stays on its first one.
    int frameRate = 0;
    QString bitRateType;
    QString maxBitRate;
    QString encodeType;
    QString encodeLevel;
    QString quality;
    int gop = 0;
    QStringList bitRates;
    QStringList encodeTypes; // the item's own encodeTypeCaps
    // Tells an empty encodeTypeCaps from a missing one: with the element present its list is used
    // even when empty, without it the list from the caps reply is.
    bool ownEncodeTypes = false;
};

// What GetStreamCaps says of one stream.
struct VideoStreamCaps
{
    QStringList encodeTypes;
    QStringList encodeLevels;
    // When empty, the row offers VideoReading::fallbackResolutions instead.
    QStringList resolutions;
};

// Both replies of a load, read.
struct VideoReading
{
    QStringList fallbackResolutions;
    QStringList bitRateTypes;
    QStringList qualities;
    // The count attribute of the reply. It decides how many rows are built, whatever the number of
    // entries in streams.
    long long count = 0;
    // Both maps are keyed by the id attribute, which is also the row's number.
    std::map<int, VideoStreamValues> streams;
    std::map<int, VideoStreamCaps> caps;
};

} // namespace zyn

namespace {

using zyn::PageReply;
using zyn::VideoReading;
using zyn::VideoStreamCaps;
using zyn::VideoStreamValues;

constexpr const char* kVideoSection = "CONFIG";
// The largest GOP allowed is this many times the frame rate; checkConfig applies it.
constexpr int kMaxGopFactor = 60;
constexpr int kSetIndent = 200;

// Indexed by column number, so the order must follow the page's column values.
const char* const kColumnTitles[DeviceVideoConfigPage::ColumnCount] = {
    "IDCS_DEVICE_MUL_SERIAL_NUMBER",    "IDCS_DEVICE_MUL_CODE_RESOLUTION",
    "IDCS_DEVICE_MUL_CODE_FRAME_RATE",  "IDCS_DEVICE_MUL_CODE_CODE_TYPE",
    "IDCS_DEVICE_MUL_CODE_CODE_RATE",   "IDCS_DEVICE_MUL_CODE_IMAGE_QUALITY",
    "IDCS_DEVICE_MUL_CODE_FRAME_SPACE", "IDCS_DEVICE_MUL_CODE_VIDEO_ENCODE",
    "IDCS_DEVICE_MUL_CODE_ENCODE_TYPE",
};

// Pairs the device's quality value with the key of its shown text. The combo keeps the device's
// value as its data, so the text never enters the body.
const struct
{
    const char* value;
    const char* key;
} kQualities[] = {
    {"lowest", "IDCS_DEVICE_MUL_CODE_CODE_LOWEST"},   {"lower", "IDCS_DEVICE_MUL_CODE_CODE_BAD"},
    {"medium", "IDCS_DEVICE_MUL_CODE_CODE_MID"},      {"higher", "IDCS_DEVICE_MUL_CODE_CODE_GOOD"},
    {"highest", "IDCS_DEVICE_MUL_CODE_CODE_HIGHEST"},
};

// The elements of a stream item the body rewrites, in the order they are written (and appended).
const char* const kWrittenElements[] = {"resolution", "frameRate", "bitRateType", "maxBitRate",
                                        "quality",    "GOP",       "encodeType",  "encodeLevel"};

QString qs(const std::string& text)
{
    return QString::fromStdString(text);
}

// For the device's words, which are compared without regard to case: "vbr" and "VBR" are the same.
bool same(const QString& value, const char* name)
{
    return value.compare(QLatin1String(name), Qt::CaseInsensitive) == 0;
}

// A decimal text as a number; 0 when it is empty or not a number.
int decimal(const QString& text)
{
    bool ok = false;
    const int value = text.toInt(&ok);
    return ok ? value : 0;
}

// The texts of the `item` elements under `path` ("config/types/bitRateType", "enum").
QStringList textsAt(CMarkupSTL& doc, const std::string& path, const std::string& item)
{
    QStringList texts;
    // A missing path gives an empty list, the same as a path with no such elements.
    if (!zyn::enterXmlPath(doc, path))
        return texts;
    // Starts the search before the first child, whatever position entering the path has left.
    doc.ResetMainPos();
    while (doc.FindElem(item))
        texts << qs(doc.GetData());
    return texts;
}

// The `item` texts of a list child of the current element; `found` tells whether the list exists.
QStringList childList(CMarkupSTL& doc, const std::string& list, bool* found = nullptr)
{
    std::vector<std::string> items;
    const bool exists = zyn::xmlChildTextList(doc, items, list, "item");
    if (found)
        *found = exists;
    QStringList texts;
    for (const std::string& item : items)
        texts << qs(item);
    return texts;
}

QString childText(CMarkupSTL& doc, const std::string& name)
{
    std::string text;
    zyn::xmlChildText(doc, text, name);
    return qs(text);
}

// One stream item, the document inside it. GOP is looked for after encodeTypeCaps when the item
// has one (so a GOP before it reads as 0), else among all children.
VideoStreamValues readStream(CMarkupSTL& doc)
{
    // The child helpers leave the document inside the same item, so the caller can step out once
    // at the end. Elements that are missing keep the defaults of the struct.
    VideoStreamValues s;
    s.resolution = childText(doc, "resolution");
    zyn::xmlChildInt(doc, s.frameRate, "frameRate");
    s.bitRateType = childText(doc, "bitRateType");
    s.maxBitRate = childText(doc, "maxBitRate");
    s.encodeType = childText(doc, "encodeType");
    s.encodeLevel = childText(doc, "encodeLevel");
    s.quality = childText(doc, "quality");
    s.bitRates = childList(doc, "bitRateLists");
    s.encodeTypes = childList(doc, "encodeTypeCaps", &s.ownEncodeTypes);
    std::string gop;
    if (s.ownEncodeTypes ? zyn::xmlNextText(doc, gop, "GOP") : zyn::xmlChildText(doc, gop, "GOP"))
        s.gop = std::atoi(gop.c_str());
    return s;
}

// The config reply into `reading`; false when it has no `config` root.
bool readConfig(CMarkupSTL& doc, VideoReading& reading)
{
    if (!zyn::enterXmlPath(doc, "config"))
        return false;
    reading.bitRateTypes = textsAt(doc, "config/types/bitRateType", "enum");
    reading.qualities = textsAt(doc, "config/types/quality", "enum");
    // A reply without streams is still a good reply: the count stays 0 and the table ends up
    // empty.
    if (!zyn::enterXmlPath(doc, "config/streams"))
        return true;
    // The position is inside streams, while count is an attribute of streams itself: step out to
    // read it, then back in for the items.
    doc.OutOfElem();
    // A text that is no number reads as 0, and a negative count is raised to 0.
    reading.count = std::max(0LL, qs(doc.GetAttrib("count")).toLongLong());
    doc.IntoElem();
    doc.ResetMainPos();
    while (doc.FindElem("item")) {
        // An unreadable id becomes 0, which no row uses, as rows are numbered from 1.
        const int id = decimal(qs(doc.GetAttrib("id")));
        doc.IntoElem();
        // emplace keeps the first item when two carry the same id.
        reading.streams.emplace(id, readStream(doc));
        doc.OutOfElem();
    }
    return true;
}

// A resolution's maximum frame rate as the device states it, within 0 to `cap` (a cut is logged):
// the frame-rate combo gets one entry per frame, built on the GUI thread.
int boundedFrameRate(const QString& text, const QString& resolution, int cap)
{
    bool ok = false;
    const long long stated = text.toLongLong(&ok);
    // A number too large for the type also fails to convert and gives 0. With a cap of 60, a
    // stated 25 stays 25, 500 becomes 60, and "-5" or "abc" becomes 0.
    if (!ok || stated <= 0)
        return 0;
    if (stated <= cap)
        return int(stated);
    ZYN_LOGW("video caps: %s states a maximum of %lld frames per second, %d offered",
             resolution.toStdString().c_str(), stated, cap);
    return cap;
}

// The caps reply into `reading`, and each stream's maximum frame rates into `maxRates`.
void readCaps(CMarkupSTL& doc, VideoReading& reading, std::map<int, std::map<QString, int>>& maxRates)
{
    const int cap = DeviceVideoConfigPage::maxFrameRateCap();
    // Read before the stream list, so these are there even when the reply has no streamList.
    reading.fallbackResolutions = textsAt(doc, "config/types/resolution", "enum");
    if (!zyn::enterXmlPath(doc, "config/streamList"))
        return;
    doc.ResetMainPos();
    while (doc.FindElem("item")) {
        const int id = decimal(qs(doc.GetAttrib("id")));
        doc.IntoElem();
        VideoStreamCaps caps;
        caps.encodeTypes = childList(doc, "encodeTypeCaps");
        caps.encodeLevels = childList(doc, "encodeLevelCaps");
        // The two list look-ups have moved the position, so the search for resolutionCaps starts
        // again from the first child.
        doc.ResetMainPos();
        if (doc.FindElem("resolutionCaps") && doc.IntoElem()) {
            while (doc.FindElem("item")) {
                const QString resolution = qs(doc.GetData());
                caps.resolutions << resolution;
                // Goes to the page's own map and not into reading, because onResolutionChanged
                // needs the limits long after the reading is gone.
                maxRates[id][resolution] =
                    boundedFrameRate(qs(doc.GetAttrib("maxFrameRate")), resolution, cap);
            }
            // Each IntoElem needs its OutOfElem, else the next FindElem would search at the wrong
            // depth.
            doc.OutOfElem();
        }
        doc.OutOfElem();
        reading.caps.emplace(id, std::move(caps));
    }
}

// Entries carrying the values as their data and showing them (or their texts); the entry equal
// to `current` (case included) is selected, else the first stays.
void fillCombo(QComboBox* combo, const QStringList& values, const QString& current,
               QString (*text)(const QString&) = nullptr)
{
    // After clear, Qt selects the first entry added, which is the one that stays when nothing
    // matches.
    combo->clear();
    for (const QString& value : values)
        combo->addItem(text ? text(value) : value, value);
    const int match = combo->findData(current, Qt::UserRole, Qt::MatchExactly | Qt::MatchCaseSensitive);
    if (match >= 0)
        combo->setCurrentIndex(match);
}

// Entries 1 to `maximum`, showing the number and carrying it as an integer.
void fillFrameRates(QComboBox* combo, int maximum)
{
    combo->clear();
    for (int before = 0; before < maximum; ++before) // never steps past the largest int
        combo->addItem(QString::number(before + 1), before + 1);
}

ZynLineEdit* idEdit(int id)
{
    // Made without a parent; the table takes it over in setItemWidget.
    auto* edit = new ZynLineEdit(QString::number(id));
    edit->setReadOnly(true);
    edit->setAlignment(Qt::AlignCenter);
    return edit;
}

QString dataText(const QComboBox* combo)
{
    // Empty for a missing combo as well as for one with nothing selected.
    return combo ? combo->currentData().toString() : QString();
}

// The sheet's drop-down button of a combo box lies over the text area, which the size hint does
// not leave room for.
int chromeOf(const QWidget* cell)
{
    constexpr int kDropDownWidth = 21;
    return qobject_cast<const QComboBox*>(cell) ? kDropDownWidth : 0;
}

} // namespace

// Starts with two blank rows, numbered 1 and 2, and the page disabled until a load has filled it.
DeviceVideoConfigPage::DeviceVideoConfigPage(QWidget* parent)
    : QWidget(parent)
    , m_host(zyn::pageHostOf(parent))
{
    buildForm();
    reset(2);
}

void DeviceVideoConfigPage::buildForm()
{
    setObjectName(QStringLiteral("DeviceVideoConfigPage"));
    setStyleSheet(QStringLiteral("QTreeWidget::item{\nmin-height: 30;\nmax-height: 30;\n}"));
    auto* layout = new QVBoxLayout(this);
    layout->setSpacing(6);
    layout->setContentsMargins(11, 11, 11, 11);

    m_table = new QTreeWidget(this);
    m_table->setObjectName(QStringLiteral("treeVideoConfig"));
    m_table->setIndentation(0);
    m_table->setColumnCount(ColumnCount);
    QStringList titles;
    for (int column = 0; column < ColumnCount; ++column)
        titles << streamColumnTitle(column);
    m_table->setHeaderLabels(titles);
    for (int column = 0; column < ColumnCount; ++column)
        m_table->headerItem()->setTextAlignment(column, Qt::AlignCenter);
    // The header is not laid out yet (its height is still the default): its size hint follows
    // the style sheet, so the bar starts right below the header.
    m_table->verticalScrollBar()->setStyleSheet(
        QStringLiteral("QScrollBar:vertical{ padding-top: %1px; padding-bottom: 1px; }")
            .arg(m_table->header()->sizeHint().height()));
    layout->addWidget(m_table);

    auto* buttons = new QHBoxLayout;
    buttons->addSpacing(kSetIndent);
    auto* btnSet = new ZynButton(zyn::pageText("IDCS_DEVICE_MUL_SET"), this);
    btnSet->setObjectName(QStringLiteral("btnSet"));
    buttons->addWidget(btnSet);
    buttons->addStretch();
    layout->addLayout(buttons);
    // Joins btnSet only. The rows do not exist yet, and connectReactions joins their combo boxes
    // one by one.
    QMetaObject::connectSlotsByName(this);
}

void DeviceVideoConfigPage::setEnabled(bool enabled)
{
    if (zyn::repostToGui(this, &DeviceVideoConfigPage::setEnabled, enabled))
        return;
    QWidget::setEnabled(enabled);
}

// Starts a load for one device; an empty MAC just blanks the page. The work handed to the loader
// captures nothing of the page: it uses the load object and the registry, and reaches the page
// only through toPage.
void DeviceVideoConfigPage::loadConfig(const QString& mac)
{
    if (zyn::repostToGui(this, &DeviceVideoConfigPage::loadConfig, mac))
        return;
    m_mac = mac;
    if (mac.isEmpty()) {
        reset(2);
        return;
    }
    m_loader.start(m_host, mac, [](const zyn::PageLoad& load) {
        auto& registry = zyn::DeviceManager::instance();
        const PageReply config = load.read([&](CMarkupSTL& doc) {
            return registry.GetVideoStreamConfig(load.mac(), load.user(), load.password(), doc);
        });
        // Asked for only when the config came. Without both replies the work ends here and the
        // page is left as it is.
        const PageReply caps = config ? load.read([&](CMarkupSTL& doc) {
            return registry.GetStreamCaps(load.mac(), load.user(), load.password(), doc);
        })
                                      : PageReply();
        if (!caps)
            return;
        // Optional: when this reply fails, the rows are shown without the extra limit.
        const PageReply special = load.read([&](CMarkupSTL& doc) {
            return registry.GetSpecialProtocolProduct(load.mac(), load.user(), load.password(), doc);
        });
        // One GUI step: the rows appear (and the page is enabled) with their limit applied, so no
        // row the user has edited meanwhile is taken away afterwards with its values.
        load.toPage([config, caps, special](QObject& page) {
            auto* video = qobject_cast<DeviceVideoConfigPage*>(&page);
            if (!video)
                return;
            video->applyConfig(config, caps);
            if (special)
                video->applyMainResolutionList(special);
        });
    });
}

void DeviceVideoConfigPage::reset(int rows)
{
    if (zyn::repostToGui(this, &DeviceVideoConfigPage::reset, rows))
        return;
    // Makes a load or a bit-rate answer still on its way stale, so that it cannot fill the rows
    // built here.
    m_loader.advance();
    m_mac.clear();
    m_table->clear();
    for (int id = 1; id <= rows; ++id)
        addEmptyRow(id);
    // The base call, as the move to the GUI thread is already done.
    QWidget::setEnabled(false);
    restyleTable();
}

int DeviceVideoConfigPage::maxRows()
{
    // A negative setting counts as 0, which shows no rows at all.
    return std::max(0, IniFile::programIniInstance().getInt(kMaxRowsKey, kMaxRowsDefault, kVideoSection));
}

int DeviceVideoConfigPage::maxFrameRateCap()
{
    // With 0 here boundedFrameRate returns 0 for every resolution, and the frame-rate combos stay
    // empty.
    return std::max(
        0, IniFile::programIniInstance().getInt(kMaxFrameRateKey, kMaxFrameRateDefault, kVideoSection));
}

void DeviceVideoConfigPage::applyConfig(zyn::PageReply config, zyn::PageReply caps)
{
    if (zyn::repostToGui(this, &DeviceVideoConfigPage::applyConfig, config, caps))
        return;
    // Kept whole, because buildConfig later edits a copy of it and so sends back elements this
    // page does not show.
    m_stored = config;
    VideoReading reading;
    // Fills m_maxFrameRates, which addStreamRow needs for the frame-rate entries, so it must come
    // before the rows.
    if (caps)
        readCaps(*caps, reading, m_maxFrameRates);
    if (!config || !readConfig(*config, reading))
        return; // the old rows stay, the page disabled
    const long long cap = maxRows();
    if (reading.count > cap) {
        // Mend: the count comes from the device and every row is nine widgets built here.
        ZYN_LOGW("video streams of %s: the device lists %lld, %lld rows shown", m_mac.toStdString().c_str(),
                 reading.count, cap);
        reading.count = cap;
    }
    m_table->clear();
    // The rows follow the count and not the items found. With a count of 3 and items 1 and 2, row
    // 3 is built from empty values; with a count of 2, an item 3 gets no row.
    for (int id = 1; id <= reading.count; ++id)
        addStreamRow(id, reading);
    // Only now, with the rows in place, may the page be enabled, and then only if finish says so.
    QWidget::setEnabled(m_loader.finish(m_host));
    restyleTable();
    // After restyleTable, because the size hints measured here depend on the style sheet.
    fitColumns();
}

// Builds one row from the stored values and the caps of the same id. Choices the device's state
// rules out are shown but disabled, by rules close to those the reactions apply when the user
// changes a combo.
void DeviceVideoConfigPage::addStreamRow(int id, const zyn::VideoReading& reading)
{
    static const VideoStreamValues kNoValues;
    static const VideoStreamCaps kNoCaps;
    const auto values = reading.streams.find(id);
    const VideoStreamValues& s = values == reading.streams.end() ? kNoValues : values->second;
    const auto found = reading.caps.find(id);
    const VideoStreamCaps& caps = found == reading.caps.end() ? kNoCaps : found->second;

    auto* row = new QTreeWidgetItem(m_table);
    // The id is kept as text, which is the form findStreamRow compares.
    row->setData(ColId, Qt::UserRole, QString::number(id));
    row->setFlags(row->flags() & ~Qt::ItemIsSelectable);
    // The id and GOP columns stay null, as they get line edits; the loop that places the combos
    // skips them.
    QComboBox* cells[ColumnCount] = {};
    for (int column = ColResolution; column < ColumnCount; ++column)
        if (column != ColGop)
            cells[column] = new ZynComboBox;
    cells[ColResolution]->setObjectName(QStringLiteral("resolutionCombo%1").arg(id));

    fillCombo(cells[ColResolution],
              caps.resolutions.isEmpty() ? reading.fallbackResolutions : caps.resolutions, s.resolution);
    // The limit belongs to the resolution the device has set now. One it does not list gives 0 and
    // so an empty frame-rate combo.
    const int maximum = maxFrameRate(id, s.resolution);
    fillFrameRates(cells[ColFrameRate], maximum);
    // Entry 0 shows 1, so the index is one less: with a maximum of 30 a rate of 25 selects index
    // 24.
    if (s.frameRate >= 1 && s.frameRate <= maximum)
        cells[ColFrameRate]->setCurrentIndex(s.frameRate - 1);
    // The bit-rate type can be chosen for these two encodings only.
    const bool h26x = same(s.encodeType, "h264") || same(s.encodeType, "h265");
    fillCombo(cells[ColBitRateType], reading.bitRateTypes, s.bitRateType);
    cells[ColBitRateType]->setEnabled(h26x);
    fillCombo(cells[ColMaxBitRate], s.bitRates, s.maxBitRate);
    // The limit is usable unless the rate is variable or the encoding is mjpeg. A missing type is
    // neither, so the combo stays enabled.
    cells[ColMaxBitRate]->setEnabled(!same(s.bitRateType, "VBR") && !same(s.encodeType, "mjpeg"));
    fillCombo(cells[ColQuality], reading.qualities, s.quality, &DeviceVideoConfigPage::qualityText);
    // Quality goes with a variable bit rate only.
    cells[ColQuality]->setEnabled(same(s.bitRateType, "VBR"));
    fillCombo(cells[ColEncodeType], s.ownEncodeTypes ? s.encodeTypes : caps.encodeTypes, s.encodeType);
    fillCombo(cells[ColEncodeLevel], caps.encodeLevels, s.encodeLevel);

    m_table->setItemWidget(row, ColId, idEdit(id));
    for (int column = ColResolution; column < ColumnCount; ++column)
        if (cells[column])
            m_table->setItemWidget(row, column, cells[column]);
    m_table->setItemWidget(row, ColGop, new ZynLineEdit(QString::number(s.gop)));
    // Last, because it finds the combos through the table, which knows them only after
    // setItemWidget.
    connectReactions(id, row);
}

// Joins the row's three reacting combos to the slots of its stream; id 3 takes entry 2 of each
// list. activated is sent for a choice of the user and not for an index set in code, so filling or
// correcting a combo starts no reaction.
void DeviceVideoConfigPage::connectReactions(int id, QTreeWidgetItem* row)
{
    using Handler = void (DeviceVideoConfigPage::*)(int);
    static const Handler kResolution[] = {
        &DeviceVideoConfigPage::on_resolution1_activated, &DeviceVideoConfigPage::on_resolution2_activated,
        &DeviceVideoConfigPage::on_resolution3_activated, &DeviceVideoConfigPage::on_resolution4_activated};
    static const Handler kBitRateType[] = {
        &DeviceVideoConfigPage::on_bitRateType1_activated, &DeviceVideoConfigPage::on_bitRateType2_activated,
        &DeviceVideoConfigPage::on_bitRateType3_activated, &DeviceVideoConfigPage::on_bitRateType4_activated};
    static const Handler kEncodeType[] = {
        &DeviceVideoConfigPage::on_encodeType1_activated, &DeviceVideoConfigPage::on_encodeType2_activated,
        &DeviceVideoConfigPage::on_encodeType3_activated, &DeviceVideoConfigPage::on_encodeType4_activated};
    if (id < 1 || id > 4)
        return; // streams 5 and above show their values but do not react
    connect(combo(row, ColResolution), &QComboBox::activated, this, kResolution[id - 1]);
    connect(combo(row, ColBitRateType), &QComboBox::activated, this, kBitRateType[id - 1]);
    connect(combo(row, ColEncodeType), &QComboBox::activated, this, kEncodeType[id - 1]);
}

// Uses only the number of entries in the reply: that many rows stay. Runs after applyConfig in the
// same GUI step, as it can only take rows away.
void DeviceVideoConfigPage::applyMainResolutionList(zyn::PageReply reply)
{
    if (zyn::repostToGui(this, &DeviceVideoConfigPage::applyMainResolutionList, reply))
        return;
    if (!reply)
        return;
    const int kept = int(textsAt(*reply, "config/SpecialProtocolProduct/mainResolutionList", "enum").size());
    // A missing or empty list sets no limit, rather than removing every row.
    if (kept < 1)
        return;
    // With four rows and two kept, index 2 is taken twice: rows 3 and 4 go, 1 and 2 stay.
    while (m_table->topLevelItemCount() > kept)
        delete m_table->takeTopLevelItem(kept);
}

// Finds a row by its stored id, or null. Callers must allow for null, since a stream of the reply
// may have no row.
QTreeWidgetItem* DeviceVideoConfigPage::findStreamRow(int streamId) const
{
    const QString id = QString::number(streamId);
    for (int i = 0; i < m_table->topLevelItemCount(); ++i) {
        QTreeWidgetItem* row = m_table->topLevelItem(i);
        if (row->data(ColId, Qt::UserRole).toString() == id)
            return row;
    }
    return nullptr;
}

// A placeholder with blank cells and no reactions, used by reset while no device is loaded.
QTreeWidgetItem* DeviceVideoConfigPage::addEmptyRow(int streamId)
{
    auto* row = new QTreeWidgetItem(m_table);
    row->setData(ColId, Qt::UserRole, QString::number(streamId));
    row->setFlags(row->flags() & ~Qt::ItemIsSelectable);
    m_table->setItemWidget(row, ColId, idEdit(streamId));
    for (int column = ColResolution; column < ColumnCount; ++column) {
        QWidget* cell = column == ColGop ? static_cast<QWidget*>(new ZynLineEdit) : new QComboBox;
        m_table->setItemWidget(row, column, cell);
    }
    return row;
}

// Selects the first entry whose data equals text in either case. Without one the index becomes -1,
// so nothing is selected, unlike fillCombo, which keeps the first entry.
void DeviceVideoConfigPage::selectByData(QComboBox* combo, const QString& text)
{
    int match = -1;
    for (int i = 0; i < combo->count() && match < 0; ++i)
        if (combo->itemData(i).toString().compare(text, Qt::CaseInsensitive) == 0)
            match = i;
    combo->setCurrentIndex(match);
}

// Null when the cell holds no combo, as in the id and GOP columns.
QComboBox* DeviceVideoConfigPage::combo(QTreeWidgetItem* row, int column) const
{
    return qobject_cast<QComboBox*>(m_table->itemWidget(row, column));
}

QLineEdit* DeviceVideoConfigPage::edit(QTreeWidgetItem* row, int column) const
{
    return qobject_cast<QLineEdit*>(m_table->itemWidget(row, column));
}

// 0 when the stream or the resolution is unknown. The resolution has to match the caps text
// exactly, case included.
int DeviceVideoConfigPage::maxFrameRate(int streamId, const QString& resolution) const
{
    const auto stream = m_maxFrameRates.find(streamId);
    if (stream == m_maxFrameRates.end())
        return 0;
    const auto rate = stream->second.find(resolution);
    return rate == stream->second.end() ? 0 : rate->second;
}

void DeviceVideoConfigPage::restyleTable()
{
    // Set again, so that the cell widgets made since take the sheet.
    m_table->setStyleSheet(m_table->styleSheet());
}

void DeviceVideoConfigPage::fitColumns()
{
    // A column grows to its widest cell or title ("1920x1080" whole), never shrinks; the last one
    // stretches over the rest.
    QHeaderView* header = m_table->header();
    // Stops before the last column, which takes what is left.
    for (int column = 0; column + 1 < ColumnCount; ++column) {
        int wanted = header->sectionSizeHint(column);
        for (int row = 0; row < m_table->topLevelItemCount(); ++row)
            if (const QWidget* cell = m_table->itemWidget(m_table->topLevelItem(row), column))
                wanted = std::max(wanted, cell->sizeHint().width() + chromeOf(cell));
        // A combo with a hint of 95 wants 95 + 21 = 116, so a column of 100 grows to 116; at 120
        // it would stay.
        if (wanted > header->sectionSize(column))
            header->resizeSection(column, wanted);
    }
}

// ---- reactions of streams 1 to 4 ----

void DeviceVideoConfigPage::onResolutionChanged(int streamId, int index)
{
    QTreeWidgetItem* row = findStreamRow(streamId);
    if (!row)
        return;
    const QString resolution = combo(row, ColResolution)->itemData(index).toString();
    QComboBox* rates = combo(row, ColFrameRate);
    // Read before fillFrameRates empties the combo.
    const int remembered = rates->currentData().toInt();
    const int maximum = maxFrameRate(streamId, resolution);
    fillFrameRates(rates, maximum);
    // Keeps the chosen rate if the new resolution allows it, else takes the highest. 30 chosen and
    // a maximum of 25 gives index 24, which is 25; a maximum of 0 gives -1, nothing selected.
    rates->setCurrentIndex(remembered >= 1 && remembered <= maximum ? remembered - 1 : rates->count() - 1);
    // The list depends on resolution and encode type, and the combo already holds the new choice
    // when activated arrives.
    fetchBitRateList(streamId, row);
}

void DeviceVideoConfigPage::onBitRateTypeChanged(int streamId, int index)
{
    QTreeWidgetItem* row = findStreamRow(streamId);
    if (!row)
        return;
    const QString type = combo(row, ColBitRateType)->itemData(index).toString();
    // Exactly one of the two is usable: quality for VBR, the maximum bit rate for CBR. Any other
    // type, or none, disables both.
    combo(row, ColQuality)->setEnabled(same(type, "VBR"));
    combo(row, ColMaxBitRate)->setEnabled(same(type, "CBR"));
}

// Brings the other cells of the row in line with a new encode type, then asks for the bit rates
// that go with it.
void DeviceVideoConfigPage::onEncodeTypeChanged(int streamId, int index)
{
    QTreeWidgetItem* row = findStreamRow(streamId);
    if (!row)
        return;
    const QString type = combo(row, ColEncodeType)->itemData(index).toString();
    QComboBox* bitRateType = combo(row, ColBitRateType);
    // Moves to mainProfile when the stream offers it; otherwise the level stays as it is.
    if (same(type, "H265")) {
        QComboBox* levels = combo(row, ColEncodeLevel);
        for (int i = 0; i < levels->count(); ++i) {
            if (same(levels->itemData(i).toString(), "mainProfile")) {
                levels->setCurrentIndex(i);
                break;
            }
        }
    }
    // Setting the index in code sends no activated, so the reaction is called by hand. When the
    // list has no VBR, the index is -1, the type reads as empty, and both quality and maximum bit
    // rate are disabled.
    if (same(type, "mjpeg")) {
        selectByData(bitRateType, QStringLiteral("VBR"));
        onBitRateTypeChanged(streamId, bitRateType->currentIndex());
    }
    bitRateType->setEnabled(same(type, "h264") || same(type, "h265"));
    fetchBitRateList(streamId, row);
}

void DeviceVideoConfigPage::fetchBitRateList(int streamId, QTreeWidgetItem* row)
{
    // Taken from the row now, as texts of its own, so the request does not depend on the widgets.
    const std::string resolution = dataText(combo(row, ColResolution)).toStdString();
    const std::string encodeType = dataText(combo(row, ColEncodeType)).toStdString();
    QString user;
    QString password;
    m_host.getUserPwd(user, password);
    // The list is for this load only: a later load or a reset makes it stale.
    const std::uint64_t ticket = m_loader.latest();
    // The answer may come after the page is gone. The pointer is only copied in the callback and
    // is tested on the GUI thread.
    QPointer<DeviceVideoConfigPage> page(this);
    zyn::DeviceManager::instance().GetBitRateLists(
        m_mac.toStdString(), user.toStdString(), password.toStdString(), streamId, resolution, encodeType,
        [page, ticket, streamId](const std::string&, int status, const zyn::PageReply& reply) {
            // On a failure the old list stays in place.
            if (status != 200)
                return;
            ThreadDispatcher::instance().post(zyn::kGuiThreadKey, [page, ticket, streamId, reply] {
                if (page)
                    page->applyBitRateList(ticket, streamId, reply);
            });
        });
}

// Replaces the row's bit rates, unless a load or reset has come in between or the row is no longer
// there.
void DeviceVideoConfigPage::applyBitRateList(std::uint64_t ticket, int streamId, zyn::PageReply reply)
{
    if (zyn::repostToGui(this, &DeviceVideoConfigPage::applyBitRateList, ticket, streamId, reply))
        return;
    if (ticket != m_loader.latest() || !reply)
        return;
    QTreeWidgetItem* row = findStreamRow(streamId);
    // Tested before the combo is touched: a reply without the list leaves the old entries.
    if (!row || !zyn::enterXmlPath(*reply, "config/bitRateLists"))
        return;
    QComboBox* rates = combo(row, ColMaxBitRate);
    // Read before fillCombo clears the entries.
    const QString remembered = dataText(rates);
    fillCombo(rates, textsAt(*reply, "config/bitRateLists", "item"), QString());
    const int match = rates->findData(remembered, Qt::UserRole, Qt::MatchExactly | Qt::MatchCaseSensitive);
    // Overrides the first entry that fillCombo selects. With 2048 chosen and a new list of 512 and
    // 1024 the last one, 1024, is taken; an empty list gives -1.
    rates->setCurrentIndex(match >= 0 ? match : rates->count() - 1);
}

void DeviceVideoConfigPage::on_btnSet_clicked()
{
    // Sends nothing itself; the receiver can call checkConfig and getConfiguration.
    emit setConfiguration();
}

// The twelve slots from here on only add the stream number, since activated carries nothing but
// the index. Streams after the fourth have none, which is why connectReactions stops there.
void DeviceVideoConfigPage::on_resolution1_activated(int index)
{
    onResolutionChanged(1, index);
}
void DeviceVideoConfigPage::on_resolution2_activated(int index)
{
    onResolutionChanged(2, index);
}
void DeviceVideoConfigPage::on_resolution3_activated(int index)
{
    onResolutionChanged(3, index);
}
void DeviceVideoConfigPage::on_resolution4_activated(int index)
{
    onResolutionChanged(4, index);
}
void DeviceVideoConfigPage::on_bitRateType1_activated(int index)
{
    onBitRateTypeChanged(1, index);
}
void DeviceVideoConfigPage::on_bitRateType2_activated(int index)
{
    onBitRateTypeChanged(2, index);
}
void DeviceVideoConfigPage::on_bitRateType3_activated(int index)
{
    onBitRateTypeChanged(3, index);
}
void DeviceVideoConfigPage::on_bitRateType4_activated(int index)
{
    onBitRateTypeChanged(4, index);
}
void DeviceVideoConfigPage::on_encodeType1_activated(int index)
{
    onEncodeTypeChanged(1, index);
}
void DeviceVideoConfigPage::on_encodeType2_activated(int index)
{
    onEncodeTypeChanged(2, index);
}
void DeviceVideoConfigPage::on_encodeType3_activated(int index)
{
    onEncodeTypeChanged(3, index);
}
void DeviceVideoConfigPage::on_encodeType4_activated(int index)
{
    onEncodeTypeChanged(4, index);
}

// ---- check and body ----

int DeviceVideoConfigPage::checkConfig() const
{
    // Returns 0 when every row passes, 3 at the first row whose GOP is out of range, and -1 for an
    // empty table. It changes nothing and shows no message.
    const int rows = m_table->topLevelItemCount();
    for (int i = 0; i < rows; ++i) {
        QTreeWidgetItem* row = m_table->topLevelItem(i);
        const QComboBox* rates = combo(row, ColFrameRate);
        const QLineEdit* gopEdit = edit(row, ColGop);
        // Wide enough that the factor times the rate cannot overflow.
        const long long frameRate = decimal(rates ? rates->currentText() : QString());
        const long long gop = decimal(gopEdit ? gopEdit->text() : QString());
        // The GOP must lie between the frame rate and 60 times it: at 25 frames, 25 to 1500
        // passes, while 24 and 1501 give 3. A GOP text that is no number counts as 0 and fails for
        // any rate above 0.
        if (gop > kMaxGopFactor * frameRate || gop < frameRate)
            return 3;
    }
    return rows == 0 ? -1 : 0;
}

// body is written only on success; on false the caller's text is untouched.
bool DeviceVideoConfigPage::getConfiguration(std::string& body) const
{
    CMarkupSTL doc;
    if (!buildConfig(doc))
        return false;
    body = doc.GetDoc();
    return true;
}

// Produces the device's own config reply with the values of the rows put in. False means there is
// no reply yet, or it has no config root.
bool DeviceVideoConfigPage::buildConfig(CMarkupSTL& doc) const
{
    if (!m_stored)
        return false;
    // A copy, so each call starts from what the device sent and not from an earlier edit.
    CMarkupSTL body(*m_stored);
    body.ResetPos();
    if (!body.FindElem("config"))
        return false;
    body.IntoElem();
    // Without a streams element the reply goes out unchanged, and the result is still true.
    if (body.FindElem("streams") && body.IntoElem()) {
        while (body.FindElem("item")) {
            bool ok = false;
            // Not decimal here: an unreadable id must match no row instead of reading as 0. Items
            // without a row keep the device's values.
            const int id = qs(body.GetAttrib("id")).toInt(&ok);
            if (QTreeWidgetItem* row = ok ? findStreamRow(id) : nullptr) {
                body.IntoElem();
                writeStream(body, row);
                // Back to the item itself, so that the loop's next FindElem goes on with its
                // neighbour.
                body.OutOfElem();
            }
        }
    }
    doc = body;
    return true;
}

// Writes one row into the stream item the document is inside of, replacing the text of elements
// that exist and appending those that do not.
void DeviceVideoConfigPage::writeStream(CMarkupSTL& item, QTreeWidgetItem* row) const
{
    const QLineEdit* gopEdit = edit(row, ColGop);
    const QComboBox* rates = combo(row, ColFrameRate);
    // Must stay in the order of kWrittenElements, since the loop below pairs the two by index. The
    // GOP passes through decimal, so " 50" is written as 50 and a text that is no number as 0.
    const QString values[] = {
        dataText(combo(row, ColResolution)),  rates ? rates->currentText() : QString(),
        dataText(combo(row, ColBitRateType)), dataText(combo(row, ColMaxBitRate)),
        dataText(combo(row, ColQuality)),     QString::number(decimal(gopEdit ? gopEdit->text() : QString())),
        dataText(combo(row, ColEncodeType)),  dataText(combo(row, ColEncodeLevel))};
    for (size_t i = 0; i < std::size(kWrittenElements); ++i) {
        const std::string name = kWrittenElements[i];
        const std::string value = values[i].toStdString();
        // Starts from the first child each time, so the order of the elements in the device's
        // reply does not matter.
        item.ResetMainPos();
        if (item.FindElem(name)) {
            item.SetData(value);
            continue;
        }
        item.ResetMainPos();
        // Walks to the last child, so that the new element goes behind all the others.
        while (item.FindElem()) {}
        item.AddElem(name, value);
    }
}

// ---- texts ----

QString DeviceVideoConfigPage::qualityText(const QString& value)
{
    // A value the table does not know is shown as the device sent it, so it can still be chosen.
    for (const auto& quality : kQualities)
        if (same(value, quality.value))
            return zyn::pageText(quality.key);
    return value;
}

QString DeviceVideoConfigPage::streamColumnTitle(int column)
{
    // A column outside the table gives an empty title instead of reading past the list.
    if (column < 0 || column >= ColumnCount)
        return {};
    return zyn::pageText(kColumnTitles[column]);
}
