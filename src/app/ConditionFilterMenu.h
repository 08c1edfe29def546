#pragma once

#include "app/FilterMenu.h"

#include <QList>
#include <QPointer>
#include <QRect>

class QPushButton;
class ZynCheckBox;

namespace zyn {

// A filter menu that is a small form of fixed size: a condition box "Filter" at the top left, the
// subclass's labels and edits, and OK and Cancel at the bottom right. The labels and edits are
// enabled only while the box is checked; it starts unchecked.
//
// OK (slot_enter): with the box checked the subclass sends its filterChanged signal with what was
// typed; with the box unchecked filterCleared(clearKind) switches the filter off. Either way the
// menu then closes. Cancel closes it. A press inside the menu stays with it (typing into an edit
// does not close it); a press outside closes it as any menu does. What was typed stays until the
// user changes it.
//
// The widgets are placed at their fixed rectangles in resizeEvent. GUI thread only.
class ConditionFilterMenu : public FilterMenu
{
    Q_OBJECT
public:
    ConditionFilterMenu(int column, int clearKind, const QSize& size, QWidget* parent);

    ZynCheckBox* conditionBox() const { return m_conditionBox; }
    QPushButton* okButton() const { return m_ok; }
    QPushButton* cancelButton() const { return m_cancel; }

signals:
    void filterCleared(int kind);

public slots:
    void slot_enter();
    void slot_toggled(bool checked);

protected:
    // Places a widget at `rect` from now on; a field follows the condition box (enabled only while it
    // is checked).
    void addWidget(QWidget* widget, const QRect& rect);
    void addField(QWidget* widget, const QRect& rect);
    // Sends filterChanged with the texts typed.
    virtual void emitFilterChanged() = 0;

    void mousePressEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    struct Placement
    {
        QPointer<QWidget> widget;
        QRect rect;
    };

    int m_clearKind;
    ZynCheckBox* m_conditionBox = nullptr;
    QPushButton* m_ok = nullptr;
    QPushButton* m_cancel = nullptr;
    QList<Placement> m_placements;
    QList<QPointer<QWidget>> m_fields;
};

} // namespace zyn
