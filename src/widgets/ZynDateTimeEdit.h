#pragma once

#include <QDateTimeEdit>

// A date-time edit without a context menu or a calendar pop-up.
class ZynDateTimeEdit : public QDateTimeEdit
{
    Q_OBJECT
public:
    explicit ZynDateTimeEdit(QWidget* parent = nullptr);
    explicit ZynDateTimeEdit(const QDateTime& dateTime, QWidget* parent = nullptr);
    explicit ZynDateTimeEdit(QDate date, QWidget* parent = nullptr);
    explicit ZynDateTimeEdit(QTime time, QWidget* parent = nullptr);

private:
    void init();
};
