#pragma once

#include <QLineEdit>

class QIntValidator;

// A line edit without context menu and without the platform focus rectangle.
class ZynLineEdit : public QLineEdit
{
    Q_OBJECT
public:
    explicit ZynLineEdit(QWidget* parent = nullptr);
    explicit ZynLineEdit(const QString& text, QWidget* parent = nullptr);
};

// A port number: digits only, 0 to 65535 by default; the plus key is dropped.
class PortLineEdit : public ZynLineEdit
{
    Q_OBJECT
public:
    explicit PortLineEdit(QWidget* parent = nullptr);
    explicit PortLineEdit(const QString& text, QWidget* parent = nullptr);

    void setBottom(int bottom);
    void setTop(int top);
    void setRange(int bottom, int top);

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    void init();

    QIntValidator* m_validator = nullptr;
};

// A telephone number: at most 15 digits.
class PhoneNumLineEdit : public ZynLineEdit
{
    Q_OBJECT
public:
    explicit PhoneNumLineEdit(QWidget* parent = nullptr);
    explicit PhoneNumLineEdit(const QString& text, QWidget* parent = nullptr);

private:
    void init();
};

// An e-mail address of at most 60 characters.
class EMailLineEdit : public ZynLineEdit
{
    Q_OBJECT
public:
    explicit EMailLineEdit(QWidget* parent = nullptr);
    explicit EMailLineEdit(const QString& text, QWidget* parent = nullptr);

    // The pattern the validator accepts.
    static const char* const kPattern;

private:
    void init();
};
