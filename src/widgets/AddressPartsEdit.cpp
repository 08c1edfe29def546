#include "widgets/AddressPartsEdit.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QRegularExpression>
#include <QRegularExpressionValidator>

#include <algorithm>

namespace zyn {

namespace {

// A character typed into a field, as against an editing or moving key or a shortcut.
bool typedCharacter(const QKeyEvent* event)
{
    const QString text = event->text();
    return !text.isEmpty() && text.at(0).isPrint()
           && !(event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier));
}

bool modifierKey(int key)
{
    return (key >= Qt::Key_Shift && key <= Qt::Key_ScrollLock) || key == Qt::Key_AltGr;
}

} // namespace

// ---- one field ----

AddressPartEdit::AddressPartEdit(QWidget* parent, int index, const AddressFormat& format)
    : QLineEdit(parent)
    , m_format(format)
    , m_index(index)
{
    setMaxLength(format.maxLength);
    setFrame(false);
    setAlignment(Qt::AlignCenter);
    setValidator(
        new QRegularExpressionValidator(QRegularExpression(QLatin1String(format.partPattern)), this));
    setStyleSheet(QStringLiteral("QLineEdit{border: none;}"));
    setContextMenuPolicy(Qt::NoContextMenu);
    connect(this, &QLineEdit::textEdited, this, &AddressPartEdit::text_edited);
}

AddressPartsEdit* AddressPartEdit::editor() const
{
    return qobject_cast<AddressPartsEdit*>(parentWidget());
}

void AddressPartEdit::advance()
{
    if (!m_next)
        return;
    m_next->setFocus();
    m_next->selectAll();
}

void AddressPartEdit::text_edited(const QString& text)
{
    if (!m_format.complete(text) || !m_next)
        return;
    advance();
    m_next->m_enteredByAdvance = true;
}

bool AddressPartEdit::separatorMovesOn()
{
    const bool grace = m_enteredByAdvance;
    m_enteredByAdvance = false;
    return !grace && m_next && !text().isEmpty();
}

void AddressPartEdit::keyPressEvent(QKeyEvent* event)
{
    const bool last = m_next == nullptr;
    AddressPartsEdit* owner = editor();
    if (owner && owner->retypeFromStart(this, event))
        return;
    if (event->key() == m_format.separatorKey) {
        if (separatorMovesOn())
            advance();
    } else if (!event->text().isEmpty() || event->key() == Qt::Key_Backspace) {
        m_enteredByAdvance = false;
    }
    if (event->key() == Qt::Key_Backspace) {
        if (m_index != 0 && text().isEmpty() && owner)
            owner->backspaceToPart(m_index);
    } else if (event->key() == Qt::Key_Left) {
        if (m_index != 0 && cursorPosition() == 0 && owner)
            owner->focusPartEnd(m_index);
    } else if (event->key() == Qt::Key_Right) {
        if (!last && cursorPosition() == text().size() && owner)
            owner->focusPartStart(m_index);
    }
    // The key always reaches the line edit too; the validator refuses a separator character.
    QLineEdit::keyPressEvent(event);
    if (owner)
        owner->noteKey(this, event);
}

void AddressPartEdit::inputMethodEvent(QInputMethodEvent* event)
{
    const QString committed = event->commitString();
    QLineEdit::inputMethodEvent(event);
    const bool separator =
        committed == QString(m_format.separator) || committed == QString(m_format.wideSeparator);
    if (separator) {
        if (separatorMovesOn())
            advance();
    } else if (!committed.isEmpty()) {
        m_enteredByAdvance = false;
    }
}

void AddressPartEdit::focusInEvent(QFocusEvent* event)
{
    // The fields move the focus among themselves with the default reason; anything else (a click,
    // Tab, the window coming back) begins a new run of typing.
    if (event->reason() != Qt::OtherFocusReason && editor())
        editor()->restartRun();
    selectAll();
    QLineEdit::focusInEvent(event);
}

void AddressPartEdit::focusOutEvent(QFocusEvent* event)
{
    m_enteredByAdvance = false;
    const QWidget* next = QApplication::focusWidget();
    if (editor() && (!next || next->parentWidget() != editor()))
        editor()->restartRun();
    QLineEdit::focusOutEvent(event);
}

void AddressPartEdit::mousePressEvent(QMouseEvent* event)
{
    if (editor())
        editor()->restartRun();
    QLineEdit::mousePressEvent(event);
}

void AddressPartEdit::mouseReleaseEvent(QMouseEvent* event)
{
    QLineEdit::mouseReleaseEvent(event);
    // A field holds at most a few characters: a plain click takes the whole of it, as Tab does, so
    // that typing replaces it instead of being refused by a full field.
    if (event->button() == Qt::LeftButton && !hasSelectedText())
        selectAll();
}

// ---- the editor ----

AddressPartsEdit::AddressPartsEdit(QWidget* parent, const AddressFormat& format, const PartFactory& makePart)
    : QFrame(parent)
    , m_format(format)
    , m_whole(QRegularExpression::anchoredPattern(QLatin1String(format.wholePattern)))
{
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    for (int i = 0; i < format.parts; ++i) {
        if (i > 0) {
            auto* separator = new QLabel(QString(format.separator), this);
            m_separators.push_back(separator);
            layout->addWidget(separator);
        }
        AddressPartEdit* part = makePart(this, i);
        m_parts.push_back(part);
        layout->addWidget(part);
    }
    for (int i = 0; i < format.parts; ++i) {
        AddressPartEdit* part = m_parts[i];
        if (i + 1 < format.parts) {
            part->setNextPart(m_parts[i + 1]);
            setTabOrder(part, m_parts[i + 1]);
        }
        connect(part, &QLineEdit::textChanged, this, &AddressPartsEdit::slot_textchanged);
        part->installEventFilter(this);
    }
    setFocusProxy(m_parts.front());
}

AddressPartEdit* AddressPartsEdit::partAt(int i) const
{
    return i >= 0 && i < int(m_parts.size()) ? m_parts[i] : nullptr;
}

bool AddressPartsEdit::setText(const QString& text)
{
    if (!m_whole.match(text).hasMatch()) {
        for (AddressPartEdit* part : m_parts)
            part->setText(QString());
        return false;
    }
    const QStringList pieces = text.split(m_format.separator, Qt::KeepEmptyParts);
    for (int i = 0; i < int(m_parts.size()) && i < pieces.size(); ++i)
        m_parts[i]->setText(pieces[i]);
    return true;
}

QString AddressPartsEdit::joined() const
{
    QStringList pieces;
    for (const AddressPartEdit* part : m_parts)
        pieces << part->text();
    return pieces.join(m_format.separator);
}

QString AddressPartsEdit::text() const
{
    for (const AddressPartEdit* part : m_parts)
        if (!part->text().isEmpty())
            return joined();
    return QString();
}

void AddressPartsEdit::setPartsReadOnly(bool readOnly, int count)
{
    for (int i = 0; i < count && i < int(m_parts.size()); ++i)
        m_parts[i]->setReadOnly(readOnly);
}

bool AddressPartsEdit::fillEmptyWithZero()
{
    bool anyEmpty = false;
    for (const AddressPartEdit* part : m_parts)
        anyEmpty = anyEmpty || part->text().isEmpty();
    if (!anyEmpty)
        return false;
    for (AddressPartEdit* part : m_parts)
        part->setText(QLatin1String(m_format.zero));
    return true;
}

void AddressPartsEdit::slot_textchanged(const QString&)
{
    const QString text = joined();
    emit textchanged(text);
    emit textedited(text);
}

void AddressPartsEdit::backspaceToPart(int index)
{
    AddressPartEdit* left = index >= 1 ? partAt(index - 1) : nullptr;
    if (!left || left->isReadOnly()) // a locked field is never changed by keys
        return;
    const QString text = left->text();
    if (!text.isEmpty())
        left->setText(text.chopped(1));
    left->setFocus();
    left->setCursorPosition(left->text().size());
}

void AddressPartsEdit::focusPartEnd(int index)
{
    AddressPartEdit* left = index >= 1 ? partAt(index - 1) : nullptr;
    if (!left)
        return;
    left->setFocus();
    left->setCursorPosition(left->text().size());
}

void AddressPartsEdit::focusPartStart(int index)
{
    AddressPartEdit* right = index >= 0 ? partAt(index + 1) : nullptr;
    if (!right)
        return;
    right->setFocus();
    right->setCursorPosition(0);
}

void AddressPartsEdit::restartRun()
{
    m_run.clear();
    m_runOverflowed = false;
}

void AddressPartsEdit::noteKey(const AddressPartEdit* part, const QKeyEvent* event)
{
    const int index = part->index();
    const bool last = index + 1 == int(m_parts.size());
    if (event->key() == m_format.separatorKey) {
        // A separator that moved on passes through its field even when nothing was typed there.
        if (!last && !part->hasFocus() && (m_run.empty() || m_run.back() != index))
            m_run.push_back(index);
        m_runOverflowed = last && !m_run.empty() && m_run.front() > 0;
    } else if (typedCharacter(event)) {
        if (m_run.empty() || m_run.back() != index)
            m_run.push_back(index);
    } else if (!modifierKey(event->key())) {
        restartRun();
    }
}

bool AddressPartsEdit::retypeFromStart(const AddressPartEdit* part, QKeyEvent* event)
{
    const bool last = part->index() + 1 == int(m_parts.size());
    if (!m_runOverflowed || !last || !typedCharacter(event) || event->key() == m_format.separatorKey)
        return false;
    m_runOverflowed = false;
    const int pieces = int(m_run.size());
    const bool locked =
        std::any_of(m_parts.begin(), m_parts.end(), [](const QLineEdit* p) { return p->isReadOnly(); });
    if (pieces >= int(m_parts.size()) || locked)
        return false;
    QStringList texts;
    for (const int i : m_run)
        texts << m_parts[i]->text();
    m_run.clear();
    for (int i = 0; i < int(m_parts.size()); ++i) {
        m_parts[i]->setText(i < pieces ? texts[i] : QString());
        if (i < pieces)
            m_run.push_back(i);
    }
    AddressPartEdit* next = m_parts[pieces];
    next->setFocus();
    QCoreApplication::sendEvent(next, event);
    return true;
}

bool AddressPartsEdit::eventFilter(QObject* watched, QEvent* event)
{
    return QFrame::eventFilter(watched, event);
}

} // namespace zyn
