/*
 * Date-time edit whose constructors differ only in the initial value passed to the base; each then
 * runs init() so that all share the same settings.
 */
#include "widgets/ZynDateTimeEdit.h"

ZynDateTimeEdit::ZynDateTimeEdit(QWidget* parent) : QDateTimeEdit(parent)
{
    init();
}

ZynDateTimeEdit::ZynDateTimeEdit(const QDateTime& dateTime, QWidget* parent) : QDateTimeEdit(dateTime, parent)
{
    init();
}

ZynDateTimeEdit::ZynDateTimeEdit(QDate date, QWidget* parent) : QDateTimeEdit(date, parent)
{
    init();
}

ZynDateTimeEdit::ZynDateTimeEdit(QTime time, QWidget* parent) : QDateTimeEdit(time, parent)
{
    init();
}

void ZynDateTimeEdit::init()
{
    setContextMenuPolicy(Qt::NoContextMenu);
    setCalendarPopup(false);
}
