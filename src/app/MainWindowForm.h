#pragma once

class QDialog;
class QFrame;
class QHBoxLayout;
class QLabel;
class QPushButton;
class QStackedWidget;
class QTabWidget;
class QWidget;
class SideToolbar;
class ToolButton;
class VistaTreeWidget;

// The widgets of the main window's form, built in code with the object names that the window's
// slots (connected by name) and the style sheets rely on. Owned by the dialog (parent-child).
struct MainWindowForm
{
    QWidget* titlebar = nullptr;
    QLabel* icon = nullptr;
    QPushButton* btnHelp = nullptr;
    QPushButton* btnMin = nullptr;
    QPushButton* btnMax = nullptr;
    QPushButton* btnRestore = nullptr;
    QPushButton* btnClose = nullptr;

    QWidget* middle = nullptr;
    QWidget* boxDevices = nullptr;
    QWidget* boxTools1 = nullptr;
    QHBoxLayout* layoutNav = nullptr;
    QPushButton* switchSideToolbar = nullptr;
    QWidget* boxTree = nullptr;
    QStackedWidget* stackedWidget = nullptr;
    QWidget* page = nullptr;
    VistaTreeWidget* treeDevice = nullptr;
    QWidget* page_2 = nullptr;
    VistaTreeWidget* treeDevice_2 = nullptr;
    QWidget* boxTools2 = nullptr;
    ToolButton* btnRefresh = nullptr;
    QPushButton* btnSameModel = nullptr;
    QPushButton* btnClearDev = nullptr;
    QPushButton* btnManualAdd = nullptr;
    QLabel* labelChoose = nullptr;
    QLabel* labelChosen = nullptr;
    QLabel* labelSeparator = nullptr;
    QLabel* labelTotal = nullptr;
    QFrame* line2 = nullptr;
    QWidget* boxSideToolbar = nullptr;
    SideToolbar* sideToolbar = nullptr;

    QFrame* line1 = nullptr;
    QWidget* bottom = nullptr;
    QTabWidget* toolbar = nullptr;

    // Builds the widget tree inside `dialog` (which gets the vertical layout).
    void setupUi(QDialog* dialog);

private:
    void setupTitlebar(QDialog* dialog);
    void setupMiddle(QDialog* dialog);
    void setupDeviceBox();
    void setupBottom(QDialog* dialog);
};
