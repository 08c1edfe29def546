/*
 * Wraps a QCalendarWidget whose own navigation bar is hidden and supplies a replacement: arrows,
 * month and year labels, and buttons that jump to the two ends of the date range. The arrows and
 * jump buttons act on the inner calendar, and its currentPageChanged signal leads back to
 * slot_CalendarPageChanged(), which refreshes the labels and enables or disables the arrows. The
 * inner calendar alone holds the selected date, the range and the date formats. Child widgets are
 * placed by hand in resizeEvent(), without a layout.
 */
#include "widgets/ZynCalendarWidget.h"

#include "common/Translator.h"
#include "widgets/ZynButton.h"

#include <QCalendarWidget>
#include <QLabel>
#include <QLocale>
#include <QResizeEvent>
#include <QTextCharFormat>

namespace {

// These two dates are both the range set at construction and the targets of the first and last
// buttons.
const QDate kFirstDate(1970, 1, 1);
const QDate kLastDate(2100, 12, 31);
const QColor kTeal(26, 69, 85);

ZynButton* arrowButton(QWidget* parent, const char* objectName)
{
    auto* button = new ZynButton(parent);
    button->setObjectName(QLatin1String(objectName));
    button->setFixedSize(26, 26);
    button->setCursor(Qt::PointingHandCursor);
    return button;
}

QLabel* centredLabel(QWidget* parent, const char* objectName)
{
    auto* label = new QLabel(parent);
    label->setObjectName(QLatin1String(objectName));
    label->setAlignment(Qt::AlignCenter);
    return label;
}

} // namespace

ZynCalendarWidget::ZynCalendarWidget(QWidget* parent) : QFrame(parent)
{
    // The labels made here and the calendar made next must exist before showMonth() fills the one
    // from the other.
    buildNavigationBar();
    m_calendar = new QCalendarWidget(this);
    m_calendar->setGridVisible(true);
    m_calendar->setVerticalHeaderFormat(QCalendarWidget::NoVerticalHeader);
    m_calendar->setNavigationBarVisible(false);
    m_calendar->setDateEditEnabled(false);
    m_first = new ZynPushButton(Translator::instance().translate("IDCS_FIRST"), this);
    m_last = new ZynPushButton(Translator::instance().translate("IDCS_LAST"), this);
    styleCalendarView();
    setTextFormats();
    // The page signal is not connected yet, so the labels for the opening month are filled in
    // directly.
    showMonth(m_calendar->yearShown(), m_calendar->monthShown());

    connect(m_previous, &QPushButton::clicked, this, &ZynCalendarWidget::slot_showPreviousMonth);
    connect(m_next, &QPushButton::clicked, this, &ZynCalendarWidget::slot_showNextMonth);
    connect(m_first, &QPushButton::clicked, this, &ZynCalendarWidget::slot_minimumDate);
    connect(m_last, &QPushButton::clicked, this, &ZynCalendarWidget::slot_maximumDate);
    connect(m_calendar, &QCalendarWidget::currentPageChanged, this,
            &ZynCalendarWidget::slot_CalendarPageChanged);

    // Set after the connections, so a page change caused by the range reaches the labels and
    // arrows.
    setMaximumDate(kLastDate);
    setMinimumDate(kFirstDate);
    const QDate today = QDate::currentDate();
    // Marks the four days after today; today has its own format from setTextFormats(). On 30
    // January these are 31 January and 1 to 3 February. The days are worked out once, at
    // construction.
    for (int day = 1; day <= 4; ++day)
        setDateBackground(today.addDays(day), kTeal);
}

void ZynCalendarWidget::buildNavigationBar()
{
    m_bar = new QLabel(this);
    m_bar->setObjectName(QStringLiteral("navigationBar"));
    m_previous = arrowButton(m_bar, "leftButton");
    m_month = centredLabel(m_bar, "monthShown");
    m_year = centredLabel(m_bar, "yearShown");
    m_next = arrowButton(m_bar, "righButton");
}

void ZynCalendarWidget::styleCalendarView()
{
    // Finds Qt's inner view by the object name Qt gives it, which is not part of the public
    // interface. Should the lookup fail, the calendar keeps its default look and still works.
    auto* view = m_calendar->findChild<QWidget*>(QStringLiteral("qt_calendar_calendarview"));
    if (!view)
        return;
    view->clearFocus();
    view->setFocusPolicy(Qt::NoFocus);
    QPalette palette = view->palette();
    const QColor dark(32, 32, 32);
    for (QPalette::ColorRole role : {QPalette::Base, QPalette::AlternateBase, QPalette::Window})
        palette.setColor(role, dark);
    // Active and inactive text get the same grey, so the days do not change colour when the window
    // loses activation; disabled text is darker.
    palette.setColor(QPalette::Active, QPalette::Text, QColor(172, 172, 172));
    palette.setColor(QPalette::Inactive, QPalette::Text, QColor(172, 172, 172));
    palette.setColor(QPalette::Disabled, QPalette::Text, QColor(58, 58, 58));
    palette.setColor(QPalette::HighlightedText, Qt::white);
    view->setPalette(palette);
}

void ZynCalendarWidget::setTextFormats()
{
    // QCalendarWidget shows weekends in red by default; this format gives them the same grey as
    // the other days.
    QTextCharFormat weekend;
    weekend.setForeground(QColor(172, 172, 172));
    m_calendar->setWeekdayTextFormat(Qt::Saturday, weekend);
    m_calendar->setWeekdayTextFormat(Qt::Sunday, weekend);
    QTextCharFormat today;
    today.setForeground(QColor(Qt::green));
    today.setBackground(kTeal);
    m_calendar->setDateTextFormat(QDate::currentDate(), today);
}

void ZynCalendarWidget::showMonth(int year, int month)
{
    m_month->setText(QLocale::system().monthName(month, QLocale::ShortFormat));
    // Plain digits without a group separator, so 2024 never shows as "2,024"; the month name, by
    // contrast, follows the system locale.
    m_year->setText(QStringLiteral("%1").arg(year));
}

QDate ZynCalendarWidget::selectedDate() const
{
    return m_calendar->selectedDate();
}

void ZynCalendarWidget::setMinimumDate(QDate date)
{
    m_calendar->setMinimumDate(date);
}

void ZynCalendarWidget::setMaximumDate(QDate date)
{
    m_calendar->setMaximumDate(date);
}

void ZynCalendarWidget::setDateBackground(QDate date, const QColor& colour)
{
    // The new format replaces the date's earlier one completely: used on today's date, it also
    // drops the green text set in setTextFormats().
    QTextCharFormat format;
    format.setBackground(colour);
    m_calendar->setDateTextFormat(date, format);
}

void ZynCalendarWidget::slot_showPreviousMonth()
{
    m_calendar->showPreviousMonth();
    // The page change has already refreshed the labels through slot_CalendarPageChanged(); this
    // writes the same text again.
    showMonth(m_calendar->yearShown(), m_calendar->monthShown());
}

void ZynCalendarWidget::slot_showNextMonth()
{
    m_calendar->showNextMonth();
    showMonth(m_calendar->yearShown(), m_calendar->monthShown());
}

void ZynCalendarWidget::slot_CalendarPageChanged(int year, int month)
{
    showMonth(year, month);
    // Both arrows are enabled first, so leaving an end month frees its arrow again; the tests
    // below then block the one that would lead out of the range.
    m_previous->setEnabled(true);
    m_next->setEnabled(true);
    // Read from the calendar, not from the constants, so a range set later through
    // setMinimumDate() or setMaximumDate() counts. With the initial range, January 1970 disables
    // the previous arrow and December 2100 the next one.
    const QDate minimum = m_calendar->minimumDate();
    const QDate maximum = m_calendar->maximumDate();
    if (year == minimum.year() && month == minimum.month())
        m_previous->setEnabled(false);
    if (year == maximum.year() && month == maximum.month())
        m_next->setEnabled(false);
}

void ZynCalendarWidget::slot_maximumDate()
{
    // Selects the day as well as showing its month, so selectedDate() changes, unlike with the
    // arrows, which turn the page only.
    m_calendar->setSelectedDate(kLastDate);
}

void ZynCalendarWidget::slot_minimumDate()
{
    m_calendar->setSelectedDate(kFirstDate);
}

void ZynCalendarWidget::resizeEvent(QResizeEvent* event)
{
    QFrame::resizeEvent(event);
    const int w = width();
    const int h = height();
    // At 400 x 300 the bar is 371 wide and ends at y = 50, where the calendar starts; that ends at
    // 245, and the buttons run from 255 to 290. The last button ends at x = 385, level with the
    // calendar's right edge.
    m_bar->setGeometry(14, 13, w - 29, 37);
    m_calendar->setGeometry(14, 50, w - 29, h - 105);
    m_first->setGeometry(14, h - 45, 100, 35);
    m_last->setGeometry(w - 115, h - 45, 100, 35);
    // Read only after the bar has its new geometry, since the arrows and labels are placed in the
    // bar's coordinates. For n = 371 the month label spans 125 to 185 and the year follows
    // directly.
    const int n = m_bar->width();
    m_previous->setGeometry(10, 6, 26, 26);
    m_month->setGeometry(n / 2 - 60, 5, 60, 30);
    m_year->setGeometry(n / 2, 5, 60, 30);
    m_next->setGeometry(n - 36, 6, 26, 26);
}
