#pragma once

#include <QHeaderView>
#include <QMap>
#include <QPointer>
#include <QTreeWidget> // tree() below converts the guarded pointer, which needs the full type

// A header view that carries small widgets inside its sections, such as a check-all box over the
// check column and filter buttons over other columns.
//
// Each logical section holds at most one widget and an alignment code (AlignLeft, AlignCentre,
// AlignRight). The header does not own the widgets: they are children of the header, or of a container
// on it, and whoever creates them may delete them at any time; a deleted widget is skipped and its
// section counts as empty again.
//
// Placement, for a widget of width w and height h in a section at viewport position p of size S, in a
// header of height H: left x = p + 21, centre x = p + (S - w) / 2, right x = p + S - w - 1;
// y = (H - h) / 2; the widget keeps its size. It runs when the header is shown (before its first
// paint), after every section resize, and whenever updateSectionWidgets is called: VistaTreeWidget
// calls it after each geometry update and horizontal scroll. Moving a section runs none of these, so
// a subclass that lets sections move calls updateSectionWidgets itself.
//
// Showing the widgets of sections other than 0 is the subclass's decision: they start hidden.
// GUI thread only, like every widget.
class CheckBoxHeaderView : public QHeaderView
{
    Q_OBJECT
public:
    enum SectionAlignment { AlignLeft = 0, AlignCentre = 1, AlignRight = 2 };

    // A header of the given tree. The tree is neither owned nor made the parent.
    CheckBoxHeaderView(Qt::Orientation orientation, QTreeWidget* tree, QWidget* parent);
    // A header without a tree of its own (tree() stays null); subclasses that know their tree keep it.
    explicit CheckBoxHeaderView(Qt::Orientation orientation, QWidget* parent = nullptr);

    QTreeWidget* tree() const { return m_tree; }

    // Stores the widget of a logical section with its alignment code. Does nothing for a null widget,
    // a negative section or one above the section count (a widget stored at the count is placed once
    // that section exists). Section 0 takes the new widget, replacing any earlier one, and keeps the
    // widget's visibility. Any other section keeps a widget it already has (the call does nothing);
    // otherwise the widget is hidden and stored.
    void setSectionWidget(int section, QWidget* widget, int alignment);
    // The widget stored for a section, or null.
    QWidget* sectionWidget(int section) const;

    // Places every stored widget, in ascending section order.
    void updateSectionWidgets();

public slots:
    // Places the widgets of the resized section and of every section after it in visual order.
    void handleSectionResized(int section);

protected:
    void showEvent(QShowEvent* event) override;

    // Places the widget of one section, if it has a live one and the section exists.
    void placeSectionWidget(int section);

    QPointer<QTreeWidget> m_tree;
    // Logical section -> widget, not owned.
    QMap<int, QPointer<QWidget>> m_sectionWidgets;
    // Logical section -> alignment code.
    QMap<int, int> m_sectionAlignments;

private:
    void init();
};
