#pragma once

#include <QDate>
#include <QFrame>

class QCalendarWidget;
class QColor;
class QLabel;
class ZynButton;
class ZynPushButton;

// A dark calendar panel: a navigation bar (previous month, short month name, year, next month)
// over a calendar grid limited to 1970-01-01 to 2100-12-31, with buttons that jump to the first
// and the last date. The arrow of a range end is disabled while its month is shown. Today is green
// on a dark teal background; the four following days have the teal background.
class ZynCalendarWidget : public QFrame
{
    Q_OBJECT
public:
    explicit ZynCalendarWidget(QWidget* parent = nullptr);

    QDate selectedDate() const;
    void setMinimumDate(QDate date);
    void setMaximumDate(QDate date);
    // Gives the date a text format with that background.
    void setDateBackground(QDate date, const QColor& colour);

    QCalendarWidget* calendar() const { return m_calendar; }
    ZynButton* previousButton() const { return m_previous; }
    ZynButton* nextButton() const { return m_next; }
    QLabel* monthLabel() const { return m_month; }
    QLabel* yearLabel() const { return m_year; }
    ZynPushButton* firstDateButton() const { return m_first; }
    ZynPushButton* lastDateButton() const { return m_last; }

public slots:
    void slot_showPreviousMonth();
    void slot_showNextMonth();
    void slot_CalendarPageChanged(int year, int month);
    void slot_maximumDate();
    void slot_minimumDate();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void buildNavigationBar();
    void styleCalendarView();
    void setTextFormats();
    void showMonth(int year, int month);

    QLabel* m_bar = nullptr;
    ZynButton* m_previous = nullptr;
    QLabel* m_month = nullptr;
    QLabel* m_year = nullptr;
    ZynButton* m_next = nullptr;
    QCalendarWidget* m_calendar = nullptr;
    ZynPushButton* m_first = nullptr;
    ZynPushButton* m_last = nullptr;
};
