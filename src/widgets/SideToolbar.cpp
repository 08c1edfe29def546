/*
 * Builds a scrollable side panel with a video preview, a MAC address row and three sections that
 * open and close: factory recovery, network adapter choice, and device user and password. The
 * constructor creates the widgets first, since the later steps use them, then connects the slots,
 * sets the texts and puts the panel into its starting state. User actions leave the panel as
 * signals, while the setters fill the fields from outside. m_editMode decides whether the modify
 * button opens the login fields for editing or submits them.
 */
#include "widgets/SideToolbar.h"

#include "common/Translator.h"
#include "widgets/ButtonControl.h"
#include "widgets/MacAddrEdit.h"
#include "widgets/Skin.h"
#include "widgets/VideoView.h"
#include "widgets/WidgetHelpers.h"
#include "widgets/ZynCheckBox.h"
#include "widgets/ZynComboBox.h"
#include "widgets/ZynLabel.h"
#include "widgets/ZynLineEdit.h"

#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSpacerItem>
#include <QStandardItemModel>
#include <QVBoxLayout>

#include <vector>

namespace {

constexpr int kPasswordMaxLength = 16;
constexpr int kPreviewBoxHeight = 220;
constexpr int kPreviewMargin = 2;
constexpr int kVisibleSlack = 28; // how far past half of the preview the panel may scroll

using zyn::translated;

using zyn::named;

QHBoxLayout* rowLayout(QWidget* row, int spacing, const QMargins& margins)
{
    auto* layout = new QHBoxLayout(row);
    layout->setSpacing(spacing);
    layout->setContentsMargins(margins);
    return layout;
}

// Made without a parent: the caller has to install it on a widget or add it to another layout,
// which then owns it.
QVBoxLayout* sectionLayout(int spacing, const QMargins& margins)
{
    auto* layout = new QVBoxLayout;
    layout->setSpacing(spacing);
    layout->setContentsMargins(margins);
    return layout;
}

ButtonControl* sectionSwitch(QWidget* parent, const char* name)
{
    auto* button = named(new ButtonControl(parent), name);
    // A checkable button passes its new state with clicked, and the section slots use that state
    // directly as the visibility of the section's body.
    button->setCheckable(true);
    return button;
}

// The object names of a section switch that sits in a box of its own, and of its box.
struct BoxedSwitch
{
    const char* box;
    const char* button;
};

constexpr BoxedSwitch kSearchSwitch = {"widSwitchSearchConfig", "btnSwitchSearchConfig"};
constexpr BoxedSwitch kPasswordSwitch = {"widSwitchDevPwdConfig", "btnSwitchDevPwdConfig"};

// Adds the boxed switch to the section and gives its button.
ButtonControl* addBoxedSwitch(QVBoxLayout* section, QWidget* parent, const BoxedSwitch& names)
{
    auto* box = named(new QWidget(parent), names.box);
    auto* boxLayout = sectionLayout(0, QMargins(0, 0, 0, 0));
    box->setLayout(boxLayout);
    ButtonControl* button = sectionSwitch(box, names.button);
    boxLayout->addWidget(button);
    section->addWidget(box);
    return button;
}

} // namespace

SideToolbar::SideToolbar(QWidget* parent) : QWidget(parent)
{
    // Has to come first: the steps below use the member pointers it fills, without null checks.
    buildForm();
    connectSlots();
    setTexts();
    m_widSwitchRestore->hide();
    // The body follows the button's state, so button and body agree from the start.
    m_widSearchConfig->setVisible(m_btnSwitchSearchConfig->isChecked());
    m_widDevPwdConfig->setVisible(m_btnSwitchDevPwdConfig->isChecked());
    // Runs after connectSlots, so the selection change it causes already goes through
    // on_cbNIC_currentIndexChanged.
    fillNicCombo();
    m_editPwd->setMaxLength(kPasswordMaxLength);
    m_editPwd->setEchoMode(QLineEdit::Password);
    m_cbSavePassword->setChecked(true);
    // Also gives the modify button its first text, which setTexts leaves out because it depends on
    // the mode.
    setEditMode(false);
    Skin::applyToWidget(this, QStringLiteral("SideToolbar"));
    // Lets eventFilter see the bar appear and vanish, which changes the width left for the
    // contents.
    m_scrollArea->verticalScrollBar()->installEventFilter(this);
}

void SideToolbar::buildForm()
{
    setObjectName(QStringLiteral("SideToolbar"));
    resize(478, 713);
    auto* outer = new QVBoxLayout(this);
    outer->setSpacing(6);
    outer->setContentsMargins(0, 0, 0, 0);
    m_scrollArea = named(new QScrollArea(this), "scrollArea");
    m_scrollArea->setFrameShape(QFrame::NoFrame);
    m_scrollArea->setLineWidth(0);
    m_scrollArea->setWidgetResizable(true);
    // Its fields and buttons take the focus (and scroll into view when they do): the area itself,
    // which shows nothing of its own, is no stop of the focus chain.
    m_scrollArea->setFocusPolicy(Qt::NoFocus);
    // Has no parent yet; setWidget below hands it to the scroll area, which then owns it.
    m_contents = named(new QWidget, "scrollAreaWidgetContents");
    m_contents->setGeometry(0, 0, 478, 713);
    m_contents->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);

    // The order of the additions is the order on screen from top to bottom.
    auto* column = new QVBoxLayout(m_contents);
    column->setSpacing(6);
    column->addWidget(buildPreview(m_contents));
    m_line1 = named(new QFrame(m_contents), "line1");
    m_line1->setFrameShape(QFrame::NoFrame);
    m_line1->setFrameShadow(QFrame::Plain);
    column->addWidget(m_line1);
    column->addWidget(buildMacRow(m_contents));
    column->addLayout(buildRestoreSection(m_contents));
    column->addLayout(buildSearchSection(m_contents));
    column->addLayout(buildPasswordSection(m_contents));
    // Takes up the height left over, so the sections stay together at the top while they are
    // closed.
    column->addItem(new QSpacerItem(20, 40, QSizePolicy::Minimum, QSizePolicy::Expanding));
    m_scrollArea->setWidget(m_contents);
    outer->addWidget(m_scrollArea);
}

QWidget* SideToolbar::buildPreview(QWidget* parent)
{
    m_previewBox = named(new QWidget(parent), "widget");
    // The same value as minimum and maximum fixes the height, while the width stays free to follow
    // the panel. With the margin of 2 on each side, 216 of the 220 pixels are left for the video.
    m_previewBox->setMinimumSize(0, kPreviewBoxHeight);
    m_previewBox->setMaximumSize(QWIDGETSIZE_MAX, kPreviewBoxHeight);
    m_previewBox->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    auto* layout = new QVBoxLayout(m_previewBox);
    layout->setContentsMargins(kPreviewMargin, kPreviewMargin, kPreviewMargin, kPreviewMargin);
    m_video = named(new VideoView(m_previewBox), "video");
    layout->addWidget(m_video);
    return m_previewBox;
}

QWidget* SideToolbar::buildMacRow(QWidget* parent)
{
    auto* row = named(new QWidget(parent), "widget_2");
    QHBoxLayout* layout = rowLayout(row, 6, QMargins(0, 0, 0, 0));
    m_labelMAC = named(new QLabel(row), "labelMAC");
    m_currentMAC = named(new MacAddrEdit(row), "currentMAC");
    m_currentMAC->setFrameShape(QFrame::StyledPanel);
    m_currentMAC->setFrameShadow(QFrame::Raised);
    layout->addWidget(m_labelMAC);
    layout->addWidget(m_currentMAC);
    return row;
}

QVBoxLayout* SideToolbar::buildRestoreSection(QWidget* parent)
{
    QVBoxLayout* section = sectionLayout(0, QMargins(0, 0, 0, 0));
    m_btnSwitchRestore = sectionSwitch(parent, "btnSwitchRestore");
    section->addWidget(m_btnSwitchRestore);
    // Only this body is shown and hidden. The switch button is its sibling, not its child, so it
    // stays on screen to open the section again.
    m_widSwitchRestore = named(new QWidget(parent), "widSwitchRestore");
    // Keeps the open body at its natural height; spare height goes to the spacer at the end of the
    // column.
    m_widSwitchRestore->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    auto* body = new QVBoxLayout(m_widSwitchRestore);
    body->setSpacing(6);
    body->setContentsMargins(5, 10, 5, 10);

    auto* restore = named(new QWidget(m_widSwitchRestore), "widRestore");
    QHBoxLayout* restoreRow = rowLayout(restore, 2, QMargins(0, 0, 0, 0));
    m_factoryRecoveryMAC = named(new MacAddrEdit(restore), "factoryRecoveryMAC");
    m_btnFactoryRecovery = named(new QPushButton(restore), "btnFactoryRecovery");
    m_btnFactoryRecovery->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    restoreRow->addWidget(m_factoryRecoveryMAC);
    restoreRow->addWidget(m_btnFactoryRecovery);
    body->addWidget(restore);

    auto* tip = named(new QWidget(m_widSwitchRestore), "widRestoreTip");
    QHBoxLayout* tipRow = rowLayout(tip, 8, QMargins(0, 0, 0, 0));
    m_tipIcon = named(new ZynLabel(tip), "tipIcon");
    m_tipIcon->setFixedSize(30, 30);
    m_factoryRecoveryTip = named(new ZynLabel(tip), "factoryRecoveryTip");
    m_factoryRecoveryTip->setWordWrap(true);
    // Aligned to the top, so the icon stays beside the first line when the tip wraps over several.
    tipRow->addWidget(m_tipIcon, 0, Qt::AlignTop | Qt::AlignHCenter);
    tipRow->addWidget(m_factoryRecoveryTip);
    body->addWidget(tip);
    section->addWidget(m_widSwitchRestore);
    return section;
}

QVBoxLayout* SideToolbar::buildSearchSection(QWidget* parent)
{
    QVBoxLayout* section = sectionLayout(0, QMargins(0, 0, 0, 0));
    m_btnSwitchSearchConfig = addBoxedSwitch(section, parent, kSearchSwitch);

    m_widSearchConfig = named(new QWidget(parent), "widSearchConfig");
    QHBoxLayout* row = rowLayout(m_widSearchConfig, 6, QMargins(20, 20, 20, 20));
    m_labelNIC = named(new ZynLabel(m_widSearchConfig), "labelNIC");
    m_cbNIC = named(new ZynComboBox(m_widSearchConfig), "cbNIC");
    m_cbNIC->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    m_cbNIC->setInputMethodHints(Qt::ImhNone);
    row->addWidget(m_labelNIC);
    row->addWidget(m_cbNIC);
    section->addWidget(m_widSearchConfig);
    return section;
}

QVBoxLayout* SideToolbar::buildPasswordSection(QWidget* parent)
{
    QVBoxLayout* section = sectionLayout(0, QMargins(0, 0, 0, 0));
    // The switch goes into a box of its own, outside the fields' widget, so hiding the fields
    // leaves it in place.
    m_btnSwitchDevPwdConfig = addBoxedSwitch(section, parent, kPasswordSwitch);
    section->addWidget(buildPasswordFields(parent));
    return section;
}

QWidget* SideToolbar::buildPasswordFields(QWidget* parent)
{
    m_widDevPwdConfig = named(new QWidget(parent), "widDevPwdConfig");
    auto* grid = new QGridLayout(m_widDevPwdConfig);
    grid->setSpacing(6);
    grid->setContentsMargins(20, 20, 20, 10);
    m_labUser = named(new ZynLabel(m_widDevPwdConfig), "labUser");
    m_editUser = named(new ZynLineEdit(m_widDevPwdConfig), "editUser");
    m_labPwd = named(new ZynLabel(m_widDevPwdConfig), "labPwd");
    m_editPwd = named(new ZynLineEdit(m_widDevPwdConfig), "editPwd");
    m_cbSavePassword = named(new ZynCheckBox(m_widDevPwdConfig), "cbSavePassword");
    grid->addWidget(m_labUser, 0, 0);
    grid->addWidget(m_editUser, 0, 1);
    grid->addWidget(m_labPwd, 1, 0);
    grid->addWidget(m_editPwd, 1, 1);
    grid->addWidget(m_cbSavePassword, 2, 1);

    auto* modifyRow = named(new QWidget(m_widDevPwdConfig), "widModifyPwd");
    QHBoxLayout* row = rowLayout(modifyRow, 6, QMargins(0, 4, 0, 0));
    // Gets no text here or in setTexts: setEditMode sets it, as it changes with the mode.
    m_btnModifyPwd = named(new QPushButton(modifyRow), "btnModifyPwd");
    m_btnModifyPwd->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // With the fixed size policy the button keeps the width of its text, but never less than 150
    // pixels, so a short text does not shrink it.
    m_btnModifyPwd->setMinimumWidth(150);
    row->addWidget(m_btnModifyPwd);
    // Spans both grid columns, so the button is not confined to the column of the edits.
    grid->addWidget(modifyRow, 3, 0, 1, 2);
    return m_widDevPwdConfig;
}

void SideToolbar::connectSlots()
{
    connect(m_btnFactoryRecovery, &QPushButton::clicked, this, &SideToolbar::on_btnFactoryRecovery_clicked);
    connect(m_cbNIC, &QComboBox::currentIndexChanged, this, &SideToolbar::on_cbNIC_currentIndexChanged);
    connect(m_btnSwitchRestore, &QPushButton::clicked, this, &SideToolbar::on_btnSwitchRestore_clicked);
    connect(m_btnSwitchSearchConfig, &QPushButton::clicked, this,
            &SideToolbar::on_btnSwitchSearchConfig_clicked);
    connect(m_btnSwitchDevPwdConfig, &QPushButton::clicked, this,
            &SideToolbar::on_btnSwitchDevPwdConfig_clicked);
    connect(m_btnModifyPwd, &QPushButton::clicked, this, &SideToolbar::on_btnModifyPwd_clicked);
    // clicked comes only from a user's action and not from setChecked, unlike toggled. That lets
    // setSavePassword and the constructor set the box without emitting sig_savePassword.
    connect(m_cbSavePassword, &QCheckBox::clicked, this, &SideToolbar::on_cbSavePassword_clicked);
}

void SideToolbar::setTexts()
{
    m_labelMAC->setText(translated("IDCS_DEVICE_MAC"));
    m_btnSwitchRestore->setText(translated("IDCS_DEVICE_RESTORE_OPTIONS"));
    m_btnFactoryRecovery->setText(translated("IDCS_DEVICE_RESTORE"));
    m_factoryRecoveryTip->setText(translated("IDCS_RESTORE_DEVICE_PASSWORD_INFO"));
    m_labelNIC->setText(translated("IDCS_NETWORK_ADAPTER"));
    m_btnSwitchSearchConfig->setText(translated("IDCS_SEARCH_OPTIONS"));
    m_btnSwitchDevPwdConfig->setText(translated("IDCS_PWD_OPTIONS"));
    m_labUser->setText(translated("IDCS_DEVICE_USER"));
    m_labPwd->setText(translated("IDCS_DEVICE_PWD"));
    m_cbSavePassword->setText(translated("IDS_SAVE_PASSWORD"));
}

void SideToolbar::fillNicCombo(const AdapterEnumerator& enumerate)
{
    // The adapters are collected first, and the combo is touched only once the enumeration has
    // ended. An empty enumerator, or one that returns false, leaves just the "all adapters" entry.
    std::vector<zyn::AdapterInfo> adapters;
    const bool listed = enumerate && enumerate([&adapters](const zyn::AdapterInfo& adapter) {
                            adapters.push_back(adapter);
                            return true; // always the next one
                        });
    if (!listed)
        adapters.clear(); // a list that broke off is no list

    m_cbNIC->clear();
    auto* model = new QStandardItemModel(m_cbNIC);
    auto* all = new QStandardItem(translated("IDCS_ALL_NETWORK_ADAPTER"));
    // The empty name stands for all adapters; on_cbNIC_currentIndexChanged passes it on unchanged.
    all->setData(QString(), Qt::UserRole);
    model->appendRow(all);
    for (const zyn::AdapterInfo& adapter : adapters) {
        const QString description = QString::fromStdString(adapter.description);
        auto* item = new QStandardItem(description);
        item->setToolTip(description);
        // The user sees the description, but the signal carries this name. Both this role and the
        // one read in on_cbNIC_currentIndexChanged have to stay the same. Two adapters give three
        // rows: "all" at 0, then the adapters at 1 and 2.
        item->setData(QString::fromStdString(adapter.adapterName), Qt::UserRole);
        model->appendRow(item);
    }
    // A new model makes the combo select its first row, so a refill drops the earlier choice, goes
    // back to "all adapters" and reports that through sig_switchNetworkAdapter.
    m_cbNIC->setModel(model); // the box deletes the model it made or was given before
}

void SideToolbar::setNicComboEnabled(bool enabled)
{
    m_cbNIC->setEnabled(enabled);
}

void SideToolbar::setFactoryRecoveryEnabled(bool enabled)
{
    m_btnFactoryRecovery->setEnabled(enabled);
}

bool SideToolbar::setCurrentMac(const QString& mac)
{
    return m_currentMAC->setText(mac);
}

QString SideToolbar::factoryRecoveryMac() const
{
    return m_factoryRecoveryMAC->text();
}

bool SideToolbar::setFactoryRecoveryMac(const QString& mac)
{
    return m_factoryRecoveryMAC->setText(mac);
}

void SideToolbar::setUser(const QString& user)
{
    m_editUser->setText(user);
}

void SideToolbar::setPassword(const QString& password)
{
    // Fills the field only; sig_modifyUserPwd is emitted solely from the modify button's click.
    m_editPwd->setText(password);
}

void SideToolbar::setSavePassword(bool save)
{
    m_cbSavePassword->setChecked(save); // toggled, not clicked: nothing is emitted
}

bool SideToolbar::isVideoVisible() const
{
    // For a video 216 pixels high the limit is 108 - 28 = 80: scroll positions 0 to 79 count as
    // visible, 80 and above do not.
    const int limit = m_video->height() / 2 - kVisibleSlack;
    return m_scrollArea->verticalScrollBar()->value() < limit;
}

void SideToolbar::scrollToBottom()
{
    QScrollBar* bar = m_scrollArea->verticalScrollBar();
    // Uses the range as it is at the call; height that a pending layout will add later is not
    // included.
    bar->setValue(bar->maximum());
}

void SideToolbar::setEditMode(bool editing)
{
    // Sets the fields, the button text and the flag together and emits nothing, so calling it with
    // the present mode changes nothing.
    m_editUser->setReadOnly(!editing);
    m_editPwd->setReadOnly(!editing);
    m_btnModifyPwd->setText(translated(editing ? "IDCS_OK" : "IDCS_MODIFY_DEVICE_USERPWD"));
    m_editMode = editing;
}

void SideToolbar::on_btnFactoryRecovery_clicked()
{
    emit sig_factoryRecovery();
}

void SideToolbar::on_cbNIC_currentIndexChanged(int index)
{
    // The index is -1 when nothing is selected, as while fillNicCombo empties the box; this gives
    // the same empty name as the "all adapters" entry.
    const QString name = index < 0 ? QString() : m_cbNIC->itemData(index, Qt::UserRole).toString();
    emit sig_switchNetworkAdapter(name);
}

void SideToolbar::on_btnSwitchRestore_clicked(bool checked)
{
    m_widSwitchRestore->setVisible(checked);
}

void SideToolbar::on_btnSwitchSearchConfig_clicked(bool checked)
{
    m_widSearchConfig->setVisible(checked);
}

void SideToolbar::on_btnSwitchDevPwdConfig_clicked(bool checked)
{
    m_widDevPwdConfig->setVisible(checked);
}

void SideToolbar::on_btnModifyPwd_clicked()
{
    // The mode is flipped first and then tested. The first click goes from false to true and only
    // opens the fields; the second goes back to false and emits both texts. Leaving the edit mode
    // this way emits even when nothing was changed.
    setEditMode(!m_editMode);
    if (!m_editMode)
        emit sig_modifyUserPwd(m_editUser->text(), m_editPwd->text());
}

void SideToolbar::on_cbSavePassword_clicked(bool checked)
{
    emit sig_savePassword(checked);
}

bool SideToolbar::eventFilter(QObject* watched, QEvent* event)
{
    QScrollBar* bar = m_scrollArea->verticalScrollBar();
    if (watched == bar && (event->type() == QEvent::Show || event->type() == QEvent::Hide)) {
        // The contents get a fixed width that leaves room for the bar plus 2 pixels. In a panel
        // 478 wide with a bar of 12, they get 464 while the bar shows and 476 when it hides.
        const int taken = event->type() == QEvent::Show ? bar->width() + 2 : 2;
        m_contents->setFixedWidth(width() - taken);
    }
    // The event is only observed; the base class's result lets the scroll bar handle it as usual.
    return QWidget::eventFilter(watched, event);
}

void SideToolbar::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
}
