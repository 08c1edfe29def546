#pragma once

#include "pages/PageLoader.h"

#include <QString>
#include <QWidget>

#include <cstdint>
#include <map>
#include <string>

class CMarkupSTL;
class QComboBox;
class QLineEdit;
class QTreeWidget;
class QTreeWidgetItem;

namespace zyn {
class PageHost;
struct VideoReading;
} // namespace zyn

// The video-stream tab of the configuration toolbar: one table row per stream of the device the
// main window names, with the stream's resolution, frame rate, bit-rate type, bit rate, quality,
// GOP, encode type and encode level, each offered within what the device reports. "Set" emits
// setConfiguration; the window's video batch then asks checkConfig and getConfiguration for a
// body and sends it to every ticked device.
//
// A load reads, on the page-loading thread and in this order, GetVideoStreamConfig,
// GetStreamCaps and GetSpecialProtocolProduct, and ends silently when either of the first two
// gives a status other than 200. The rows and their limit (when the third answered) are shown in
// one GUI step, so the page is never enabled with rows that are about to go. The stream config reply is kept: the request body is that reply with each stream's values
// written in, so everything else in it goes back to the devices as they sent it. Each load and
// each reset takes a new ticket (PageLoader): a reply of an older load, or a bit-rate list asked
// for before, never lands on the page.
//
// Two numbers of the device size what the page builds on the GUI thread, so both are capped and a
// cut is logged: the stream count (rows of nine widgets each) at [CONFIG] VideoStreamMaxRows
// (default 64), and each resolution's maximum frame rate (one frame-rate entry per frame) at
// [CONFIG] VideoMaxFrameRate (default 1000, far above any camera).
//
// Changes on streams 1 to 4 react at once: a resolution refills the frame rates, an encode type
// sets the bit-rate type and profile rules, and both ask the device for its bit-rate list anew.
//
// Threading: setEnabled, loadConfig, reset and the reply handlers move themselves to the GUI
// thread when called elsewhere; everything else is GUI thread only.
class DeviceVideoConfigPage final : public QWidget
{
    Q_OBJECT
public:
    // The program setting that caps the rows, and its default.
    static constexpr const char* kMaxRowsKey = "VideoStreamMaxRows";
    static constexpr int kMaxRowsDefault = 64;
    // The program setting that caps a resolution's maximum frame rate, and its default.
    static constexpr const char* kMaxFrameRateKey = "VideoMaxFrameRate";
    static constexpr int kMaxFrameRateDefault = 1000;

    // Table columns, in order.
    enum Column {
        ColId = 0,
        ColResolution,
        ColFrameRate,
        ColBitRateType,
        ColMaxBitRate,
        ColQuality,
        ColGop,
        ColEncodeType,
        ColEncodeLevel,
        ColumnCount
    };

    explicit DeviceVideoConfigPage(QWidget* parent = nullptr);

    // Enables or disables the whole page.
    void setEnabled(bool enabled);
    // Shows the streams of the device with that MAC (the page is disabled until they are shown);
    // an empty MAC resets the page with 2 rows.
    void loadConfig(const QString& mac);
    // No device: MAC cleared, `rows` empty rows with ids 1 to `rows`, page disabled. The stored
    // reply and the maximum frame rates stay.
    void reset(int rows);

    // 0 when every row's GOP lies between its frame rate and 60 times it, 3 when one does not
    // (texts that are not numbers count as 0), -1 when the table has no rows.
    int checkConfig() const;
    // The request body (UTF-8): the stored stream config reply with each listed stream's values
    // written in. False, `body` untouched, without a stored reply or its `config` root.
    bool getConfiguration(std::string& body) const;
    // Writes that body into `doc`; false under the same conditions.
    bool buildConfig(CMarkupSTL& doc) const;

    // The load's GUI-thread steps (also how the gallery shows replies without a device). The
    // config reply becomes the stored one; without a `config` root the old rows stay and the page
    // stays disabled. Otherwise one row per stream up to the reply's count (capped), and the page
    // is enabled.
    void applyConfig(zyn::PageReply config, zyn::PageReply caps);
    // Keeps only as many rows as the reply lists main resolutions (when it lists any).
    void applyMainResolutionList(zyn::PageReply reply);

    // A quality value's translated text; any other value is shown as it is.
    static QString qualityText(const QString& value);
    // The translated header text of a column; empty outside the table.
    static QString streamColumnTitle(int column);
    // The row cap now in force (the setting, never below 0).
    static int maxRows();
    // The frame-rate cap now in force (the setting, never below 0).
    static int maxFrameRateCap();

    // The MAC shown (empty after a reset) and the table, for the window and tests.
    QString currentMac() const { return m_mac; }
    // Whether the streams of the latest load are shown (not after a reset, nor while a load is on
    // its way).
    bool isLoaded() const { return m_loader.hasEnded(); }
    QTreeWidget* table() const { return m_table; }

signals:
    void setConfiguration();

private slots:
    void on_btnSet_clicked();

private:
    // Plain members, not slots: applyConfig connects them by function pointer, and as slots
    // connectSlotsByName would look for children of those names and warn about each.
    void on_resolution1_activated(int index);
    void on_resolution2_activated(int index);
    void on_resolution3_activated(int index);
    void on_resolution4_activated(int index);
    void on_bitRateType1_activated(int index);
    void on_bitRateType2_activated(int index);
    void on_bitRateType3_activated(int index);
    void on_bitRateType4_activated(int index);
    void on_encodeType1_activated(int index);
    void on_encodeType2_activated(int index);
    void on_encodeType3_activated(int index);
    void on_encodeType4_activated(int index);

    void buildForm();
    void addStreamRow(int id, const zyn::VideoReading& reading);
    void connectReactions(int id, QTreeWidgetItem* row);
    void fetchBitRateList(int streamId, QTreeWidgetItem* row);
    void applyBitRateList(std::uint64_t ticket, int streamId, zyn::PageReply reply);
    QTreeWidgetItem* findStreamRow(int streamId) const;
    QTreeWidgetItem* addEmptyRow(int streamId);
    static void selectByData(QComboBox* combo, const QString& text);
    QComboBox* combo(QTreeWidgetItem* row, int column) const;
    QLineEdit* edit(QTreeWidgetItem* row, int column) const;
    int maxFrameRate(int streamId, const QString& resolution) const;
    void restyleTable();
    // Widens the columns whose cells or titles do not fit.
    void fitColumns();
    // The row's eight values into the stream item the document is inside.
    void writeStream(CMarkupSTL& item, QTreeWidgetItem* row) const;

    void onResolutionChanged(int streamId, int index);
    void onBitRateTypeChanged(int streamId, int index);
    void onEncodeTypeChanged(int streamId, int index);

    zyn::PageHost& m_host;
    zyn::PageLoader m_loader{this};
    QTreeWidget* m_table = nullptr;
    zyn::PageReply m_stored; // the last GetVideoStreamConfig reply shown; never cleared
    QString m_mac;
    // Per stream id: resolution text to its maximum frame rate; overwritten, never removed.
    std::map<int, std::map<QString, int>> m_maxFrameRates;
};
