/*
 * Adapts the generic address editor to IPv4: kIpv4Format holds the rules and the lambda creates
 * the octet fields. Since that lambda makes each field a MyIpPartLineEdit, part() can cast down
 * without a type check.
 */
#include "widgets/IpAddrEdit.h"

#include <QIntValidator>

namespace {

// Two digits above 25 can take no third digit below 256; three digits are the most an octet has.
bool octetComplete(const QString& text)
{
    QIntValidator range(0, 255);
    QString copy = text;
    int pos = 0;
    // Empty text and values above 255 are not Acceptable, so they never count as complete.
    if (range.validate(copy, pos) != QValidator::Acceptable)
        return false;
    // A third digit turns 25 into 250 to 259, partly in range, but 26 into at least 260. "07"
    // waits too, as its value is 7.
    return text.size() == 3 || (text.size() == 2 && text.toInt() > 25);
}

const zyn::AddressFormat kIpv4Format = {
    4,
    QLatin1Char('.'),
    Qt::Key_Period,
    QChar(0x3002), // ideographic full stop
    3,
    R"(^(2[0-4]\d|25[0-5]|[01]?\d\d?)$)",
    R"(((2[0-4]\d|25[0-5]|[01]?\d\d?)\.){3}(2[0-4]\d|25[0-5]|[01]?\d\d?))",
    "0",
    10,
    octetComplete,
};

} // namespace

MyIpPartLineEdit::MyIpPartLineEdit(QWidget* parent, int index)
    : zyn::AddressPartEdit(parent, index, kIpv4Format)
{}

IpAddrEdit::IpAddrEdit(QWidget* parent)
    : zyn::AddressPartsEdit(parent, kIpv4Format,
                            [](QWidget* owner, int index) { return new MyIpPartLineEdit(owner, index); })
{}

MyIpPartLineEdit* IpAddrEdit::part(int i) const
{
    return static_cast<MyIpPartLineEdit*>(partAt(i));
}

void IpAddrEdit::setReadOnly(bool readOnly, int count)
{
    setPartsReadOnly(readOnly, count >= 0 && count <= 3 ? count : 4);
}
