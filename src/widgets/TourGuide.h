#pragma once

#include <QList>
#include <QPoint>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <optional>

// The four strokes of the arrow that points at a tour step's target: tip to each head point, and
// tip to tail.
struct TourArrow
{
    QPoint tip;
    QPoint head1;
    QPoint head2;
    QPoint tail;
};

// A first-run tour: each step darkens the window except one highlighted widget, outlines it in
// green, points at it with an arrow and shows a title with a few lines of text in the middle. Each
// click (a press; the second press of a double click does not count) moves to the next step; the
// click after the last step closes the guide, which deletes itself.
//
// The guide is a translucent child overlay of the window it covers: it takes its parent's whole
// rectangle, follows the parent's resizes and stays on top of its siblings. It has no window flags
// of its own, so it needs no compositor; reparenting it with setParent keeps it an overlay.
// Without a parent it is a plain window of its own, which its user must place.
// While it shows it holds the keyboard focus and swallows every key and shortcut, so no key reaches
// the window below; when it hides the focus goes back to the widget that had it.
// Targets and the reference widget are not owned; a step whose target is gone shows nothing.
// GUI thread only.
class TourGuide final : public QWidget
{
    Q_OBJECT
public:
    // Arrow placements: above, below, left of and right of the target. Other values draw no arrow.
    enum Placement { Above = 0, Below = 1, LeftOf = 2, RightOf = 3 };

    // `reference` is the widget whose coordinates the guide's match; with one argument it is the
    // parent as well.
    explicit TourGuide(QWidget* reference);
    TourGuide(QWidget* reference, QWidget* parent);

    void addStep(QWidget* target, const QString& title, const QStringList& descriptions, int placement);

    // The arrow for a target of size (w, h) whose top-left corner is at p; none for a placement
    // outside 0 to 3. It points at the target from 5 pixels away: a 15-pixel shaft and a head 12
    // pixels wide and 7 deep.
    static std::optional<TourArrow> arrowPoints(QPoint p, int w, int h, int placement);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    bool event(QEvent* event) override;
    bool eventFilter(QObject* object, QEvent* event) override;

private:
    struct Step
    {
        QPointer<QWidget> target;
        QString title;
        QStringList descriptions;
        int placement = 0;
    };

    void coverParent();
    void takeKeyboard();
    void giveKeyboardBack();
    void drawArrow(QPainter& painter, QPoint p, int w, int h, int placement) const;
    void drawTexts(QPainter& painter, const Step& step) const;

    QList<Step> m_steps;
    int m_index = 0;
    QPointer<QWidget> m_reference;
    QPointer<QWidget> m_coveredParent;
    QPointer<QWidget> m_focusBefore;
};
