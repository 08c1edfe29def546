#pragma once

#include "widgets/AddressPartsEdit.h"

// One octet field of `IpAddrEdit`: at most three digits, 0 to 255. It moves on to the next octet
// once the value can take no further digit (three digits, or two above 25: "25" waits, "26" moves
// on), and on "." (or the ideographic full stop of an input method) when it is not empty.
class MyIpPartLineEdit : public zyn::AddressPartEdit
{
    Q_OBJECT
public:
    MyIpPartLineEdit(QWidget* parent, int index);
};

// An IPv4 address typed as four decimal octets ("192.168.1.10"). setText takes only a complete
// dotted quad of octets 0 to 255 (leading zeros stay as given); text() joins the four octets as
// they stand, so "192.168.." is an incomplete entry, and callers judge completeness themselves.
// The style sheet draws the frame by this class name. GUI thread only.
class IpAddrEdit : public zyn::AddressPartsEdit
{
    Q_OBJECT
public:
    explicit IpAddrEdit(QWidget* parent = nullptr);

    // Octet i (0 to 3), or null.
    MyIpPartLineEdit* part(int i) const;
    // Locks or unlocks the first `count` octets: 0 none, 1 to 3 that many from the left, any other
    // value all four.
    void setReadOnly(bool readOnly, int count);
};
