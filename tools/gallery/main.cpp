// Renders the skinned widgets offscreen into PNG files, one file per page, so that a person can look
// at them without running the tool. Usage: zyn_gallery <output folder>
// The application look is set up as start-up does: the built-in sheet, the application font and
// ZynStyle. Each page is a small form; add a page to pages() for every new widget or dialog.

#include "common/Translator.h"
#include "widgets/BorderImage.h"
#include "widgets/ButtonControl.h"
#include "widgets/CAboutDlg.h"
#include "widgets/CWaitDlg.h"
#include "widgets/IpAddrEdit.h"
#include "widgets/MacAddrEdit.h"
#include "widgets/ManualAddDevFrm.h"
#include "widgets/SliderWithText.h"
#include "widgets/ToolButton.h"
#include "widgets/ZynCalendarWidget.h"
#include "widgets/ZynComboBox.h"
#include "widgets/ZynDateTimeEdit.h"
#include "widgets/ZynMenu.h"
#include "widgets/ZynProgressBar.h"
#include "widgets/ZynScrollArea.h"
#include "widgets/ZynSlider.h"
#include "widgets/ZynSpinBox.h"
#include "widgets/CCheckUserPwdDlg.h"
#include "widgets/CModExportPwdDlg.h"
#include "widgets/CModifyDlg.h"
#include "widgets/MsgBox.h"
#include "widgets/CheckBoxHeaderView.h"
#include "widgets/HeaderButton.h"
#include "widgets/PasswordLineEdit.h"
#include "widgets/TextIconButton.h"
#include "widgets/VistaDelegate.h"
#include "widgets/VistaTreeWidget.h"
#include "widgets/TourGuide.h"
#include "widgets/WaitIcon.h"
#include "widgets/ZynButton.h"
#include "widgets/ZynCheckBox.h"
#include "widgets/ZynLabel.h"
#include "widgets/ZynLineEdit.h"
#include "widgets/ZynRadioButton.h"
#include "widgets/ZynStyle.h"
#include "widgets/ZynToolButton.h"
#include "liveview/VideoSurface.h"
#include "widgets/SideToolbar.h"
#include "widgets/VideoView.h"
#include "common/MainThread.h"
#include "common/ThreadDispatcher.h"
#include "pages/DeviceDatetimeDlg.h"
#include "pages/DeviceNetworkConfig.h"
#include "pages/DeviceImageConfig.h"
#include "platform/CMarkupSTL.h"
#include "../../tests/support/ImageFixtures.h"
#include "pages/CDeviceActivateDlg.h"
#include "pages/DevicePwdConfigDlg.h"
#include "pages/DeviceSettingDlg.h"
#include "pages/DeviceRestoreSettingsPage.h"
#include "pages/DeviceUpgradePage.h"
#include "pages/DeviceVideoConfigPage.h"
#include "pages/DeviceOsdDlg.h"
#include "pages/DeviceZoneDlg.h"
#include "pages/SecurityQuestionDlg.h"
#include "app/DeviceNameFilterMenu.h"
#include "app/DeviceTypeFilterMenu.h"
#include "app/IPFilterMenu.h"
#include "app/MacFilterMenu.h"
#include "app/MainWindow.h"
#include "common/IniFile.h"
#include "registry/DeviceManager.h"

#include <QApplication>
#include <QComboBox>
#include <QCursor>
#include <QDialog>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFont>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QImage>
#include <QMouseEvent>
#include <QStandardItemModel>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QThread>
#include <QStyledItemDelegate>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <cstdio>
#include <functional>
#include <vector>

namespace {

// Draws each widget or window of the tool into a PNG file of its own, and at the end one more
// sheet with the skin images. The table in pages() pairs a file name with a function that builds a
// fresh top-level widget; main takes the entries in order, builds, shows, lets events run, grabs,
// saves and deletes. The settings, sheet, font, style and translations are process-wide, so main
// sets them up before the first page is built. Singletons such as the device registry outlive a
// page, so what one page puts there is not undone by deleting its widget.
struct Page
{
    // Becomes the file name, so it must be unique: a second page of the same name would overwrite
    // the picture of the first.
    const char* name;
    // Must return a new widget without a parent, because main deletes it after the grab. It runs
    // only after the application is set up, so it may use the translator, the skin resources and
    // the style.
    std::function<QWidget*()> make;
    // Run once the page is shown, for looks that need events (a press, the cursor over a widget).
    std::function<void(QWidget*)> afterShow = {};
};

// A white form with one row per variant: a caption on the left, the widget on the right.
class Form : public QWidget
{
public:
    explicit Form(const char* background = "rgb(255,255,255)")
    {
        setObjectName("galleryForm");
        // The rule is tied to the object name. A bare background rule on the form would pass down
        // to the child widgets and hide the looks that the page is there to show.
        setStyleSheet(QString("#galleryForm { background: %1; }").arg(background));
        m_grid = new QGridLayout(this);
        m_grid->setContentsMargins(16, 16, 16, 16);
        m_grid->setHorizontalSpacing(16);
        m_grid->setVerticalSpacing(10);
    }

    // Returns the widget with its own type, so that a page can go on setting it up in the same
    // statement. The layout makes the form its parent, so a widget passed in with plain new is
    // deleted together with the form.
    template <typename W>
    W* add(const QString& caption, W* widget)
    {
        // Read once, before the caption goes in. Adding the caption makes the grid one row larger,
        // so asking again for the widget would put it one row too low.
        const int row = m_grid->rowCount();
        auto* label = new QLabel(caption, this);
        m_grid->addWidget(label, row, 0);
        m_grid->addWidget(widget, row, 1);
        return widget;
    }

private:
    QGridLayout* m_grid = nullptr;
};

QWidget* labelsPage()
{
    auto* form = new Form;
    auto* wrap = form->add("ZynLabel (wraps anywhere)",
                           new ZynLabel("Averyveryverylongwordwithoutanyspacesthatwrapsinsideitself"));
    // The text has no spaces and is wider than 220 pixels, so it can only fit by being broken
    // inside the word.
    wrap->setFixedSize(220, 60);
    wrap->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    auto* elided =
        form->add("ZynElidedLabel", new ZynElidedLabel("An elided label whose text is far too long"));
    // Narrower than the text needs, or there would be nothing to elide.
    elided->setFixedWidth(160);
    auto* disabled = form->add("ZynLabel disabled", new ZynLabel("Disabled label"));
    disabled->setEnabled(false);
    return form;
}

QWidget* lineEditsPage()
{
    auto* form = new Form;
    form->add("ZynLineEdit", new ZynLineEdit("Editable text"));
    form->add("ZynLineEdit read-only", new ZynLineEdit("Read-only text"))->setReadOnly(true);
    form->add("ZynLineEdit disabled", new ZynLineEdit("Disabled text"))->setEnabled(false);
    form->add("PortLineEdit", new PortLineEdit("8080"));
    form->add("PhoneNumLineEdit", new PhoneNumLineEdit("0123456789"));
    form->add("EMailLineEdit", new EMailLineEdit("someone@example.org"));
    auto* hidden = form->add("PasswordLineEdit", new PasswordLineEdit);
    hidden->setEchoMode(QLineEdit::Password);
    hidden->setText("secret");
    auto* shown = form->add("PasswordLineEdit, eye checked", new PasswordLineEdit);
    shown->setEchoMode(QLineEdit::Password);
    shown->setText("secret");
    // The eye is checked from code, as no one clicks here. The row above has the same text and
    // echo mode, so the two rows differ only in the eye.
    shown->eyeButton()->setChecked(true);
    // Catches the derived edits as well, and only those already on the form, so the loop has to
    // come after the last row.
    for (QLineEdit* e : form->findChildren<QLineEdit*>())
        e->setMinimumWidth(220);
    return form;
}

QWidget* buttonsPage()
{
    auto* form = new Form;
    form->add("ZynPushButton", new ZynPushButton("Apply"));
    form->add("ZynPushButton disabled", new ZynPushButton("Apply"))->setEnabled(false);
    auto* pressed = form->add("ZynPushButton pressed", new ZynPushButton("Apply"));
    // Gives the pressed look without a mouse; Qt emits neither pressed() nor clicked() for it.
    pressed->setDown(true);
    form->add("KeyboardButton", new KeyboardButton("A"));
    form->add("LinkButton", new LinkButton("Link button", "cmd.link"));
    auto* board = form->add("BoardButton", new BoardButton("Board button", "cmd.board"));
    board->setNormalStyleSheet("BoardButton { background: rgb(236,243,244); color: rgb(0,65,192); "
                               "border: 1px solid rgb(0,65,192); border-radius: 5px; padding: 5px 10px; }");
    // The button is exactly as large as its text; a link look without the push-button padding.
    auto* link = form->add("ZynLinkButton", new ZynLinkButton("Fits its text", "cmd.zlink"));
    link->setStyleSheet("ZynLinkButton { padding: 0px; border: none; background: transparent; "
                        "color: rgb(0,65,192); text-decoration: underline; }");
    auto* icon = form->add("IconButton", new IconButton(":/skin/info.png"));
    icon->setFixedSize(30, 30);
    auto* tool = form->add("ZynToolButton", new ZynToolButton("Tool button"));
    tool->setIcon(QIcon(":/skin/update.png"));
    return form;
}

// TextBesideIconButton shows 32-pixel frames of a 128 x 32 strip; the skin has no such strip, so
// the gallery draws one: normal, hover, pressed, disabled.
QString iconStrip()
{
    // Static, so that the folder and the strip in it last until the program ends and later calls
    // reuse the file. A local object would delete the folder on return, leaving the caller a path
    // to nothing.
    static QTemporaryDir dir;
    const QString path = dir.path() + "/strip.png";
    if (!QFile::exists(path)) {
        QImage img(128, 32, QImage::Format_ARGB32_Premultiplied);
        // A new QImage holds undefined pixels, so the ground has to be cleared before the frames
        // are drawn on it.
        img.fill(Qt::transparent);
        QPainter p(&img);
        p.setRenderHint(QPainter::Antialiasing);
        const QColor colours[] = {QColor(161, 161, 161), Qt::white, QColor(200, 200, 200),
                                  QColor(70, 73, 77)};
        // Frame f covers the pixels from f * 32 on. For f = 1 the rounded box runs from x = 37 to
        // 59, which leaves 5 pixels free at either side of the frame from 32 to 64, and the circle
        // is centred at (48, 16). The order of the colours is the order of the frames.
        for (int f = 0; f < 4; ++f) {
            p.setPen(QPen(colours[f], 2.5));
            p.setBrush(Qt::NoBrush);
            p.drawRoundedRect(QRectF(f * 32 + 5, 8, 22, 16), 3, 3);
            p.drawEllipse(QPointF(f * 32 + 16, 16), 4, 4);
        }
        // Drawing has to be finished before the image is written to the file.
        p.end();
        img.save(path);
    }
    return path;
}

QWidget* labelButtonsPage()
{
    auto* form = new Form("rgb(30,25,20)");
    auto* beside = form->add("TextBesideIconButton", new TextBesideIconButton(iconStrip(), "Camera"));
    beside->setFixedSize(180, 48);
    auto* besideOff = form->add("disabled", new TextBesideIconButton(iconStrip(), "Camera"));
    besideOff->setFixedSize(180, 48);
    besideOff->setEnabled(false);
    auto* under = form->add("TextUnderIconButton", new TextUnderIconButton(":/skin/update.png", "Update"));
    under->setFixedSize(90, 64);
    auto* underOff = form->add("disabled", new TextUnderIconButton(":/skin/update.png", "Update"));
    underOff->setFixedSize(90, 64);
    underOff->setEnabled(false);
    return form;
}

QWidget* checksPage()
{
    auto* form = new Form;
    form->add("ZynCheckBox", new ZynCheckBox("Save password"));
    form->add("ZynCheckBox checked", new ZynCheckBox("Save password"))->setChecked(true);
    form->add("ZynCheckBox disabled", new ZynCheckBox("Save password"))->setEnabled(false);
    // Radio buttons with the same parent form one exclusive group in Qt. These two can show both
    // states because only one is checked; checking a third one on this form would uncheck it.
    form->add("ZynRadioButton", new ZynRadioButton("IPv4"));
    form->add("ZynRadioButton checked", new ZynRadioButton("IPv6"))->setChecked(true);
    return form;
}

// The title band of a dialog with every title-bar button, and their disabled frames below.
QWidget* titleBarPage()
{
    auto* dialog = new QDialog;
    dialog->setFixedSize(420, 200);
    auto* band = new QHBoxLayout;
    // The widgets get the dialog as their parent directly, because the two rows belong to no
    // window until addLayout hangs them into the dialog's layout below.
    auto* title = new QLabel("Dialog title", dialog);
    title->setObjectName("title");
    band->addWidget(title);
    band->addStretch();
    auto* disabledRow = new QHBoxLayout;
    disabledRow->addStretch();
    for (const char* name : {"btnHelp", "btnMin", "btnMax", "btnRestore", "btnClose"}) {
        auto* b = new QPushButton(dialog);
        // The sheet finds a title-bar button by its object name, so the enabled and the disabled
        // copy carry the same one. A findChild by such a name would return only one of the two.
        b->setObjectName(name);
        b->setFixedSize(34, 40);
        // Keeps the keyboard focus off the buttons; otherwise the first one could be drawn with a
        // focus look when the dialog opens.
        b->setFocusPolicy(Qt::NoFocus);
        band->addWidget(b);
        auto* off = new QPushButton(dialog);
        off->setObjectName(name);
        off->setFixedSize(34, 40);
        off->setEnabled(false);
        disabledRow->addWidget(off);
    }
    auto* layout = new QVBoxLayout(dialog);
    layout->setContentsMargins(0, 0, 0, 0);
    // The sheet draws a 45-pixel title band as the dialog's top border; the buttons sit in it.
    layout->addLayout(band);
    layout->addSpacing(20);
    layout->addWidget(new QLabel("Disabled title-bar buttons:", dialog));
    layout->addLayout(disabledRow);
    layout->addStretch();
    return dialog;
}

QWidget* viewsPage()
{
    auto* form = new Form;
    auto* combo = form->add("QComboBox", new QComboBox);
    combo->addItems({"All network adapters", "eth0", "eth1"});
    combo->setMinimumWidth(220);
    auto* tree = form->add("QTreeWidget", new QTreeWidget);
    tree->setObjectName("treeDevice");
    tree->setAlternatingRowColors(true);
    tree->setRootIsDecorated(false);
    tree->setHeaderLabels({"No.", "Device name", "IP address"});
    for (int i = 1; i <= 3; ++i)
        new QTreeWidgetItem(
            tree, {QString::number(i), QString("Camera %1").arg(i), QString("127.0.0.%1").arg(i + 1)});
    tree->topLevelItem(1)->setSelected(true);
    tree->setFixedSize(360, 240);
    auto* tabs = form->add("QTabWidget", new QTabWidget);
    tabs->addTab(new QWidget, "Network");
    tabs->addTab(new QWidget, "Video");
    tabs->addTab(new QWidget, "Time");
    tabs->setFixedSize(360, 100);
    return form;
}

// ---- device tree, its header widgets and the row delegate ----

void addDeviceRows(QTreeWidget* tree, bool checkable)
{
    const char* const rows[][4] = {{"Front door", "Camera", "Online", "127.0.0.2"},
                                   {"Car park", "Camera", "Online", "127.0.0.3"},
                                   {"Lobby", "Recorder", "Offline", "127.0.0.4"},
                                   {"Warehouse", "Camera", "Online", "127.0.0.5"}};
    for (const auto& row : rows) {
        auto* item = new QTreeWidgetItem(tree, {"", row[0], row[1], row[2], row[3]});
        // An item has no check box until a check state is set, so setting Unchecked is what makes
        // the empty box appear.
        if (checkable)
            item->setCheckState(0, Qt::Unchecked);
        // Starts at 1 and stops at the tree's own column count, so for a tree with one column it
        // does nothing.
        for (int c = 1; c < tree->columnCount(); ++c)
            item->setTextAlignment(c, Qt::AlignCenter);
    }
}

// The device list as the main window sets it up: a check-all box in section 0 and filter buttons at
// the right ends of the name, type, address and MAC sections (shown here all at once; the window
// shows the one under the mouse), and a selected row.
QWidget* deviceTreePage()
{
    auto* form = new Form;
    auto* tree = form->add("VistaTreeWidget, CheckBoxHeaderView", new VistaTreeWidget);
    tree->setObjectName("treeDevice");
    tree->setColumnCount(12);
    auto* header = new CheckBoxHeaderView(Qt::Horizontal, tree, tree);
    // The sections exist only once the tree has given the header its model. The section sizes and
    // the section widgets therefore come after this call.
    tree->setHeader(header);
    tree->setHeaderLabels({"", "Device name", "Device type", "Status", "IP address", "HTTP port", "Data port",
                           "Subnet mask", "Gateway", "Version", "Channels", "MAC address"});
    header->setMinimumSectionSize(70);
    header->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    header->setSectionResizeMode(0, QHeaderView::Fixed);
    // One width per column, in the order of the labels. They add up to 1240, so all twelve
    // sections fit in the 1360-pixel tree without scrolling. The 50 of section 0 equals the width
    // of the box placed in it below.
    const int widths[] = {50, 140, 120, 80, 120, 90, 90, 110, 110, 90, 80, 160};
    for (int c = 0; c < 12; ++c)
        header->resizeSection(c, widths[c]);
    auto* box = new QWidget(header);
    box->setFixedSize(50, 40);
    auto* boxLayout = new QHBoxLayout(box);
    boxLayout->setContentsMargins(0, 0, 0, 0);
    boxLayout->addWidget(new HeaderCheckBox(box), 0, Qt::AlignCenter);
    header->setSectionWidget(0, box, CheckBoxHeaderView::AlignCentre);
    // The name, type, address and MAC sections. The filter menu pages further down pass these same
    // numbers to their menus.
    for (int section : {1, 2, 4, 11}) {
        auto* button = new HeaderButton(header);
        header->setSectionWidget(section, button, CheckBoxHeaderView::AlignRight);
        button->show();
    }
    addDeviceRows(tree, true);
    // One row is ticked and another one is current, so the ticked and the selected look can be
    // told apart.
    tree->topLevelItem(0)->setCheckState(0, Qt::Checked);
    tree->setCurrentItem(tree->topLevelItem(1));
    tree->setFixedSize(1360, 220);
    return form;
}

// Shows the delegate's hover look on one row, which a page rendered without a mouse cannot hover.
class HoverRowDelegate final : public QStyledItemDelegate
{
public:
    // The view becomes the Qt parent because setItemDelegate takes no ownership; this way the
    // delegate goes when the tree goes.
    HoverRowDelegate(QTreeView* view, int row) : QStyledItemDelegate(view), m_vista(view), m_row(row) {}

    // The option is const, so the hover flag is set on a copy, and the real delegate then paints
    // as if the mouse were there. That delegate is never installed in the view itself; it only
    // does the painting for this one.
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        QStyleOptionViewItem shown(option);
        // row() counts within the parent item. That is enough for these flat lists; with child
        // rows it would match once under each parent.
        if (index.row() == m_row)
            shown.state |= QStyle::State_MouseOver;
        m_vista.paint(painter, shown, index);
    }

private:
    VistaDelegate m_vista;
    int m_row;
};

// VistaDelegate under a selected row (the second) and a hovered row (the third), for a row of several
// sections and a row that is one section. Item backgrounds are transparent so the pieces show.
QWidget* rowDelegatePage()
{
    auto* form = new Form;
    // The same four rows twice. Row 2, "Lobby", gets the hover look and row 1, "Car park", is the
    // selected one, so the two looks stand next to each other.
    for (int columns : {5, 1}) {
        auto* tree = new VistaTreeWidget;
        tree->setStyleSheet("QTreeView::item, QTreeView::item:selected, QTreeView::item:alternate,"
                            " QTreeView::item:alternate:selected { background: transparent; }");
        tree->setItemDelegate(new HoverRowDelegate(tree, 2));
        const QStringList labels = {"", "Device name", "Device type", "Status", "IP address"};
        tree->setHeaderLabels(columns == 1 ? QStringList{"Device name"} : labels);
        addDeviceRows(tree, false);
        tree->setCurrentItem(tree->topLevelItem(1));
        tree->setFixedSize(columns == 1 ? 300 : 620, 180);
        // Runs for the one-column tree only. addDeviceRows left its only visible column empty, so
        // the name is copied there from the hidden text 1.
        for (int r = 0; columns == 1 && r < tree->topLevelItemCount(); ++r)
            tree->topLevelItem(r)->setText(0, tree->topLevelItem(r)->text(1));
        // With five columns the widths are 60 and four times 140, together 620, the width given to
        // the tree. The single column takes 280 of its 300 pixels.
        for (int c = 0; c < columns; ++c)
            tree->header()->resizeSection(c, columns == 1 ? 280 : c == 0 ? 60 : 140);
        form->add(columns == 1 ? "VistaDelegate, one section" : "VistaDelegate, five sections", tree);
    }
    return form;
}

// Every skin image at twice its size on a neutral background.
QImage skinImages()
{
    // Sorted by name, so that the sheet keeps its order from run to run and two sheets can be
    // compared.
    const QStringList names = QDir(":/skin").entryList({"*.png", "*.gif"}, QDir::Files, QDir::Name);
    const int columnWidth = 300;
    const int columns = 4;
    QList<QImage> images;
    for (const QString& n : names)
        images << QImage(":/skin/" + n);
    // The first pass works out the row heights, since the sheet has to be created at its full size
    // before anything is drawn. The 16 are the margins, 8 above and 8 below.
    int height = 16;
    QList<int> rowHeights;
    for (int i = 0; i < images.size(); i += columns) {
        int h = 0;
        // A row is as high as its tallest image at double size, plus 24 for the caption and the
        // gap. Images 30 and 40 pixels high give 40 * 2 + 24 = 104. The qMin stops at the last
        // image when the last row is not full: with 10 images the third row covers only 8 and 9.
        for (int j = i; j < qMin(i + columns, int(images.size())); ++j)
            h = qMax(h, images[j].height() * 2 + 24);
        rowHeights << h;
        height += h;
    }
    QImage sheet(columns * columnWidth, height, QImage::Format_RGB32);
    sheet.fill(QColor(224, 224, 224));
    QPainter p(&sheet);
    int y = 8;
    for (int i = 0; i < images.size(); ++i) {
        const int col = i % columns;
        // At the first column of each row but the first, y moves down by the height of the row
        // just finished: at i = 4 that is rowHeights[0].
        if (col == 0 && i > 0)
            y += rowHeights[i / columns - 1];
        // The top left corner of the cell. The caption's baseline lies 12 pixels below it and the
        // image starts at 18, which leaves 6 of the 24 extra pixels as a gap to the next row.
        const QPoint at(8 + col * columnWidth, y);
        p.setPen(Qt::black);
        p.drawText(at + QPoint(0, 12), names[i]);
        p.drawImage(QRect(at + QPoint(0, 18), images[i].size() * 2), images[i]);
    }
    return sheet;
}

// A message box built directly (never through the blocking statics), sized as exec sizes it.
QWidget* messageBox(MsgBox::Kind kind, const QString& text, int buttons)
{
    // The icon is looked up through the translator, so main has to load that before any box is
    // built.
    const QString icon = Translator::instance().findFile(MsgBox::iconFile(kind));
    auto* box = new MsgBox(MsgBox::defaultTitle(kind), icon, text, buttons);
    // A success box is left at the size it has from its constructor; the other kinds are fitted to
    // their text.
    if (kind != MsgBox::Kind::Success)
        box->fitToMessage();
    return box;
}

QWidget* aboutPage()
{
    return new CAboutDlg;
}

QWidget* modifyPage()
{
    auto* dialog = new CModifyDlg;
    dialog->setUser("admin").setPassword("secret");
    return dialog;
}

QWidget* checkPage()
{
    auto* dialog = new CCheckUserPwdDlg;
    dialog->setUser("admin");
    return dialog;
}

QWidget* exportPage()
{
    auto* dialog = new CModExportPwdDlg;
    // Only the first row is filled, so the picture shows a typed row together with empty ones.
    dialog->rowEdit(0)->setText("old-secret");
    return dialog;
}

QWidget* comboBoxesPage()
{
    auto* form = new Form;
    auto* combo = form->add("ZynComboBox", new ZynComboBox);
    combo->addItems({"All network adapters", "eth0", "eth1"});
    auto* edit = form->add("ZynEditComboBox", new ZynEditComboBox);
    edit->addItems({"192.168.1.64", "192.168.1.65"});
    auto* off = form->add("ZynComboBox disabled", new ZynComboBox);
    off->addItem("eth0");
    off->setEnabled(false);
    // The popup is a window of its own, which a grab does not show; its list is shown here.
    auto* list = form->add("ZynListView (the popup's list)", new ZynListView);
    auto* model = new QStandardItemModel(list);
    for (const char* text : {"All network adapters", "eth0", "eth1", "wlan0"})
        model->appendRow(new QStandardItem(text));
    // The model goes in before the current row is chosen, as an index is valid only for the model
    // the view shows. index(1, 0) is the second entry, "eth0".
    list->setModel(model);
    list->setCurrentIndex(model->index(1, 0));
    list->setFixedSize(240, 130);
    for (QComboBox* c : form->findChildren<QComboBox*>())
        c->setMinimumWidth(240);
    return form;
}

QWidget* inputsPage()
{
    auto* form = new Form;
    auto* spin = form->add("ZynSpinBox", new ZynSpinBox);
    spin->setRange(0, 100);
    spin->setValue(42);
    auto* slider = form->add("ZynSlider", new ZynSlider(Qt::Horizontal));
    slider->setRange(0, 100);
    slider->setValue(30);
    slider->setMinimumWidth(240);
    form->add("ZynDateTimeEdit", new ZynDateTimeEdit(QDateTime(QDate(2026, 12, 14), QTime(9, 30, 0))));
    auto* progress = form->add("ZynProgressBar", new ZynProgressBar);
    progress->setValue(60);
    progress->setMinimumWidth(240);
    auto* withText = form->add("SliderWithText", new SliderWithText);
    // The range comes before the value. Qt's range widgets cut a value to the range they have at
    // that moment, and a plain slider starts out with 0 to 99.
    withText->setRange(0, 255);
    withText->setValue(128);
    withText->setMinimumWidth(240);
    return form;
}

QWidget* menuPage()
{
    auto* menu = new ZynMenu("Refresh");
    menu->addAction("Every 5 seconds");
    menu->addAction("Every 10 seconds");
    menu->addSeparator();
    menu->addAction("Off");
    // No mouse opens or hovers the menu, so an entry is made active by hand for its highlighted
    // look. actions() counts separators too, so one placed further up would shift the index. main
    // shows the menu with show(), which returns at once, where exec() would wait for a choice.
    menu->setActiveAction(menu->actions().at(1));
    return menu;
}

ToolButton* toolButton(Form* form, const QString& caption)
{
    auto* button = form->add(caption, new ToolButton("Refresh", true));
    button->ownMenu()->addAction("Every 5 seconds");
    button->setFixedSize(160, 36);
    return button;
}

QWidget* toolButtonsPage()
{
    auto* form = new Form;
    // The names serve toolButtonLooks, which finds the "pressed" and "hover" buttons by them; a
    // renamed button has to be renamed there too.
    toolButton(form, "ToolButton")->setObjectName("normal");
    toolButton(form, "ToolButton pressed")->setObjectName("pressed");
    toolButton(form, "ToolButton under the mouse")->setObjectName("hover");
    toolButton(form, "ToolButton, drop-down off")->setHasMenu(false);
    return form;
}

// Runs from afterShow and not while the page is being built, because the positions on the screen
// are known only once the page is laid out and shown.
void toolButtonLooks(QWidget* page)
{
    // A press in the left part keeps the pressed look until the release, which never comes here.
    auto* pressed = page->findChild<ToolButton*>("pressed");
    // sendEvent delivers the event before it returns, so the event may live on the stack;
    // postEvent would need one from the heap. The point (10, 10) lies well inside the left part of
    // the 160 x 36 button.
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(10, 10), pressed->mapToGlobal(QPointF(10, 10)),
                      Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(pressed, &press);
    auto* hover = page->findChild<ToolButton*>("hover");
    // The middle of the button. main lets events run again after this function, so that the hover
    // look is painted before the grab, and then moves the cursor away for the next page.
    QCursor::setPos(hover->mapToGlobal(QPoint(hover->width() / 2, hover->height() / 2)));
}

QWidget* imageFramesPage()
{
    auto* form = new Form("rgb(224,224,224)");
    form->add("BorderImage (stretched)", new BorderImage(":/skin/logo.png"))->setFixedSize(240, 90);
    form->add("AdaptImage (fitted)", new AdaptImage(":/skin/logo.png"))->setFixedSize(240, 90);
    return form;
}

QWidget* scrollAreaPage()
{
    auto* form = new Form;
    auto* area = form->add("ZynScrollArea", new ZynScrollArea);
    auto* content = new QWidget;
    // The content is 400 pixels high in an area of 160, so a vertical scroll bar has to appear.
    // Its 200 pixels of width fit in the 260, so it needs no horizontal one.
    content->setMinimumSize(200, 400);
    auto* layout = new QVBoxLayout(content);
    for (int i = 1; i <= 8; ++i) {
        auto* label = new QLabel(QString("Camera %1").arg(i));
        label->setStyleSheet("color: rgb(200,200,200);");
        layout->addWidget(label);
    }
    // The area takes ownership of the content. Qt asks for the content's layout to be in place
    // before this call, so the labels are added first.
    area->setWidget(content);
    area->setFixedSize(260, 160);
    return form;
}

QWidget* calendarPage()
{
    auto* calendar = new ZynCalendarWidget;
    calendar->setStyleSheet("ZynCalendarWidget { background: rgb(20,25,30); }");
    // resize() marks the widget as sized, which keeps main from shrinking it with adjustSize. The
    // other pages that call resize() rely on the same.
    calendar->resize(420, 380);
    return calendar;
}

QWidget* buttonControlsPage()
{
    auto* form = new Form;
    const char* captions[] = {"closed", "closed, under the mouse", "open", "open, under the mouse"};
    // The state number counts through the captions: 0 and 1 are closed, 2 and 3 are open, and the
    // odd ones are under the mouse. State 3 is thus checked and gets indicator 3. The indicator is
    // set from code because no mouse is over these controls.
    for (int state = 0; state < 4; ++state) {
        auto* control =
            form->add(QString("ButtonControl %1").arg(captions[state]), new ButtonControl("Search settings"));
        control->setCheckable(true);
        control->setChecked(state >= 2);
        control->setIndicator(state);
        control->setFixedWidth(260);
    }
    return form;
}

QWidget* waitDialogPage()
{
    return new CWaitDlg;
}

// ---- overlays: a tour step and the wait icon, each over a small window ----

// A small window with a blue title band and a few controls, for the overlays to cover.
QWidget* overlayWindow(QPushButton** target)
{
    auto* window = new QWidget;
    window->setObjectName("overlayWindow");
    window->setStyleSheet("#overlayWindow { background: rgb(255,255,255); } "
                          "#overlayBand { background: rgb(0,65,192); }");
    // Asks Qt to paint the sheet's background on this widget; the band below, a plain QWidget too,
    // needs the same. The controls are placed by fixed coordinates, not by a layout, so the window
    // has a fixed size to match them.
    window->setAttribute(Qt::WA_StyledBackground);
    window->setFixedSize(520, 340);
    auto* band = new QWidget(window);
    band->setObjectName("overlayBand");
    band->setAttribute(Qt::WA_StyledBackground);
    band->setGeometry(0, 0, 520, 40);
    auto* search = new QPushButton("Search", window);
    search->setGeometry(30, 60, 110, 34);
    auto* refresh = new QPushButton("Refresh", window);
    refresh->setGeometry(160, 60, 110, 34);
    auto* name = new QLabel("Device name", window);
    name->setGeometry(30, 260, 200, 30);
    *target = refresh;
    // The window owns the controls. The pointer handed out through target stays valid just as long
    // as the window does.
    return window;
}

QWidget* tourGuidePage()
{
    QPushButton* target = nullptr;
    QWidget* window = overlayWindow(&target);
    auto* guide = new TourGuide(window);
    // The step points at the Refresh button, which ends at y = 94. The next control, the label,
    // starts at y = 260, so the space below the button is free for the step's text.
    guide->addStep(target, "Refresh the list", {"Click here to search the network again.", "Click to go on."},
                   TourGuide::Below);
    return window;
}

QWidget* waitIconPage()
{
    QPushButton* target = nullptr;
    QWidget* window = overlayWindow(&target);
    auto* icon = new WaitIcon(window, window);
    // The same 40 pixels as the height of the band in overlayWindow; the two have to change
    // together.
    icon->setTopOffset(40); // the title band stays clear
    // Calls the timer's slot three times directly, so that the page need not wait for a running
    // timer and always gets the same number of steps.
    for (int tick = 0; tick < 3; ++tick)
        icon->slot_timeOut();
    return window;
}

QWidget* addressEditorsPage()
{
    auto* form = new Form;
    form->add("IpAddrEdit", new IpAddrEdit)->setText("192.168.1.10");
    auto* partIp = form->add("IpAddrEdit, partly filled", new IpAddrEdit);
    // Fills the first two fields one by one and leaves the others empty, which setText with a
    // whole address would not show.
    partIp->part(0)->setText("192");
    partIp->part(1)->setText("168");
    auto* lockedIp = form->add("IpAddrEdit, two octets locked", new IpAddrEdit);
    lockedIp->setText("192.168.0.0");
    lockedIp->setReadOnly(true, 2);
    // Upper and lower case are mixed on purpose in the text, so the picture shows what the editor
    // makes of both.
    form->add("MacAddrEdit", new MacAddrEdit)->setText("00:1a:2B:3c:4D:5e");
    auto* partMac = form->add("MacAddrEdit, partly filled", new MacAddrEdit);
    for (int i = 0; i < 3; ++i)
        partMac->part(i)->setText(QString("%1%1").arg(i));
    auto* lockedMac = form->add("MacAddrEdit, two pairs locked", new MacAddrEdit);
    lockedMac->setText("00:11:22:33:44:55");
    lockedMac->part(0)->setReadOnly(true);
    lockedMac->part(1)->setReadOnly(true);
    // Looks for the base type that the IP and the MAC editors share, so one loop sizes both kinds.
    // It has to follow the last row, or later editors would be missed.
    for (zyn::AddressPartsEdit* edit : form->findChildren<zyn::AddressPartsEdit*>())
        edit->setFixedSize(260, 30);
    return form;
}

// The range dialog as the main window shows it: a panel centred inside its parent.
QWidget* rangeDialogPage()
{
    auto* window = new QWidget;
    window->setObjectName("galleryWindow");
    window->setStyleSheet("#galleryWindow { background: rgb(224,224,224); }");
    window->resize(600, 400);
    auto* dialog = new ManualAddDevFrm(window);
    // Half of the space left over on each side. The window gets its 600 x 400 before this, as the
    // result depends on both sizes.
    dialog->move((window->width() - dialog->width()) / 2, (window->height() - dialog->height()) / 2);
    dialog->findChild<IpAddrEdit*>("startIPAddress")->setText("192.168.1.10");
    // Typed after the start address, so that anything the dialog does to the end address when a
    // start is entered cannot replace the 20.
    dialog->findChild<IpAddrEdit*>("endIPAddress")->part(3)->setText("20");
    dialog->show();
    return window;
}

// The side panel with a device selected and two adapters listed.
SideToolbar* sidePanel()
{
    auto* panel = new SideToolbar;
    panel->resize(478, 713);
    // The panel asks a function for the adapters and gets them one at a time through add. Passing
    // this list in place of the system's keeps the picture the same on every machine.
    panel->fillNicCombo([](const zyn::AdapterCallback& add) {
        for (const char* name : {"eth0", "eth1"}) {
            zyn::AdapterInfo adapter;
            adapter.adapterName = name;
            adapter.description = name;
            add(adapter);
        }
        return true;
    });
    // The panel takes the device's MAC in two places, so both are given the same one.
    panel->setCurrentMac("00:1A:2B:3C:4D:5E");
    panel->setFactoryRecoveryMac("00:1A:2B:3C:4D:5E");
    panel->setUser("admin");
    panel->setPassword("password");
    return panel;
}

QWidget* sidePanelOpenPage()
{
    SideToolbar* panel = sidePanel();
    // Opens the three sections by clicking their switches, so the panel goes through the same
    // steps as for a user. The names must stay those of the buttons inside the panel.
    for (const char* name : {"btnSwitchRestore", "btnSwitchSearchConfig", "btnSwitchDevPwdConfig"})
        panel->findChild<QPushButton*>(name)->click();
    return panel;
}

// A picture presented to the preview, as the player hands them over, with a message over it.
QWidget* sidePanelPicturePage()
{
    SideToolbar* panel = sidePanel();
    QImage picture(432, 216, QImage::Format_RGB32);
    QPainter painter(&picture);
    const QColor quadrants[] = {QColor(200, 60, 50), QColor(60, 160, 70), QColor(50, 90, 200),
                                QColor(220, 200, 60)};
    for (int i = 0; i < 4; ++i)
        painter.fillRect((i % 2) * 216, (i / 2) * 108, 216, 108, quadrants[i]);
    // Ends the painting before the image is handed on, so that no painter is active on it while
    // the surface uses it.
    painter.end();
    panel->video()->surface()->present(picture);
    panel->video()->showMessage("The device did not answer.");
    return panel;
}

// The network tab with a start address typed: mask, gateway and end filled in.
QWidget* networkPage()
{
    auto* page = new DeviceNetworkConfig;
    page->findChild<IpAddrEdit*>("startIPAddress")->setText("192.168.1.10");
    return page;
}

QWidget* upgradePage()
{
    auto* page = new DeviceUpgradePage;
    // This code only puts the path into the edit as text, so the file need not exist.
    page->findChild<QLineEdit*>("editFile")->setText("/home/installer/firmware/camera_app.bin");
    page->resize(1000, 207);
    return page;
}

// Pages do their widget work on the GUI thread as the dispatcher knows it: register it under its key
// as the main window does, or a page's reply handler silently does nothing.
void registerPagesGuiThread()
{
    zyn::registerClosureMetaType();
    // Called only for its effect, as the returned object is not used. It comes before the next
    // line, which registers this class's function with the dispatcher.
    zyn::MainThread::instance();
    // Several pages in one run come through here, so the registration is repeated under the same
    // key and has to stand that.
    ThreadDispatcher::instance().registerThread(ThreadDispatcher::kMainKey, &zyn::MainThread::postClosure,
                                                -1);
}

// The image tab filled from a camera that reports every parameter.
QWidget* imagePage()
{
    // Done before the page gets its answer: applyConfig hands over a reply, and replies are worked
    // on through the dispatcher.
    registerPagesGuiThread();
    auto* page = new DeviceImageConfig;
    // The answer comes from the fixtures of the tests, so a change made there shows up in this
    // picture as well.
    page->applyConfig(std::make_shared<CMarkupSTL>(zyn::test::fullImageAnswer()));
    page->setEnabled(true);
    return page;
}

QWidget* restorePage()
{
    auto* page = new DeviceRestoreSettingsPage;
    page->resize(1000, 207);
    return page;
}

// The video-stream tab showing a camera's three streams: the main stream in H.264 at a constant
// bit rate, the sub stream in H.265 with a variable one (quality on, bit rate off), and an MJPEG
// third stream.
QWidget* videoPage()
{
    // What the three streams are set to now. The values have to fit the limits in kCaps: stream 1
    // runs 1920x1080 at 25 frames where 30 are allowed, and its bit rate of 4096 is one of its own
    // list. Neighbouring literals are joined without a space or a line break, so a tag may end in
    // one and the next begin in the following one.
    static const char* const kConfig =
        R"(<config version="1.0"><types><bitRateType><enum>CBR</enum><enum>VBR</enum></bitRateType>)"
        R"(<quality><enum>lowest</enum><enum>lower</enum><enum>medium</enum><enum>higher</enum>)"
        R"(<enum>highest</enum></quality></types><streams count="3">)"
        R"(<item id="1"><resolution>1920x1080</resolution><frameRate>25</frameRate><bitRateType>CBR</bitRateType>)"
        R"(<maxBitRate>4096</maxBitRate><encodeType>h264</encodeType><encodeLevel>high</encodeLevel>)"
        R"(<quality>medium</quality><bitRateLists><item>1024</item><item>2048</item><item>4096</item>)"
        R"(<item>8192</item></bitRateLists><GOP>50</GOP></item>)"
        R"(<item id="2"><resolution>704x576</resolution><frameRate>15</frameRate><bitRateType>VBR</bitRateType>)"
        R"(<maxBitRate>1024</maxBitRate><encodeType>h265</encodeType><encodeLevel>main</encodeLevel>)"
        R"(<quality>higher</quality><bitRateLists><item>256</item><item>512</item><item>1024</item></bitRateLists>)"
        R"(<GOP>30</GOP></item>)"
        R"(<item id="3"><resolution>640x360</resolution><frameRate>10</frameRate><bitRateType>VBR</bitRateType>)"
        R"(<maxBitRate>512</maxBitRate><encodeType>mjpeg</encodeType><encodeLevel>baseline</encodeLevel>)"
        R"(<quality>lower</quality><bitRateLists><item>512</item></bitRateLists><GOP>10</GOP></item>)"
        R"(</streams></config>)";
    // What each stream could be set to. The item ids 1 to 3 are the same as in kConfig, so a
    // stream added to one text needs its partner in the other. Stream 3 offers a single codec,
    // level and resolution, which shows the boxes with nothing to choose from.
    static const char* const kCaps =
        R"(<config version="1.0"><types><resolution><enum>640x360</enum></resolution></types><streamList>)"
        R"(<item id="1"><encodeTypeCaps><item>h264</item><item>h265</item></encodeTypeCaps>)"
        R"(<encodeLevelCaps><item>baseline</item><item>main</item><item>high</item></encodeLevelCaps>)"
        R"(<resolutionCaps><item maxFrameRate="30">1920x1080</item><item maxFrameRate="30">1280x720</item>)"
        R"(</resolutionCaps></item>)"
        R"(<item id="2"><encodeTypeCaps><item>h264</item><item>h265</item></encodeTypeCaps>)"
        R"(<encodeLevelCaps><item>baseline</item><item>main</item></encodeLevelCaps>)"
        R"(<resolutionCaps><item maxFrameRate="25">704x576</item><item maxFrameRate="25">352x288</item>)"
        R"(</resolutionCaps></item>)"
        R"(<item id="3"><encodeTypeCaps><item>mjpeg</item></encodeTypeCaps>)"
        R"(<encodeLevelCaps><item>baseline</item></encodeLevelCaps>)"
        R"(<resolutionCaps><item maxFrameRate="15">640x360</item></resolutionCaps></item></streamList></config>)";
    registerPagesGuiThread();
    auto* page = new DeviceVideoConfigPage;
    // Both documents go in with one call, as the page needs the limits to offer choices and the
    // settings to pick the current ones.
    page->applyConfig(std::make_shared<CMarkupSTL>(kConfig), std::make_shared<CMarkupSTL>(kCaps));
    page->resize(1000, 207);
    return page;
}

// The date-and-time, on-screen-display and time-zone tabs showing a device's reply.
zyn::PageReply galleryReply(const char* body)
{
    // Placed here so that the three pages built on this function need not do it themselves. The
    // reply is an argument of applyConfig, so the registration is done before that call begins.
    registerPagesGuiThread();
    auto reply = std::make_shared<CMarkupSTL>();
    reply->SetDoc(body);
    return reply;
}

QWidget* datetimePage()
{
    auto* page = new DeviceDatetimeDlg;
    // The device time is a fixed text, so this value does not change with the day the gallery is
    // run.
    page->applyConfig(galleryReply("<config><time><synchronizeInfo><type>NTP</type><ntpServer>pool.ntp.org"
                                   "</ntpServer><ntpSyncInterval>1440</ntpSyncInterval><currentTime>"
                                   "2026-03-18 09:30:00</currentTime></synchronizeInfo></time></config>"));
    return page;
}

// Filled with the new-protocol list, manual daylight-saving time shown.
QWidget* zonePage()
{
    auto* page = new DeviceZoneDlg;
    // The list is filled first, so that there are entries to choose from when the reply names its
    // zone.
    page->fillTimeZoneCombo(false);
    // The zone is in POSIX form: one hour ahead of UTC, with summer time from the last Sunday in
    // March (month 3, week 5 meaning the last, day 0) to the last Sunday in October at 3:00. POSIX
    // takes 2:00 where no hour is given, so the start "M3.5.0/2" says the same as the zone text.
    page->applyConfigV52(galleryReply("<config><time><timezoneInfo><timeZone>CET-1CEST,M3.5.0,M10.5.0/3"
                                      "</timeZone><startTime>M3.5.0/2</startTime><endTime>M10.5.0/3</endTime>"
                                      "<offSet>60</offSet><daylightSwitch>2</daylightSwitch></timezoneInfo>"
                                      "</time></config>"));
    return page;
}

QWidget* osdPage()
{
    auto* page = new DeviceOsdDlg;
    page->applyConfig(galleryReply("<config><imageOsd><time><switch>true</switch><dateFormat>day-month-year"
                                   "</dateFormat></time><channelName><switch>true</switch><name>Gate 1"
                                   "</name></channelName></imageOsd></config>"));
    return page;
}

// The activation tab with both passwords typed.
QWidget* activatePage()
{
    auto* page = new CDeviceActivateDlg;
    // Puts the same text in every edit of the page, so the password and its repetition agree.
    for (QLineEdit* edit : page->findChildren<QLineEdit*>())
        edit->setText("Abc12345");
    return page;
}

// The question dialog for a device offering three questions, one of them not built in, the first
// answer typed and Cancel shown (as for a new-protocol device).
QWidget* securityQuestionPage()
{
    auto* dialog = new SecurityQuestionDlg;
    dialog->initQuestions(
        {{1, "Your father's name"}, {2, "Your favorite movie?"}, {3, "Name of your first pet"}}, 3);
    dialog->findChild<QLineEdit*>("answer")->setText("Robert");
    dialog->setCancelVisible(true);
    return dialog;
}

// The settings tab with a file chosen for import.
QWidget* settingPage()
{
    auto* page = new DeviceSettingDlg;
    page->findChild<QLineEdit*>("editProfile")
        ->setText("/home/installer/Documents/zyn/ConfigFiles/025A0000000A.config.txt");
    return page;
}

// ---- the device list's filter menus, open, as the header's buttons drop them down ----

QWidget* nameFilterMenuPage()
{
    // The number is the header section the menu belongs to; 1 is the device name, as in
    // deviceTreePage. The types, addresses and MACs below use 2, 4 and 11.
    auto* menu = new DeviceNameFilterMenu(1);
    // Ticked so that the name edit is drawn as usable and not greyed out.
    menu->conditionBox()->setChecked(true);
    menu->nameEdit()->setText("Cam");
    return menu;
}

QWidget* typeFilterMenuPage()
{
    auto* menu = new DeviceTypeFilterMenu(2);
    for (const char* key : {"IDCS_DEVICE_TYPE_IPC", "IDCS_DEVICE_TYPE_NVR", "IDCS_DEVICE_TYPE_DVR"})
        menu->addType(Translator::instance().translate(key), false);
    return menu;
}

QWidget* ipFilterMenuPage()
{
    auto* menu = new IPFilterMenu(4);
    menu->conditionBox()->setChecked(true);
    menu->startEdit()->setText("192.168.1.10");
    // The menu is given a whole range, start and end, so both edits are seen filled; the MAC menu
    // below shows its start only.
    menu->endEdit()->setText("192.168.1.20");
    return menu;
}

// Unticked: the edits are greyed out until the condition box is ticked.
QWidget* macFilterMenuPage()
{
    auto* menu = new MacFilterMenu(11);
    menu->startEdit()->setText("02:5A:00:00:00:01");
    return menu;
}

// The main window as a user sees it after a search: 20 devices put straight into the registry.
// Its search runs on `lo` only (the settings of main()).
QWidget* mainWindowPage()
{
    auto* window = new MainWindow;
    // Repeats every five devices, and index 2 is the recorder. The model below is chosen by the
    // same i % 5 == 2, so moving the recorder in this list means changing that test too.
    const char* const series[] = {"Zyn_IPC", "Zyn_IPC", "Zyn_NVR", "Zyn_IPC", "Zyn_DVR"};
    for (int i = 0; i < 20; ++i) {
        const std::string number = std::to_string(i + 2);
        char mac[32];
        std::snprintf(mac, sizeof mac, "02:5A:00:00:01:%02X", i + 2);
        auto device = std::make_shared<zyn::DeviceInfo>(mac);
        device->devName = "Camera " + number;
        device->productSeries = series[i % 5];
        device->productModel = i % 5 == 2 ? "NR-1600" : "IPC-2140";
        device->ip1 = "127.0.0." + number;
        device->mask1 = "255.0.0.0";
        device->gateway = "127.0.0.1";
        device->softwareVer = "V5.2.1";
        device->build = 100 + i;
        // Every fourth device is not activated: i = 3, 7, 11, 15 and 19, five of the twenty.
        device->activated = i % 4 == 3 ? 0 : 1;
        zyn::DeviceManager::instance().addDevice(device, false);
    }
    // One reload after the loop builds the rows from the registry. As the devices are in the
    // registry, a later rebuild of the tree finds them again, so this page need not wait as
    // batchWindowPage does.
    window->reloadDeviceTree();
    window->resize(1280, 720);
    return window;
}

// The main window after a batch: the device rows with the statuses a batch leaves, and the eleven
// configuration tabs. Its settings are the gallery's scratch settings (see main), so its search
// runs on `lo` only and nothing of the person's own settings is read or written.
QWidget* batchWindowPage()
{
    auto* window = new MainWindow;
    window->resize(1280, 800);
    // The window rebuilds its tree once, 200 ms after it is made: rows go in after that.
    QElapsedTimer started;
    started.start();
    // 300 ms leaves 100 ms to spare over the 200. The events have to be processed meanwhile, since
    // the window's timer fires only from there; a plain sleep would just put the rebuild off until
    // after the rows are in.
    while (started.elapsed() < 300)
        QApplication::processEvents(QEventLoop::AllEvents, 20);
    const struct
    {
        const char* mac;
        const char* type;
        const char* model;
        const char* address;
        int status; // 0 none, 1 success, 2 failure, 3 work in progress
        // The translation key of the status text, or null for a row without a status, which then
        // gets an empty text.
        const char* key;
    } devices[] = {
        {"02:5A:00:00:00:05", "Zyn_NVR", "NVR-16", "127.0.0.6", 0, nullptr},
        {"02:5A:00:00:00:04", "Zyn_IPC", "IPC-200", "127.0.0.5", 3, "IDCS_SETTING"},
        {"02:5A:00:00:00:03", "Zyn_IPC", "IPC-200", "127.0.0.4", 2, "IDCS_USERPWD_ERROR"},
        {"02:5A:00:00:00:02", "Zyn_IPC", "IPC-100", "127.0.0.3", 1, "IDCS_SUCCESS_SET"},
    };
    for (const auto& entry : devices) {
        auto device = std::make_shared<zyn::DeviceInfo>(entry.mac);
        // Skips the first 15 characters, "02:5A:00:00:00:", and keeps the last two, so the first
        // entry becomes cam-05. This holds only for a MAC written with colons.
        device->devName = std::string("cam-") + (entry.mac + 15);
        device->productSeries = entry.type;
        device->productModel = entry.model;
        device->ip1 = entry.address;
        device->mask1 = "255.0.0.0";
        device->gateway = "127.0.0.1";
        device->softwareVer = "5.2.0";
        device->build = 230101;
        device->activated = 1;
        QTreeWidgetItem* row = window->addDeviceItem(device);
        // The window can decline to add a row, and then there is nothing to tick or to give a
        // status.
        if (!row)
            continue;
        // Rows with a status are ticked and the one without is not, as a batch works on the ticked
        // devices.
        row->setCheckState(MainWindow::ColCheck, entry.status != 0 ? Qt::Checked : Qt::Unchecked);
        const QString mac = QString::fromLatin1(entry.mac);
        const QString text = entry.key ? Translator::instance().translate(entry.key) : QString();
        if (entry.status == 1)
            window->setDeviceStatusSuccess(mac, text);
        else if (entry.status == 2)
            window->setDeviceStatusFail(mac, text);
        else if (entry.status == 3)
            window->setDeviceStatus(mac, QString(), text);
    }
    // Three of the four entries above are ticked. Both numbers are written by hand, so a change to
    // the table has to be carried over here.
    window->updateCountLabels(3, 4);
    // Room for the status text: the side panel is switched off.
    if (auto* sideSwitch = window->findChild<QPushButton*>("switchSideToolbar"))
        sideSwitch->setChecked(false);
    return window;
}

std::vector<Page> pages()
{
    // Pages are drawn in this order. The two main window pages stand at the end, so the devices
    // that they put in the shared registry are not there yet while the pages above are drawn. An
    // entry may leave out afterShow, which is then empty and skipped by main.
    return {
        {"labels", labelsPage},
        {"line_edits", lineEditsPage},
        {"buttons", buttonsPage},
        {"label_buttons", labelButtonsPage},
        {"checks", checksPage},
        {"title_bar", titleBarPage},
        {"views", viewsPage},
        {"dialog_about", aboutPage},
        {"dialog_modify_user_pwd", modifyPage},
        {"dialog_check_user_pwd", checkPage},
        {"dialog_export_pwd", exportPage},
        {"box_information",
         [] { return messageBox(MsgBox::Kind::Information, "The settings were saved.", 3); }},
        {"box_success", [] { return messageBox(MsgBox::Kind::Success, "Operation succeeded.", 3); }},
        {"box_warning",
         [] {
             return messageBox(MsgBox::Kind::Warning,
                               "Restoring the factory settings erases every setting of the device, "
                               "its network settings included. Do you want to go on?",
                               25);
         }},
        {"box_error", [] { return messageBox(MsgBox::Kind::Error, "The device did not answer.", 3); }},
        {"box_question",
         [] { return messageBox(MsgBox::Kind::Question, "Every button of the box is shown here.", 31); }},
        {"combo_boxes", comboBoxesPage},
        {"inputs", inputsPage},
        {"menu", menuPage},
        {"tool_buttons", toolButtonsPage, toolButtonLooks},
        {"image_frames", imageFramesPage},
        {"scroll_area", scrollAreaPage},
        {"calendar", calendarPage},
        {"button_controls", buttonControlsPage},
        {"wait_dialog", waitDialogPage},
        {"device_tree", deviceTreePage},
        {"row_delegate", rowDelegatePage},
        {"tour_guide", tourGuidePage},
        {"wait_icon", waitIconPage},
        {"address_editors", addressEditorsPage},
        {"dialog_manual_range", rangeDialogPage},
        {"side_panel", [] { return static_cast<QWidget*>(sidePanel()); }},
        {"side_panel_open", sidePanelOpenPage},
        {"side_panel_picture", sidePanelPicturePage},
        {"page_network", networkPage},
        {"page_upgrade", upgradePage},
        {"page_password", [] { return static_cast<QWidget*>(new DevicePwdConfigDlg); }},
        {"page_activate", activatePage},
        {"dialog_security_question", securityQuestionPage},
        {"page_setting", settingPage},
        {"page_restore", restorePage},
        {"page_image", imagePage},
        {"page_video", videoPage},
        {"page_datetime", datetimePage},
        {"page_osd", osdPage},
        {"page_zone", zonePage},
        {"filter_menu_name", nameFilterMenuPage},
        {"filter_menu_type", typeFilterMenuPage},
        {"filter_menu_ip", ipFilterMenuPage},
        {"filter_menu_mac", macFilterMenuPage},
        {"main_window", mainWindowPage},
        {"main_window_batch", batchWindowPage},
    };
}

// Gives a page time to lay itself out and paint. Work that an event posts for later is picked up
// in one of the next rounds, and the pauses, 25 ms in all, let short timers come due. It does not
// wait for longer ones: a page that depends on such a timer has to wait itself, as batchWindowPage
// does.
void settle()
{
    for (int i = 0; i < 5; ++i) {
        QApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(5);
    }
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: zyn_gallery <output folder>\n");
        return 2;
    }
    // Must come before QApplication, which picks its platform plugin while it is constructed. A
    // value set by the user is respected, so the pages can also be watched on a real screen.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QCursor::setPos(5000, 5000); // no widget is hovered by accident

    // Settings of a scratch folder: the pages never read or write the user's own, and the main
    // window's search stays on `lo`.
    QTemporaryDir scratch;
    {
        // The inner block closes the file at its end, so the text is on disk before the settings
        // are opened from that path. The folder itself belongs to main and lasts until all pages
        // are done.
        QFile ini(scratch.filePath("app.ini"));
        if (ini.open(QIODevice::WriteOnly))
            ini.write("[CONFIG]\nFirstTime=1\nSafeExit=true\n[Search]\nInterfaces=lo\n");
    }
    // Both calls name their file before any page is built, since a page may read its settings as
    // early as in its constructor. Only app.ini is written beforehand; user.ini has no file yet.
    IniFile::programIni(scratch.filePath("app.ini").toStdString());
    IniFile::userIni(scratch.filePath("user.ini").toStdString());

    QFile sheet(":/skin/qss/General.css");
    // A sheet that cannot be opened is skipped, and the pages are then drawn without it.
    if (sheet.open(QIODevice::ReadOnly))
        app.setStyleSheet(QString::fromUtf8(sheet.readAll()));
    app.setFont(QFont(QString::fromLatin1(ZynStyle::kFontFamily), ZynStyle::kFontPointSize));
    // The application takes ownership of the style. A sheet already set stays in force, as Qt puts
    // it on top of the new style.
    app.setStyle(new ZynStyle);

#ifdef ZYN_SOURCE_RESOURCES
    // With the macro defined, the texts and files come from the folder it names, in the default
    // language; otherwise load() uses its own defaults.
    Translator::instance().load(Translator::kDefaultLanguageId, QStringLiteral(ZYN_SOURCE_RESOURCES));
#else
    Translator::instance().load();
#endif

    const QString outDir = QString::fromLocal8Bit(argv[1]);
    // Creates missing parent folders as well, and also succeeds when the folder is already there.
    if (!QDir().mkpath(outDir)) {
        std::fprintf(stderr, "zyn_gallery: cannot create %s\n", argv[1]);
        return 1;
    }

    // A picture that cannot be written is counted and the run goes on, so one bad file does not
    // cost the others. The count decides the exit code at the end.
    int failures = 0;
    for (const Page& page : pages()) {
        QWidget* w = page.make();
        if (!w->testAttribute(Qt::WA_Resized)) // dialogs that size themselves keep their size
            w->adjustSize();
        w->show();
        settle();
        if (page.afterShow) {
            // The second settle lets the page repaint with the state that afterShow has just set;
            // without it the grab could still show the old look.
            page.afterShow(w);
            settle();
        }
        const QString path = QString("%1/%2.png").arg(outDir, page.name);
        // grab() draws this widget and its children only. A popup or dialog that is a window of
        // its own is not in the picture. The format follows from the .png ending of the path.
        if (!w->grab().save(path)) {
            std::fprintf(stderr, "zyn_gallery: cannot write %s\n", qPrintable(path));
            ++failures;
        } else {
            std::printf("%s\n", qPrintable(path));
        }
        // Deleted before the next page is made, so that only one page exists at a time and none
        // can cover another or take its hover.
        delete w;
        // A page may have moved the cursor, as toolButtonLooks does, so it is put far away again
        // for the next one.
        QCursor::setPos(5000, 5000);
    }
    const QString imagesPath = outDir + "/skin_images.png";
    // Needs no widget, but it draws text, which requires the QApplication to exist. A failure here
    // is counted like that of a page.
    if (skinImages().save(imagesPath))
        std::printf("%s\n", qPrintable(imagesPath));
    else
        ++failures;
    return failures == 0 ? 0 : 1;
}
