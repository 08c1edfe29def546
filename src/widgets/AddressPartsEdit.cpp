/*
 * Runs an address entry made of separate line edits that behave as one. A key press goes first to
 * the editor through retypeFromStart, which may take it; otherwise the field moves the focus if
 * needed, lets QLineEdit edit the text and reports back through noteKey. The editor holds the
 * state of the current run of typing, which the fields' mouse and focus handlers end or keep. Text
 * changes travel from a field's textChanged to slot_textchanged, which emits the joined text.
 */
#include "widgets/AddressPartsEdit.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QRegularExpression>
#include <QRegularExpressionValidator>
#include <QSignalBlocker>

#include <algorithm>

namespace zyn {

namespace {

// A character typed into a field, as against an editing or moving key or a shortcut.
bool typedCharacter(const QKeyEvent* event)
{
    // Backspace, Return and Escape can carry control characters as text, so a non-empty text is
    // not enough; isPrint turns them away.
    const QString text = event->text();
    return !text.isEmpty() && text.at(0).isPrint()
           && !(event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier));
}

// Shift, Control, Meta, Alt and the lock keys are adjacent in Qt's enum, while AltGr lies apart.
// noteKey ignores these keys, so holding Shift to type a character does not end the run.
bool modifierKey(int key)
{
    return (key >= Qt::Key_Shift && key <= Qt::Key_ScrollLock) || key == Qt::Key_AltGr;
}

// Two field texts that read as the same number ("0" and "00"); an empty one matches nothing.
bool sameValue(const QString& a, const QString& b, int base)
{
    // toUInt clears its flag for an empty or unreadable text, so such a pair never matches. In
    // base 16, "0a" and "A" both read as 10 and do match.
    bool aRead = false;
    bool bRead = false;
    const uint aValue = a.toUInt(&aRead, base);
    const uint bValue = b.toUInt(&bRead, base);
    return aRead && bRead && aValue == bValue;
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

void AddressPartEdit::takeFocusOnward(bool filled)
{
    // setFocus uses Qt::OtherFocusReason by default, which focusInEvent reads as a move between
    // fields, so the run of typing survives.
    setFocus();
    selectAll();
    m_enteredByAdvance = filled;
}

void AddressPartEdit::advance()
{
    if (m_next)
        m_next->takeFocusOnward(false);
}

void AddressPartEdit::text_edited(const QString& text)
{
    // This runs inside QLineEdit::keyPressEvent, so the focus may already be in the next field
    // when noteKey is called; that is why noteKey is told which field got the key.
    if (m_format.complete(text) && m_next)
        m_next->takeFocusOnward(true);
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
    bool swallowed = false;
    if (event->key() == m_format.separatorKey) {
        // Read before separatorMovesOn, which clears the flag.
        swallowed = m_enteredByAdvance;
        if (separatorMovesOn())
            advance();
    } else if (!event->text().isEmpty() || event->key() == Qt::Key_Backspace) {
        // Keys without text, such as a bare Shift, leave the grace standing, so a separator that
        // needs Shift is still swallowed.
        m_enteredByAdvance = false;
    }
    if (event->key() == Qt::Key_Backspace) {
        // Tested before the line edit handles the key: in a field holding "7" the first Backspace
        // only empties it, and the second goes left and removes a character there.
        if (m_index != 0 && text().isEmpty() && owner)
            owner->backspaceToPart(m_index);
    } else if (event->key() == Qt::Key_Left) {
        if (m_index != 0 && cursorPosition() == 0 && owner)
            owner->focusPartEnd(m_index);
    } else if (event->key() == Qt::Key_Right) {
        // Selecting the whole text leaves the cursor at its end, so Right in a field just entered
        // that way moves on at once.
        if (!last && cursorPosition() == text().size() && owner)
            owner->focusPartStart(m_index);
    }
    // The key always reaches the line edit too; the validator refuses a separator character.
    QLineEdit::keyPressEvent(event);
    if (owner)
        owner->noteKey(this, event, swallowed);
}

void AddressPartEdit::inputMethodEvent(QInputMethodEvent* event)
{
    const QString committed = event->commitString();
    QLineEdit::inputMethodEvent(event);
    const bool separator =
        committed == QString(m_format.separator) || committed == QString(m_format.wideSeparator);
    if (separator) {
        // If the commit filled the field, the focus has already moved inside the base call; the
        // flag handled here is this field's own, not the one just set on the next field.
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
    else if (editor())
        editor()->fieldFocused();
    selectAll();
    QLineEdit::focusInEvent(event);
}

void AddressPartEdit::focusOutEvent(QFocusEvent* event)
{
    m_enteredByAdvance = false;
    // The application's focus widget is already the one gaining the focus here, so a move to a
    // sibling field keeps the run, while another widget or none ends it.
    const QWidget* next = QApplication::focusWidget();
    if (editor() && (!next || next->parentWidget() != editor()))
        editor()->restartRun();
    QLineEdit::focusOutEvent(event);
}

void AddressPartEdit::mousePressEvent(QMouseEvent* event)
{
    // A click in the field that already has the focus brings no focus event, so the run is ended
    // here.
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
    // The format is kept by reference here and in the fields, so it must outlive them. It needs at
    // least one part, since the first field becomes the focus proxy.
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
    // A second pass, because linking a field to its right neighbour needs that neighbour to exist.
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
    // Read-only fields are written as well, since that state only stops the user.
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
    // Fields past `count` keep their state: going from three locked fields to two means unlocking
    // the third explicitly.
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
    // Filled fields are overwritten too: "10..0.1" loses its 10, 0 and 1 as well.
    for (AddressPartEdit* part : m_parts)
        part->setText(QLatin1String(m_format.zero));
    return true;
}

void AddressPartsEdit::slot_textchanged(const QString&)
{
    // Joined once, so both signals carry the same text even if a receiver of the first changes a
    // field.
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
    // The focus comes first because focusInEvent selects the whole text; setting the cursor
    // afterwards drops that selection.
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

QStringList AddressPartsEdit::fieldTexts() const
{
    QStringList texts;
    for (const AddressPartEdit* part : m_parts)
        texts << part->text();
    return texts;
}

void AddressPartsEdit::setFieldTexts(int from, const QStringList& texts)
{
    const QString before = joined();
    for (int i = from; i < int(m_parts.size()); ++i) {
        // Blocks the field's textChanged, which would otherwise emit a half-written address for
        // each field; the comparison below then reports the change once, or not at all if nothing
        // differs.
        const QSignalBlocker quiet(m_parts[i]);
        m_parts[i]->setText(i < texts.size() ? texts[i] : QString());
    }
    if (joined() != before)
        slot_textchanged(QString());
}

int AddressPartsEdit::lockedCount() const
{
    int count = 0;
    // Stops at the first open field, so a read-only field after an open one is not counted.
    while (count < int(m_parts.size()) && m_parts[count]->isReadOnly())
        ++count;
    return count;
}

void AddressPartsEdit::restartRun()
{
    // m_runBefore, m_typed and m_piece may stay stale: they are set afresh before the next run
    // uses them.
    m_run.clear();
    m_runOverflowed = false;
    m_runRefused = false;
    m_overLocked = false;
}

void AddressPartsEdit::fieldFocused()
{
    // Such a run keeps the focus where it is until it ends: the focus came from elsewhere.
    if (m_overLocked || m_runRefused)
        restartRun();
}

void AddressPartsEdit::noteKey(const AddressPartEdit* part, const QKeyEvent* event, bool swallowed)
{
    const int index = part->index();
    const bool last = index + 1 == int(m_parts.size());
    if (event->key() == m_format.separatorKey) {
        // A separator that moved on passes through its field even when nothing was typed there.
        if (!last && !part->hasFocus() && (m_run.empty() || m_run.back() != index))
            m_run.push_back(index);
        // One swallowed after a field typed full ends that field, not the address.
        m_runOverflowed = last && !swallowed && !m_run.empty() && m_run.front() > 0;
    } else if (typedCharacter(event)) {
        // Several characters in one field give one entry, so the length of m_run is the number of
        // address pieces typed.
        if (m_run.empty() || m_run.back() != index)
            m_run.push_back(index);
    } else if (!modifierKey(event->key())) {
        restartRun();
    }
}

bool AddressPartsEdit::retypeFromStart(const AddressPartEdit* part, QKeyEvent* event)
{
    // Other keys pass through even in a refused run; noteKey then ends that run, so Backspace or
    // an arrow makes typing possible again.
    if (!typedCharacter(event))
        return false;
    if (m_runRefused)
        return true;
    if (m_overLocked)
        return typeOverLocked(event);
    if (part->index() < lockedCount() && lockedCount() < int(m_parts.size())) {
        // Typed into a locked field: only a whole address can mean anything there.
        m_runBefore = fieldTexts();
        m_run.clear();
        m_typed.clear();
        return startOverLocked(event);
    }
    // Taken before the first key changes anything, since a refused run is rolled back to it.
    if (m_run.empty())
        m_runBefore = fieldTexts();
    const bool last = part->index() + 1 == int(m_parts.size());
    // Waits for a character after the separator, so a trailing separator, even a repeated one,
    // moves nothing.
    if (!m_runOverflowed || !last || event->key() == m_format.separatorKey)
        return false;
    m_runOverflowed = false;
    return retype(event);
}

bool AddressPartsEdit::retype(QKeyEvent* event)
{
    const int pieces = int(m_run.size());
    const int locked = lockedCount();
    // Keeps m_parts[pieces] below in range; on false the key is typed into the last field as
    // usual.
    if (pieces >= int(m_parts.size()) || locked >= int(m_parts.size()))
        return false;
    m_typed.clear();
    // The pieces are copied out before leaveLocked rewrites the fields. Typing 255.255. from the
    // third of four octets gives two pieces, so the next character goes to field index 2.
    for (const int i : m_run)
        m_typed << m_parts[i]->text();
    m_run.clear();
    if (pieces < locked) // the address typed so far ends short of the open fields
        return startOverLocked(event);
    leaveLocked(false);
    if (m_runRefused)
        return true;
    // This re-enters keyPressEvent on the field that leaveLocked just focused. The rebuilt run is
    // not empty and the overflow flag is off, so the key is typed there normally.
    QCoreApplication::sendEvent(m_parts[pieces], event);
    return true;
}

bool AddressPartsEdit::startOverLocked(const QKeyEvent* event)
{
    m_overLocked = true;
    m_piece.clear();
    m_pieceFilled = false;
    return typeOverLocked(event);
}

bool AddressPartsEdit::typeOverLocked(const QKeyEvent* event)
{
    const bool filled = m_pieceFilled;
    m_pieceFilled = false;
    if (event->key() == m_format.separatorKey) {
        // As in a field: swallowed after a piece typed full, nothing in an empty piece.
        if (!filled && !m_piece.isEmpty())
            leaveLocked(false);
        return true;
    }
    QString piece = m_piece + event->text();
    int position = int(piece.size());
    // While pieces are gathered, m_typed is shorter than the locked count, so its size is the
    // index of the locked field the current piece stands for.
    const QValidator* validator = m_parts[m_typed.size()]->validator();
    // The length is checked separately because the field's limit is not part of its validator. An
    // intermediate text is accepted, as more characters may complete it.
    if (piece.size() > m_format.maxLength || validator->validate(piece, position) == QValidator::Invalid)
        return true; // refused, as the field refuses it
    m_piece = piece;
    if (m_format.complete(piece))
        leaveLocked(true);
    return true;
}

void AddressPartsEdit::leaveLocked(bool filled)
{
    // Reached in two ways: from typeOverLocked with a piece just ended, or from retype with
    // m_typed already holding enough pieces.
    if (m_overLocked) {
        m_typed << m_piece;
        m_piece.clear();
        if (int(m_typed.size()) < lockedCount()) {
            m_pieceFilled = filled;
            return;
        }
        // Cleared before the focus moves below; otherwise fieldFocused would end the run that has
        // just been rebuilt.
        m_overLocked = false;
    }
    const int locked = lockedCount();
    for (int i = 0; i < locked && i < int(m_typed.size()); ++i) {
        if (!sameValue(m_typed[i], m_parts[i]->text(), m_format.base)) {
            setFieldTexts(0, m_runBefore);
            m_runRefused = true;
            return;
        }
    }
    // The locked texts only pad the list so that its indexes match the fields. With one locked
    // field and 10, 20 typed, 10 is compared, 20 goes to field index 1, later fields are emptied
    // and typing goes on at index 2.
    QStringList texts = fieldTexts().mid(0, locked);
    texts << m_typed.mid(locked);
    setFieldTexts(locked, texts);
    const int next = std::max(locked, int(m_typed.size()));
    // The rebuilt run starts at field 0, so noteKey will not mark it as overflowed and it is not
    // moved a second time.
    for (int i = 0; i < next; ++i)
        m_run.push_back(i);
    m_parts[next]->takeFocusOnward(filled);
}

bool AddressPartsEdit::eventFilter(QObject* watched, QEvent* event)
{
    return QFrame::eventFilter(watched, event);
}

} // namespace zyn
