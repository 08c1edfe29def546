/*
 * Keeps widgets lined up with header sections by storing them per section and moving them when the
 * geometry changes. setSectionWidget only records a widget; placeSectionWidget does the
 * positioning, called for every stored section by updateSectionWidgets and for the affected ones
 * by handleSectionResized. The maps are keyed by logical index, which differs from the visual
 * index once sections have moved.
 */
#include "widgets/CheckBoxHeaderView.h"

#include <QShowEvent>
#include <QTreeWidget>

namespace {
constexpr int kMinimumSectionSize = 52;
constexpr int kLeftInset = 21; // a left-aligned widget starts this far into its section
constexpr int kRightInset = 1; // a right-aligned widget ends this far before its section's end
} // namespace

CheckBoxHeaderView::CheckBoxHeaderView(Qt::Orientation orientation, QTreeWidget* tree, QWidget* parent)
    : QHeaderView(orientation, parent)
    , m_tree(tree)
{
    init();
}

CheckBoxHeaderView::CheckBoxHeaderView(Qt::Orientation orientation, QWidget* parent)
    : QHeaderView(orientation, parent)
{
    init();
}

void CheckBoxHeaderView::init()
{
    setStretchLastSection(true);
    setDefaultAlignment(Qt::AlignCenter);
    setTextElideMode(Qt::ElideRight);
    setMinimumSectionSize(kMinimumSectionSize);
    setSectionsMovable(false);
    connect(this, &QHeaderView::sectionResized, this, &CheckBoxHeaderView::handleSectionResized);
}

void CheckBoxHeaderView::setSectionWidget(int section, QWidget* widget, int alignment)
{
    if (!widget || section < 0 || section > count())
        return;
    if (section != 0) {
        // The guarded pointer reads as null once its widget is deleted, so a dead entry does not
        // block a new widget.
        if (sectionWidget(section))
            return;
        widget->hide();
    }
    m_sectionWidgets.insert(section, widget);
    m_sectionAlignments.insert(section, alignment);
}

QWidget* CheckBoxHeaderView::sectionWidget(int section) const
{
    return m_sectionWidgets.value(section);
}

void CheckBoxHeaderView::updateSectionWidgets()
{
    for (auto it = m_sectionWidgets.cbegin(); it != m_sectionWidgets.cend(); ++it)
        placeSectionWidget(it.key());
}

void CheckBoxHeaderView::handleSectionResized(int section)
{
    // A resize shifts what follows on screen, hence the comparison of visual positions. With the
    // visual order 2, 0, 1, resizing section 0 places the widgets of 0 and 1 and leaves that of 2
    // alone.
    const int from = visualIndex(section);
    for (auto it = m_sectionWidgets.cbegin(); it != m_sectionWidgets.cend(); ++it) {
        if (visualIndex(it.key()) >= from)
            placeSectionWidget(it.key());
    }
}

void CheckBoxHeaderView::placeSectionWidget(int section)
{
    QWidget* widget = sectionWidget(section);
    if (!widget || section >= count())
        return;
    const int position = sectionViewportPosition(section);
    const int size = sectionSize(section);
    // Left is the starting value, so an unknown alignment code is treated as left. For a section
    // at 100 of size 80 and a widget 20 wide, left gives 121, centre 130 and right 159.
    int x = position + kLeftInset;
    switch (m_sectionAlignments.value(section)) {
    case AlignCentre: x = position + (size - widget->width()) / 2; break;
    case AlignRight: x = position + size - widget->width() - kRightInset; break;
    default: break;
    }
    widget->move(x, (height() - widget->height()) / 2);
}

void CheckBoxHeaderView::showEvent(QShowEvent* event)
{
    updateSectionWidgets();
    QHeaderView::showEvent(event);
}
