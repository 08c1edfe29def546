// The columns of the two device trees: titles, widths and visibility, kept per column in the
// per-user settings ("LIST_COLUMN_%02d", keys "width" and "visible").
#include "app/AppText.h"
#include "app/MainWindow.h"

#include "common/IniFile.h"
#include "widgets/CheckBoxHeaderView.h"

#include <QTreeWidget>

#include <array>
#include <cstdio>

namespace {

// The defaults of one column, used where the user's settings hold no value. inManualTree outranks
// visibility: when false, initDeviceTree hides the column in the manual tree even if the user made
// it visible.
struct ColumnSpec
{
    const char* titleKey; // null: no title
    int width;
    bool visible;
    bool inManualTree;
};

// An entry's position is its column number in the tree and in the settings section name, so
// inserting one in the middle would hand saved widths to the wrong columns. A forgotten entry
// still compiles, as an untitled, hidden column of width 0.
constexpr std::array<ColumnSpec, MainWindow::ColumnCount> kColumns = {{
    {nullptr, 40, true, true},
    {"IDCS_DEVICE_NAME", 120, true, true},
    {"IDCS_DEVICE_TYPE", 100, true, false},
    {"IDCS_PRODUCT_MODE", 120, true, true},
    {"IDCS_DEVICE_IP", 140, true, true},
    {"IDCS_HTTP_PORT", 120, false, true},
    {"IDCS_DATA_PORT", 120, false, true},
    {"IDCS_MASK", 120, false, false},
    {"IDCS_GETWAY", 120, false, false},
    {"IDCS_SOFTWARE_VISION", 160, true, true},
    {"IDCS_SOFTWARE_CREATE", 190, false, true},
    {"IDCS_MAC", 160, false, true},
    {"IDCS_KEIL", 120, false, true},
    {"IDCS_START_TIME", 200, false, false},
    {"IDCS_START_LENGTH", 120, false, false},
    {"IDCS_SATUS_ACTIVATED", 60, true, true},
    {"IDCS_SATUS", 150, true, true},
    {"IDCS_EXPLAIN", 150, true, true},
}};

bool isColumn(int column)
{
    return column >= 0 && column < MainWindow::ColumnCount;
}

// Two digits, zero-padded: column 3 gives "LIST_COLUMN_03".
std::string sectionOf(int column)
{
    char name[32];
    std::snprintf(name, sizeof name, "LIST_COLUMN_%02d", column);
    return name;
}

} // namespace

QString MainWindow::columnTitle(int column)
{
    // The range test comes first because the second test already indexes the table.
    if (!isColumn(column) || !kColumns[column].titleKey)
        return {};
    return zyn::translated(kColumns[column].titleKey);
}

void MainWindow::loadColumnSettings(QMap<int, int>& widths, QMap<int, bool>& visible) const
{
    for (int column = 0; column < ColumnCount; ++column) {
        widths[column] = kColumns[column].width;
        visible[column] = kColumns[column].visible;
    }
    IniFile& settings = userConfig();
    // Starts at 1, so column 0 keeps its width of 40 and stays visible whatever the file says.
    for (int column = 1; column < ColumnCount; ++column) {
        const std::string section = sectionOf(column);
        widths[column] = settings.getInt("width", widths[column], section.c_str());
        visible[column] = settings.getBool("visible", visible[column], section.c_str());
    }
}

bool MainWindow::saveColumnWidth(int column, int width)
{
    // Zero is refused as well: Qt reports a section being hidden as resized to 0, and storing that
    // would lose its real width.
    if (!isColumn(column) || width <= 0)
        return false;
    return userConfig().setInt("width", width, sectionOf(column).c_str());
}

bool MainWindow::saveColumnVisible(int column, bool visible)
{
    if (!isColumn(column))
        return false;
    return userConfig().setBool("visible", visible, sectionOf(column).c_str());
}

void MainWindow::initDeviceTree(QTreeWidget* tree, bool isAutoTree)
{
    if (!tree)
        return;
    // Both trees share these maps, so the settings are read only while the widths are still empty.
    if (m_columnWidths.isEmpty())
        loadColumnSettings(m_columnWidths, m_columnVisible);
    tree->clear();
    // setHeader discards the tree's previous header and its connections, so each call must connect
    // the new one again.
    auto* header = new CheckBoxHeaderView(Qt::Horizontal, tree, tree);
    tree->setHeader(header);
    header->setMinimumSectionSize(70);
    header->setStretchLastSection(true);
    header->setSortIndicatorShown(false);
    header->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    connect(header, &QHeaderView::sectionResized, this, &MainWindow::slot_sectionResized);

    QStringList titles;
    for (int column = 0; column < ColumnCount; ++column)
        titles << columnTitle(column);
    // The columns must exist before the widths, hiding and resize mode below can apply to them.
    tree->setColumnCount(ColumnCount);
    tree->setHeaderLabels(titles);
    for (int column = 0; column < ColumnCount; ++column) {
        tree->setColumnWidth(column, m_columnWidths.value(column, kColumns[column].width));
        tree->setColumnHidden(column, !m_columnVisible.value(column, kColumns[column].visible));
    }
    header->setSectionResizeMode(ColCheck, QHeaderView::Fixed);
    tree->setSortingEnabled(false);
    // Runs last to override the loop above, which may have shown such a column; m_columnVisible is
    // not changed, so the automatic tree keeps the user's choice.
    if (!isAutoTree)
        for (int column = 0; column < ColumnCount; ++column)
            if (!kColumns[column].inManualTree)
                tree->setColumnHidden(column, true);
}
