#pragma once

#include <QFrame>
#include <QLineEdit>
#include <QRegularExpression>

#include <functional>
#include <vector>

class QLabel;

namespace zyn {

// What sets one kind of address apart: the IPv4 form (four decimal octets joined by ".") and the
// MAC form (six pairs of hexadecimal digits joined by ":") each have one constant of this type.
struct AddressFormat
{
    int parts; // number of fields
    QChar separator; // joins the fields in the text; its key moves to the next field
    int separatorKey; // the Qt key of the separator
    QChar wideSeparator; // the full-width form an input method may commit
    int maxLength; // characters per field
    const char* partPattern; // what one field may hold (its validator)
    const char* wholePattern; // what setText accepts, matched against the whole text
    const char* zero; // a zero field as fillEmptyWithZero writes it
    int base; // the fields' number base: two fields hold the same value when they read alike in it
    bool (*complete)(const QString& part); // a field the user typed full: the focus moves on
};

class AddressPartsEdit;

// One field of an address editor: a frameless, centred line edit without context menu whose
// validator takes only what the field may hold. It moves the focus to its neighbours by itself:
// on to the next field when the user typed it full or typed the separator, back on Backspace in an
// empty field, and across fields with Left and Right at its ends. A separator typed right after
// the focus moved on by itself is swallowed (it only ends the field the user typed full), so a
// whole address typed over a filled one lands field by field; typed from a later field, it starts
// again from the first one (see `AddressPartsEdit`). Focusing it selects its text, and so does a
// click that selects nothing itself (a drag or a double click keeps its own selection), so typing
// replaces the field. Paste goes into this field only, under its length limit and validator. Lives
// in an `AddressPartsEdit`, which builds it. GUI thread only.
class AddressPartEdit : public QLineEdit
{
    Q_OBJECT
public:
    // The field to the right, or null for the last one.
    void setNextPart(AddressPartEdit* next) { m_next = next; }
    AddressPartEdit* nextPart() const { return m_next; }
    int index() const { return m_index; }
    // Takes the focus with all its text selected, as when the field on its left moves on; `filled`:
    // that field was typed full, so a separator typed next is swallowed.
    void takeFocusOnward(bool filled);

public slots:
    // The auto-advance; connected to textEdited, so it follows the user's edits only.
    void text_edited(const QString& text);

protected:
    AddressPartEdit(QWidget* parent, int index, const AddressFormat& format);

    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void inputMethodEvent(QInputMethodEvent* event) override;

private:
    AddressPartsEdit* editor() const;
    // The next field, if any, takes the focus with all its text selected.
    void advance();
    // Whether a separator key or commit should move on: not in the last or an empty field, nor
    // as the first key after the focus moved on by itself. Ends that grace either way.
    bool separatorMovesOn();

    const AddressFormat& m_format;
    AddressPartEdit* m_next = nullptr;
    int m_index = 0;
    bool m_enteredByAdvance = false; // the focus came by a full field, no key typed here yet
};

// An address typed as separate fields in a frame: the fields and separator labels side by side in
// a row without margins or spacing. The text is the fields joined by the separator, or empty when
// every field is empty; an incomplete entry keeps its empty fields ("192.168.."). `textchanged`
// and then `textedited` fire together after every change of any one field, by the user or by the
// program, with the joined text (every field empty gives the separators alone), so a setText that
// changes four fields fires each of them four times; a run of typing moved or refused as below
// changes its fields at once and fires them once. The subclass names the class the style sheet
// selects. GUI thread only.
//
// A whole address typed after a click on a later field (the mask 255.255.0.0 typed from the
// fourth octet) goes where the user means it: once a separator typed in the last field (not one
// swallowed after a field the user typed full) is followed by another character, what this run of
// typing put into the fields is moved to the first fields, the rest are emptied and the typing
// goes on in the field after them. A shorter edit (200.20 typed from the third octet) stays where
// it is typed, and so does a stray separator at the end. A run is the characters and separators
// typed one after another; a click, focus from elsewhere or any other key (Backspace, an arrow, a
// paste) starts a new one; a run that began in the first field is never moved. Where the first
// fields are locked, the address typed must begin with what they hold: its pieces for them are
// compared, not written, and the rest goes into the open fields; an address that begins otherwise
// is refused whole: the fields go back to what they held when the run began and the rest of the
// run is dropped. Typed into a locked field itself (after a click on it), a run is such an address
// from its first character: taken whole when it begins with the locked fields, refused otherwise.
class AddressPartsEdit : public QFrame
{
    Q_OBJECT
public:
    // Fills the fields when the whole text matches the format (true); anything else empties every
    // field (false). Letters keep their case.
    bool setText(const QString& text);
    QString text() const;
    // When a field is empty, sets every field to zeros ("0", "00") and gives true; a complete
    // address is left alone (false).
    bool fillEmptyWithZero();

    // For fields 1 to the last: the field left of `index` loses its last character, if any, and
    // takes the focus with the cursor at its end. A read-only field on the left stays as it is and
    // the focus stays where it was. Other values do nothing.
    void backspaceToPart(int index);
    // For fields 1 to the last: the field left of `index` takes the focus, cursor at its end.
    void focusPartEnd(int index);
    // For fields 0 to the one before the last: the field right of `index` takes the focus, cursor
    // at its start.
    void focusPartStart(int index);

    // A run of typing, reported by the fields (see above). `retypeFromStart` runs before a key is
    // handled: true when it took the key (moved the run to the first fields and gave the key to the
    // field after them, compared it with a locked field, or dropped it from a refused run).
    // `noteKey` runs after the field handled a key; `swallowed`: a separator that only ended a
    // field typed full. `restartRun` ends the run. `fieldFocused`: a field took the focus from
    // another field without a click or Tab, which ends a run over the locked fields or a refused
    // one (neither moves the focus).
    bool retypeFromStart(const AddressPartEdit* part, QKeyEvent* event);
    void noteKey(const AddressPartEdit* part, const QKeyEvent* event, bool swallowed);
    void restartRun();
    void fieldFocused();

    // Installed on every field; lets every event through.
    bool eventFilter(QObject* watched, QEvent* event) override;

signals:
    void textchanged(const QString& text);
    void textedited(const QString& text);

public slots:
    void slot_textchanged(const QString& text);

protected:
    using PartFactory = std::function<AddressPartEdit*(QWidget* parent, int index)>;
    AddressPartsEdit(QWidget* parent, const AddressFormat& format, const PartFactory& makePart);

    // Field i, or null out of range.
    AddressPartEdit* partAt(int i) const;
    // Sets the read-only state of the first `count` fields.
    void setPartsReadOnly(bool readOnly, int count);

private:
    QString joined() const;
    QStringList fieldTexts() const;
    // Gives fields `from` onwards the texts (missing ones empty) at once: the signals fire once.
    void setFieldTexts(int from, const QStringList& texts);
    // The number of leading read-only fields.
    int lockedCount() const;
    // The run typed so far is a whole address from the first field: moves it there.
    bool retype(QKeyEvent* event);
    // The run goes on over the locked fields with `event`, after the pieces in `m_typed`.
    bool startOverLocked(const QKeyEvent* event);
    // A key of the address typed over the locked fields: gathered into `m_typed` and compared.
    bool typeOverLocked(const QKeyEvent* event);
    // `m_typed` holds a piece for every locked field: the open fields take the rest of the run, or
    // the run is refused when the pieces differ from what the locked fields hold.
    void leaveLocked(bool filled);

    const AddressFormat& m_format;
    QRegularExpression m_whole; // the whole-text form, anchored at both ends
    std::vector<AddressPartEdit*> m_parts;
    std::vector<QLabel*> m_separators;
    std::vector<int> m_run; // the fields this run of typing went through, in order
    QStringList m_runBefore; // the field texts when the run began
    bool m_runOverflowed = false; // a separator was typed in the last field of the run
    bool m_runRefused = false; // the run began otherwise than the locked fields: its keys are dropped
    // While the address typed from a later field goes over the locked fields: the pieces typed for
    // them so far, the piece under way, and whether the last one was typed full.
    bool m_overLocked = false;
    QStringList m_typed;
    QString m_piece;
    bool m_pieceFilled = false;
};

} // namespace zyn
