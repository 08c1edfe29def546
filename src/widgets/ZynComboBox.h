#pragma once

#include <QComboBox>
#include <QListView>
#include <QStyledItemDelegate>

// A combo box that never draws a focus frame. Its popup list becomes a ZynListView the first time
// it opens; the popup is as wide as the box's minimum size hint when it scrolls, 24 pixels
// narrower otherwise. Clearing it reports the current index -1, as the toolkit's box does.
class ZynComboBox : public QComboBox
{
    Q_OBJECT
public:
    explicit ZynComboBox(QWidget* parent = nullptr);

    void showPopup() override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    // No context menu, and a ZynListView as the popup's view.
    void initView();

    bool m_viewReplaced = false;
};

// An editable ZynComboBox whose text field lets the box's background show through.
class ZynEditComboBox : public ZynComboBox
{
    Q_OBJECT
public:
    explicit ZynEditComboBox(QWidget* parent = nullptr);
};

// The popup list of the combo boxes: alternating rows, no editing, no focus frame on items.
class ZynListView : public QListView
{
    Q_OBJECT
public:
    explicit ZynListView(QWidget* parent = nullptr);
};

// Paints items the standard way without their focus frame.
class ZynListViewDelegate : public QStyledItemDelegate
{
    Q_OBJECT
public:
    explicit ZynListViewDelegate(QObject* parent = nullptr);

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
};
