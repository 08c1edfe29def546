#include "widgets/ZynLineEdit.h"

#include <QIntValidator>
#include <QKeyEvent>
#include <QLocale>
#include <QRegularExpression>
#include <QRegularExpressionValidator>

ZynLineEdit::ZynLineEdit(QWidget* parent) : QLineEdit(parent)
{
    setContextMenuPolicy(Qt::NoContextMenu);
    setAttribute(Qt::WA_MacShowFocusRect, false);
}

ZynLineEdit::ZynLineEdit(const QString& text, QWidget* parent) : QLineEdit(text, parent)
{
    setContextMenuPolicy(Qt::NoContextMenu);
    setAttribute(Qt::WA_MacShowFocusRect, false);
}

namespace {

// An integer validator for port numbers. It reads plain ASCII digits whatever the user's locale
// (no group separators, no native digits, no sign), and it refuses a number above the top outright
// instead of taking it as intermediate input, so such a number cannot be typed.
class PortValidator : public QIntValidator
{
public:
    PortValidator(int bottom, int top, QObject* parent) : QIntValidator(bottom, top, parent)
    {
        QLocale c = QLocale::c();
        c.setNumberOptions(QLocale::OmitGroupSeparator | QLocale::RejectGroupSeparator);
        setLocale(c);
    }

    State validate(QString& input, int& pos) const override
    {
        if (bottom() >= 0) {
            for (const QChar ch : input) {
                if (ch < QLatin1Char('0') || ch > QLatin1Char('9'))
                    return Invalid;
            }
        }
        const State state = QIntValidator::validate(input, pos);
        if (state == Intermediate && !input.isEmpty()) {
            bool ok = false;
            const qlonglong value = input.toLongLong(&ok);
            if (!ok || value > top())
                return Invalid;
        }
        return state;
    }
};

} // namespace

PortLineEdit::PortLineEdit(QWidget* parent) : ZynLineEdit(parent)
{
    init();
}

PortLineEdit::PortLineEdit(const QString& text, QWidget* parent) : ZynLineEdit(text, parent)
{
    init();
}

void PortLineEdit::init()
{
    m_validator = new PortValidator(0, 65535, this);
    setValidator(m_validator);
}

void PortLineEdit::setBottom(int bottom)
{
    m_validator->setBottom(bottom);
}

void PortLineEdit::setTop(int top)
{
    m_validator->setTop(top);
}

void PortLineEdit::setRange(int bottom, int top)
{
    m_validator->setRange(bottom, top);
}

void PortLineEdit::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Plus)
        return;
    ZynLineEdit::keyPressEvent(event);
}

PhoneNumLineEdit::PhoneNumLineEdit(QWidget* parent) : ZynLineEdit(parent)
{
    init();
}

PhoneNumLineEdit::PhoneNumLineEdit(const QString& text, QWidget* parent) : ZynLineEdit(text, parent)
{
    init();
}

void PhoneNumLineEdit::init()
{
    setMaxLength(15);
    setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]+$")), this));
}

// "+ , - ." are allowed in the local part besides letters, digits and '_'; the domain is letters,
// digits, '.' and '-', and ends in a dot and at least two letters or digits. No nested repetition,
// so a rejected text is refused quickly.
const char* const EMailLineEdit::kPattern = "^[A-Za-z0-9_+,.-]+@[A-Za-z0-9.-]+\\.[A-Za-z0-9]{2,}$";

EMailLineEdit::EMailLineEdit(QWidget* parent) : ZynLineEdit(parent)
{
    init();
}

EMailLineEdit::EMailLineEdit(const QString& text, QWidget* parent) : ZynLineEdit(text, parent)
{
    init();
}

void EMailLineEdit::init()
{
    setMaxLength(60);
    setValidator(new QRegularExpressionValidator(QRegularExpression(QString::fromLatin1(kPattern)), this));
}
