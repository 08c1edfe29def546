#pragma once

#include "pages/PageLoader.h"

#include <QWidget>

#include <array>
#include <string>
#include <vector>

class ZynButton;
class ZynCheckBox;
class ZynComboBox;
class ZynLabel;

namespace zyn {
class PageHost;
}

// The time-zone tab: a zone given as a POSIX TZ rule, and daylight-saving time, off, automatic or
// manual (start and end as month, week, weekday and hour, and the shift in minutes). "Set" emits
// sig_setZone; the main window then builds one body per protocol with buildConfig (older devices)
// and buildConfigV52 (new-protocol devices).
//
// Two zone lists: 60 rules for older devices and 61 for new-protocol ones, rows 1 to 60 naming the
// same zone in both. A load fills the zone combo with the list of the loaded device's protocol
// ("CST-8" current) and then shows its reply; both builders read the combo's index from their own
// list, so a batch of mixed devices gets the same zone. The page is built disabled; every load
// disables it until its reply is shown, reset empties the zone combo, puts daylight saving back as
// built (off, automatic, January to February, 120 minutes), so that no value of the device shown before
// stays, and disables it. A reply of an earlier load or of a load before a reset never reaches the
// page.
//
// Threading: setEnabled, loadConfig, reset, applyConfig and applyConfigV52 move themselves to the
// GUI thread when called elsewhere; everything else is GUI thread only.
class DeviceZoneDlg final : public QWidget
{
    Q_OBJECT
public:
    // The zone selected after a fill.
    static constexpr const char* kDefaultZone = "CST-8";

    explicit DeviceZoneDlg(QWidget* parent = nullptr);

    // Enables or disables the whole page.
    void setEnabled(bool enabled);
    // Fills the zone combo with the list of the device's protocol, disables the page and reads the
    // device's time settings on the page-loading thread; a failed read leaves the page disabled
    // (zone "CST-8").
    // A device missing from the registry changes nothing; an empty MAC resets the page instead.
    void loadConfig(const QString& mac);
    // Empties the zone combo and disables the page; a load under way is dropped.
    void reset();
    // Show a device's zone settings (config/time/timezoneInfo) over the list the combo holds, and
    // enable the page. Values that name no item in range leave their widgets as they were.
    void applyConfig(zyn::PageReply reply);
    void applyConfigV52(zyn::PageReply reply);

    // The bodies: the zone from the older list (buildConfig) or the new-protocol list
    // (buildConfigV52) at the zone combo's index. False, with `body` empty, when that index is not
    // a row of the builder's list (an empty combo, or row 61 for older devices).
    bool buildConfig(std::string& body) const;
    bool buildConfigV52(std::string& body) const;

    // Refills the zone combo from the older list (true) or the new-protocol list (false).
    void fillTimeZoneCombo(bool olderList);
    // The older list (true) or the new-protocol list (false), in row order.
    const std::vector<std::string>& zoneList(bool olderList) const;

signals:
    void sig_setZone();

public slots:
    void slot_btnSetClicked();
    // The DST mode and the start, end and offset widgets follow the DST box.
    void slot_checkDSTClicked();
    // The start, end and offset widgets are hidden while the mode is automatic (index 0).
    void slot_comboDSTChanged(int index);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    // One rule row: month, week, weekday and hour, with its label and hour label.
    struct RuleRow
    {
        ZynLabel* label = nullptr;
        ZynComboBox* month = nullptr;
        ZynComboBox* week = nullptr;
        ZynComboBox* weekday = nullptr;
        ZynComboBox* hour = nullptr;
        ZynLabel* hourLabel = nullptr;
    };

    void initTimeZoneLists();
    void buildWidgets();
    RuleRow buildRuleRow(const char* labelKey, int month);
    // Daylight saving as built: off, automatic, the first week, Sunday and hour 0 of January to
    // February, 120 minutes.
    void showBuiltDaylightSaving();
    std::vector<QWidget*> dstWidgets() const;
    void applyReply(const zyn::PageReply& reply);
    void readZoneInfo(CMarkupSTL& reply);
    void readDaylightSwitch(CMarkupSTL& reply);
    static void applyRule(const RuleRow& row, const std::string& rule);
    static std::string ruleText(const RuleRow& row);
    bool buildBody(std::string& body, bool olderList) const;

    zyn::PageHost& m_host;
    zyn::PageLoader m_loader;
    ZynLabel* m_labelZone = nullptr;
    ZynComboBox* m_comboZone = nullptr;
    ZynCheckBox* m_checkDst = nullptr;
    ZynComboBox* m_comboDstMode = nullptr;
    RuleRow m_start;
    RuleRow m_end;
    ZynLabel* m_labelOffset = nullptr;
    ZynComboBox* m_comboOffset = nullptr;
    ZynButton* m_btnSet = nullptr;
    std::vector<std::string> m_olderZones;
    std::vector<std::string> m_newZones;
};
