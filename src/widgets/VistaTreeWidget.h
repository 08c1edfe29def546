#pragma once

#include <QElapsedTimer>
#include <QTreeWidget>

// The tree widget of the device lists: whole-row single selection, alternating row colours, no
// indentation, no focus rectangle, and a header whose sections stay in place.
//
// Only the left mouse button selects and ticks: presses and double clicks of other buttons are
// swallowed. Space ticks or unticks the current row whatever its current cell (the row's first
// column with a check state, when the row is enabled and checkable) and then reports it with
// `itemTicked`, as a click on the box reports itself with `itemClicked`; but while a name typed to
// find its row is under way (the last key that went to the keyboard search came no longer than the
// toolkit's keyboard input interval ago), Space is part of that name and goes to the search, which
// goes on to "Camera 2" and ticks nothing. A key that goes elsewhere (an arrow key, a Space that
// ticked) ends the typed name. Space with modifiers (Shift, Ctrl, ...) and the Select key, which
// the base class would hand to the current cell's delegate to tick its box unreported, are taken
// as a plain Space.
//
// The row the base class makes current when the tree takes the keyboard focus with no current
// row (the first) is also selected, as every other current row is: the row a user of the tree
// acts on is the one shown chosen.
//
// When the installed header is a CheckBoxHeaderView (or a subclass of it), its section widgets
// follow every geometry update and horizontal scroll of the tree.
class VistaTreeWidget final : public QTreeWidget
{
    Q_OBJECT
public:
    explicit VistaTreeWidget(QWidget* parent = nullptr);

    // Has the tree's model find the place of the top-level rows `first` to `last` (inclusive; rows
    // past the end are skipped). The model keeps each row's place as a guess and checks it before
    // it searches its list of rows from the end; rows inserted as a block, or above a row, leave
    // those guesses wrong, so the first change of each row after that searches, a cost that grows
    // with the square of the rows over a change of every row (disabling them all, say). Finding the
    // places ahead of time, a part per turn of the event loop, keeps that cost off any one turn.
    void learnRowPlaces(int first, int last);

signals:
    // Space ticked or unticked `item`'s check box in `column`.
    void itemTicked(QTreeWidgetItem* item, int column);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;

protected slots:
    void updateGeometries() override;

private:
    void updateHeaderWidgets();
    // A key other than a plain Space that the base class hands to the current cell's delegate,
    // whose check box takes it as a tick.
    static bool handsATickToTheDelegate(const QKeyEvent& event);
    // Toggles the current row's tick; false when it has none the user may change.
    bool toggleCurrentTick();
    // Whether a name typed into the keyboard search is under way: its last key came within the
    // keyboard input interval.
    bool typingAName() const;

    QElapsedTimer m_lastSearchKey; // invalid: no name under way
};
