/*
 * Supplies the one format record that makes the generic address editor a MAC editor; the container
 * and each field it creates share that record, so a change there affects both.
 */
#include "widgets/MacAddrEdit.h"

#include <QRegularExpression>

namespace {

bool pairComplete(const QString& text)
{
    static const QRegularExpression pair(QStringLiteral("^([0-9a-fA-F]){2}$"));
    return pair.match(text).hasMatch();
}

const zyn::AddressFormat kMacFormat = {
    6,
    QLatin1Char(':'),
    Qt::Key_Colon,
    QChar(0xFF1A), // full-width colon
    2,
    "^([0-9a-fA-F]){2}$",
    "(([0-9a-fA-F]){2}:){5}([0-9a-fA-F]){2}",
    "00",
    16,
    pairComplete,
};

} // namespace

MyMacPartLineEdit::MyMacPartLineEdit(QWidget* parent, int index)
    : zyn::AddressPartEdit(parent, index, kMacFormat)
{}

MacAddrEdit::MacAddrEdit(QWidget* parent)
    : zyn::AddressPartsEdit(parent, kMacFormat,
                            [](QWidget* owner, int index) { return new MyMacPartLineEdit(owner, index); })
{}

MyMacPartLineEdit* MacAddrEdit::part(int i) const
{
    // The factory passed to the constructor creates only this type, which is what the cast relies
    // on; null stays null.
    return static_cast<MyMacPartLineEdit*>(partAt(i));
}

void MacAddrEdit::setReadOnly(bool readOnly)
{
    setPartsReadOnly(readOnly, 6);
}
