/*
 * Collects a start address, an end address, a port and a protocol choice, and hands them to the
 * caller only once the addresses pass. The constructor builds the widgets, fills in their texts
 * and then wires the signals; a change of the start address runs through slot_syncIp into the end
 * field. Confirming parses both fields and either reports the first failed check through refuse or
 * stores the four results and ends the run. The event, key and focus overrides make up for what a
 * real window would get from the toolkit when the dialog is only a child widget.
 */
#include "widgets/ManualAddDevFrm.h"

#include "common/Translator.h"
#include "widgets/IpAddrEdit.h"
#include "widgets/ModalPanel.h"
#include "widgets/MsgBox.h"
#include "widgets/WidgetHelpers.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPushButton>
#include <QSpacerItem>
#include <QVBoxLayout>

namespace {

using zyn::translated;

// A range end the search can use: four octets, not the broadcast-looking .255.
bool isUsableAddress(const QHostAddress& address)
{
    return !address.isNull() && (address.toIPv4Address() & 0xFFu) != 255u;
}

QHBoxLayout* rowLayout(QWidget* row, const char* name)
{
    auto* layout = new QHBoxLayout(row);
    layout->setObjectName(QLatin1String(name));
    layout->setSpacing(0);
    layout->setContentsMargins(0, 0, 0, 0);
    return layout;
}

} // namespace

ManualAddDevFrm::ManualAddDevFrm(QWidget* parent) : QDialog(parent, Qt::WindowFlags())
{
    // Must come first: it creates the widgets that all the calls below dereference.
    buildForm();
    // No window type: with a parent the dialog is a frameless panel inside the parent's window.
    setWindowFlags(Qt::FramelessWindowHint);
    setTexts();
    m_end->setReadOnly(true, 2);
    // Connected by hand because the button's object name is "btnCancel", so the slot's name would
    // not match it in a lookup by name.
    connect(m_btnConfirm, &QPushButton::clicked, this, &ManualAddDevFrm::on_btnSet_clicked,
            Qt::UniqueConnection);
    connect(m_btnClose, &QPushButton::clicked, this, &QDialog::reject, Qt::UniqueConnection);
    // Only the start field is watched, so what the user types into the end field stays until the
    // start changes again.
    connect(m_start, &IpAddrEdit::textchanged, this, &ManualAddDevFrm::slot_syncIp);
}

void ManualAddDevFrm::buildForm()
{
    if (objectName().isEmpty())
        setObjectName(QStringLiteral("ManualAddDevFrm"));
    setWindowTitle(QStringLiteral("Dialog"));
    resize(442, 268);
    auto* outer = new QVBoxLayout(this);
    outer->setObjectName(QStringLiteral("verticalLayout_2"));
    outer->setSpacing(0);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(buildTitleBand());

    auto* rows = new QVBoxLayout;
    rows->setObjectName(QStringLiteral("verticalLayout"));
    rows->setContentsMargins(40, 15, 40, 5);
    // Qt's focus chain follows the order of creation, so Tab visits start, end, port, HTTPS and
    // OK; building the rows in another order changes that.
    rows->addWidget(buildAddressRow("widget", "horizontalLayout_6", "labelStartIPAddress", "startIPAddress",
                                    &m_labelStart, &m_start));
    rows->addWidget(buildAddressRow("widget2", "horizontalLayout_7", "labelEndIPAddress", "endIPAddress",
                                    &m_labelEnd, &m_end));
    rows->addWidget(buildPortRow());
    outer->addLayout(rows);
    outer->addWidget(buildButtonRow());
}

QWidget* ManualAddDevFrm::buildTitleBand()
{
    auto* band = new QWidget(this);
    band->setObjectName(QStringLiteral("widgetTop"));
    band->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    band->setMinimumHeight(45);
    auto* layout = new QHBoxLayout(band);
    layout->setObjectName(QStringLiteral("horizontalLayout"));
    layout->setContentsMargins(0, 0, 0, 0);
    m_title = new QLabel(band);
    m_title->setObjectName(QStringLiteral("labeltitle"));
    m_title->setAlignment(Qt::AlignCenter);
    layout->addWidget(m_title);
    m_btnClose = new QPushButton(band);
    m_btnClose->setObjectName(QStringLiteral("btnClose"));
    m_btnClose->setMaximumWidth(30);
    // Return presses OK, never the close button (Escape closes).
    m_btnClose->setFocusPolicy(Qt::NoFocus);
    m_btnClose->setAutoDefault(false);
    layout->addWidget(m_btnClose);
    return band;
}

// The new label and edit are returned through `label` and `edit`, which lets one method fill both
// the start and the end members; neither pointer may be null.
QWidget* ManualAddDevFrm::buildAddressRow(const char* rowName, const char* layoutName, const char* labelName,
                                          const char* editName, QLabel** label, IpAddrEdit** edit)
{
    auto* row = new QWidget(this);
    row->setObjectName(QLatin1String(rowName));
    QHBoxLayout* layout = rowLayout(row, layoutName);
    *label = new QLabel(row);
    (*label)->setObjectName(QLatin1String(labelName));
    (*label)->setFixedWidth(80);
    *edit = new IpAddrEdit(row);
    (*edit)->setObjectName(QLatin1String(editName));
    (*edit)->setFixedSize(260, 30);
    (*edit)->setContextMenuPolicy(Qt::NoContextMenu);
    layout->addWidget(*label, 1);
    layout->addWidget(*edit, 2);
    return row;
}

QWidget* ManualAddDevFrm::buildPortRow()
{
    auto* row = new QWidget(this);
    row->setObjectName(QStringLiteral("widget3"));
    QHBoxLayout* layout = rowLayout(row, "horizontalLayout_2");
    m_labPort = new QLabel(row);
    m_labPort->setObjectName(QStringLiteral("labPort"));
    m_labPort->setFixedWidth(80);
    m_txtPort = new QLineEdit(QStringLiteral("80"), row);
    m_txtPort->setObjectName(QStringLiteral("txtPort"));
    m_txtPort->setFixedSize(160, 30);
    m_txtPort->setContextMenuPolicy(Qt::NoContextMenu);
    m_rbHttps = new QCheckBox(QStringLiteral("HTTPS"), row);
    m_rbHttps->setObjectName(QStringLiteral("rbHTTPS"));
    layout->addWidget(m_labPort, 1);
    layout->addWidget(m_txtPort, 1);
    layout->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    layout->addWidget(m_rbHttps);
    return row;
}

QWidget* ManualAddDevFrm::buildButtonRow()
{
    auto* row = new QWidget(this);
    row->setObjectName(QStringLiteral("widBottom"));
    auto* layout = new QHBoxLayout(row);
    layout->setObjectName(QStringLiteral("horizontalLayout_8"));
    layout->setContentsMargins(0, 0, 0, 20);
    layout->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    m_btnConfirm = new QPushButton(row);
    m_btnConfirm->setObjectName(QStringLiteral("btnCancel")); // confirms, whatever its name says
    m_btnConfirm->setMinimumWidth(80);
    // Return presses it wherever the focus is (keyPressEvent). No default button: as a panel the
    // dialog shares the default of the window it lies in, whose own buttons take it as they take
    // the focus.
    m_btnConfirm->setAutoDefault(false);
    layout->addWidget(m_btnConfirm);
    layout->addItem(new QSpacerItem(40, 20, QSizePolicy::Fixed, QSizePolicy::Minimum));
    return row;
}

// Needs the widgets of buildForm. It also replaces the title's object name "labeltitle", so a
// lookup by that name finds nothing once the constructor is done.
void ManualAddDevFrm::setTexts()
{
    m_title->setObjectName(QStringLiteral("title")); // the style sheet's dialog-title selector
    m_title->setAlignment(Qt::AlignCenter);
    m_title->setText(translated("IDCS_DEVICE_MANUAL_SEARCH"));
    m_labelStart->setText(translated("IDCS_IP_START"));
    m_labelEnd->setText(translated("IDCS_IP_END"));
    m_labPort->setText(translated("IDCS_HTTP_PORT"));
    m_btnClose->setObjectName(QStringLiteral("btnClose"));
    m_btnConfirm->setText(translated("IDCS_OK"));
}

int ManualAddDevFrm::exec()
{
    // Nothing after the run touches the dialog: it may have been deleted while it ran.
    const zyn::ModalPanelGuard guard(this);
    return QDialog::exec();
}

void ManualAddDevFrm::slot_syncIp(const QString& text)
{
    QStringList pieces = text.split(QLatin1Char('.'), Qt::KeepEmptyParts);
    while (pieces.size() < 4)
        pieces << QString();
    pieces[2] = QStringLiteral("0");
    pieces[3] = QStringLiteral("0");
    m_end->setText(pieces.join(QLatin1Char('.')));
}

void ManualAddDevFrm::refuse(const char* key, QWidget* focus)
{
    // Blocks until the box is closed, so the focus moves only afterwards. The dialog stays open
    // because nothing here ends its run.
    showErrorBox(translated(key), nullptr);
    if (focus)
        focus->setFocus();
}

void ManualAddDevFrm::on_btnSet_clicked()
{
    const QHostAddress start = zyn::ipv4FromDecimalText(m_start->text());
    const QHostAddress end = zyn::ipv4FromDecimalText(m_end->text());
    if (!isUsableAddress(start))
        return refuse("IDCS_ERROR_IP_INVALID", m_start);
    if (!isUsableAddress(end))
        return refuse("IDCS_ERROR_IP_INVALID", m_end);
    // Null addresses were refused above, so this catches a typed 0.0.0.0.
    if (start.toIPv4Address() == 0 || end.toIPv4Address() == 0)
        return refuse("IDCS_INCOMPLETE_INFO", nullptr);
    if (end.toIPv4Address() < start.toIPv4Address())
        return refuse("IDCS_IP_RANGE_ERROR", nullptr);
    // The results are stored after the last check, so a refused attempt leaves the getters as they
    // were.
    m_startIp = start;
    m_endIp = end;
    m_port = m_txtPort->text().toInt(nullptr, 10); // 0 when it is no number
    m_https = m_rbHttps->isChecked();
    accept();
}

void ManualAddDevFrm::mousePressEvent(QMouseEvent* event)
{
    m_pressWindowPos = pos();
    m_pressGlobalPos = event->globalPosition().toPoint();
    // As a panel, pos() is in the parent's coordinates while the cursor is in screen coordinates.
    // The offset absorbs the difference, because move() uses the same coordinates as pos(). A
    // panel at (100, 50) pressed at (500, 300) gives (400, 250); with the cursor at (510, 305) it
    // moves to (110, 55).
    m_dragOffset = m_pressGlobalPos - m_pressWindowPos;
}

void ManualAddDevFrm::mouseMoveEvent(QMouseEvent* event)
{
    if (event->buttons() != Qt::NoButton)
        move(event->globalPosition().toPoint() - m_dragOffset);
}

void ManualAddDevFrm::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    activateWindow();
    // As a panel inside another window, the keyboard focus is not given to it by activation.
    if (!isWindow())
        zyn::focusIntoPanel(this, m_start);
}

bool ManualAddDevFrm::event(QEvent* event)
{
    // Return and Enter are the dialog's: a shortcut of the window behind stands back.
    if (event->type() == QEvent::ShortcutOverride && zyn::isPlainEnter(static_cast<QKeyEvent*>(event))) {
        // An accepted override makes Qt deliver the key as an ordinary key press instead of
        // triggering the shortcut, and that press can then reach keyPressEvent.
        event->accept();
        return true;
    }
    return QDialog::event(event);
}

void ManualAddDevFrm::keyPressEvent(QKeyEvent* event)
{
    if (zyn::isPlainEnter(event)) {
        // With the button disabled the key is still consumed: passed on, it could press another
        // button through QDialog or travel to the parent. Other keys go to QDialog, where Escape
        // rejects.
        if (m_btnConfirm->isEnabled())
            m_btnConfirm->click();
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

// A dialog that is its own window has a focus chain of only its own widgets, so the standard
// traversal is enough there.
bool ManualAddDevFrm::focusNextPrevChild(bool next)
{
    // Tab stays inside the panel; the rest of the window takes no keys while it runs.
    if (isWindow())
        return QDialog::focusNextPrevChild(next);
    return zyn::focusNextInPanel(this, next);
}
