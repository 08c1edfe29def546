/*
 * Builds the main window's widgets and layouts and leaves pointers to them in the struct for the
 * window to use. setupUi() is the entry: it makes the title bar, the middle and the bottom as
 * children of the dialog, then stacks them in one vertical layout. The parts are filled through
 * horizontal rows without margins, and the device box stacks its tool bars around the two tree
 * pages. The bars have fixed heights and the side panel a fixed width, so extra room goes to the
 * trees. No texts are set and no signals connected here.
 */
#include "app/MainWindowForm.h"

#include "widgets/SideToolbar.h"
#include "widgets/ToolButton.h"
#include "widgets/VistaTreeWidget.h"
#include "widgets/WidgetHelpers.h"

#include <QDialog>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStackedWidget>
#include <QTabWidget>
#include <QVBoxLayout>

namespace {

using zyn::named;

QPushButton* frameButton(QWidget* parent, const char* name)
{
    auto* button = named(new QPushButton(parent), name);
    button->setFixedSize(34, 40);
    return button;
}

QFrame* line(QWidget* parent, const char* name, QFrame::Shape shape)
{
    auto* frame = named(new QFrame(parent), name);
    frame->setFrameShape(shape);
    frame->setFrameShadow(QFrame::Sunken);
    return frame;
}

// Installs the layout on `box`, so `box` must not have one yet: Qt refuses a second layout on the
// same widget. Zero margins and spacing let the fixed sizes add up exactly.
QHBoxLayout* row(QWidget* box)
{
    auto* layout = new QHBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    return layout;
}

} // namespace

void MainWindowForm::setupUi(QDialog* dialog)
{
    // A name the caller has already given is kept.
    if (dialog->objectName().isEmpty())
        dialog->setObjectName(QStringLiteral("MainWindow"));
    auto* layout = new QVBoxLayout(dialog);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    setupTitlebar(dialog);
    setupMiddle(dialog);
    line1 = line(dialog, "line1", QFrame::HLine);
    setupBottom(dialog);
    layout->addWidget(titlebar);
    // Only the middle stretches: in a dialog 700 high, the title bar takes 50 and the bottom 260,
    // which leaves 390 for the middle and the line.
    layout->addWidget(middle, 1);
    layout->addWidget(line1);
    layout->addWidget(bottom);
}

void MainWindowForm::setupTitlebar(QDialog* dialog)
{
    titlebar = named(new QWidget(dialog), "titlebar");
    titlebar->setFixedHeight(50);
    auto* layout = row(titlebar);
    icon = named(new QLabel(titlebar), "icon");
    icon->setFixedSize(230, 50);
    btnHelp = frameButton(titlebar, "btnHelp");
    btnMin = frameButton(titlebar, "btnMin");
    btnMax = frameButton(titlebar, "btnMax");
    btnRestore = frameButton(titlebar, "btnRestore");
    btnClose = frameButton(titlebar, "btnClose");
    layout->addWidget(icon);
    layout->addStretch(1);
    // Maximise and restore both get a place, but a hidden widget takes up none in a layout, so
    // showFrameButtons() can swap them without leaving a gap.
    for (QPushButton* button : {btnHelp, btnMin, btnMax, btnRestore, btnClose})
        layout->addWidget(button);
}

void MainWindowForm::setupMiddle(QDialog* dialog)
{
    middle = named(new QWidget(dialog), "middle");
    auto* layout = row(middle);
    boxDevices = named(new QWidget(middle), "boxDevices");
    // Needs boxDevices to exist, as it becomes the parent of the boxes made there.
    setupDeviceBox();
    line2 = line(middle, "line2", QFrame::VLine);
    boxSideToolbar = named(new QWidget(middle), "boxSideToolbar");
    boxSideToolbar->setFixedWidth(350);
    auto* sideLayout = row(boxSideToolbar);
    sideToolbar = named(new SideToolbar(boxSideToolbar), "sideToolbar");
    sideLayout->addWidget(sideToolbar);
    layout->addWidget(boxDevices, 1);
    layout->addWidget(line2);
    layout->addWidget(boxSideToolbar);
}

void MainWindowForm::setupDeviceBox()
{
    auto* layout = new QVBoxLayout(boxDevices);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    boxTools1 = named(new QWidget(boxDevices), "boxTools1");
    boxTools1->setFixedHeight(40);
    auto* tools1 = row(boxTools1);
    // Created without a parent; tools1 takes it over in addLayout() below. It stays empty here.
    layoutNav = new QHBoxLayout();
    layoutNav->setObjectName(QStringLiteral("layoutNav"));
    switchSideToolbar = named(new QPushButton(boxTools1), "switchSideToolbar");
    switchSideToolbar->setFixedSize(22, 22);
    switchSideToolbar->setCheckable(true);
    tools1->addLayout(layoutNav);
    tools1->addStretch(1);
    tools1->addWidget(switchSideToolbar);

    boxTree = named(new QWidget(boxDevices), "boxTree");
    auto* treeLayout = row(boxTree);
    stackedWidget = named(new QStackedWidget(boxTree), "stackedWidget");
    page = named(new QWidget(stackedWidget), "page");
    treeDevice = named(new VistaTreeWidget(page), "treeDevice");
    row(page)->addWidget(treeDevice);
    page_2 = named(new QWidget(stackedWidget), "page_2");
    treeDevice_2 = named(new VistaTreeWidget(page_2), "treeDevice_2");
    row(page_2)->addWidget(treeDevice_2);
    // The order fixes the indexes: page is 0 and, being the first added, the one shown at first;
    // page_2 is 1.
    stackedWidget->addWidget(page);
    stackedWidget->addWidget(page_2);
    treeLayout->addWidget(stackedWidget);

    boxTools2 = named(new QWidget(boxDevices), "boxTools2");
    boxTools2->setFixedHeight(40);
    auto* tools2 = row(boxTools2);
    btnRefresh = named(new ToolButton(boxTools2), "btnRefresh");
    btnRefresh->setFixedHeight(30);
    btnRefresh->setMinimumWidth(50);
    btnSameModel = named(new QPushButton(boxTools2), "btnSameModel");
    btnClearDev = named(new QPushButton(boxTools2), "btnClearDev");
    btnManualAdd = named(new QPushButton(boxTools2), "btnManualAdd");
    for (QPushButton* button : {btnSameModel, btnClearDev, btnManualAdd})
        button->setFixedHeight(30);
    labelChoose = named(new QLabel(boxTools2), "labelChoose");
    labelChosen = named(new QLabel(boxTools2), "labelChosen");
    labelSeparator = named(new QLabel(boxTools2), "labelSeparator");
    labelTotal = named(new QLabel(boxTools2), "labelTotal");
    // The list type is spelled out because a braced list of ToolButton and QPushButton pointers
    // has no single type to deduce.
    for (QWidget* w : std::initializer_list<QWidget*>{btnRefresh, btnSameModel, btnClearDev, btnManualAdd})
        tools2->addWidget(w);
    tools2->addStretch(1);
    for (QLabel* label : {labelChoose, labelChosen, labelSeparator, labelTotal})
        tools2->addWidget(label);

    layout->addWidget(boxTools1);
    // With 40 for each tool bar, a box 390 high leaves 310 for the trees.
    layout->addWidget(boxTree, 1);
    layout->addWidget(boxTools2);
}

void MainWindowForm::setupBottom(QDialog* dialog)
{
    bottom = named(new QWidget(dialog), "bottom");
    bottom->setFixedHeight(260);
    toolbar = named(new QTabWidget(bottom), "toolbar");
    // The tab widget fills the whole bottom area; it gets no tabs here.
    row(bottom)->addWidget(toolbar);
}
