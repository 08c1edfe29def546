#pragma once

#include <QTreeWidget>

// The tree widget of the device lists: whole-row single selection, alternating row colours, no
// indentation, no focus rectangle, and a header whose sections stay in place.
//
// Only the left mouse button selects and ticks: presses and double clicks of other buttons are
// swallowed. When the installed header is a CheckBoxHeaderView (or a subclass of it), its section
// widgets follow every geometry update and horizontal scroll of the tree.
class VistaTreeWidget final : public QTreeWidget
{
    Q_OBJECT
public:
    explicit VistaTreeWidget(QWidget* parent = nullptr);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;

protected slots:
    void updateGeometries() override;

private:
    void updateHeaderWidgets();
};
