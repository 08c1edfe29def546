#pragma once

#include "widgets/AddressPartsEdit.h"

// One field of `MacAddrEdit`: two hexadecimal digits in either case. It moves on to the next field
// after the second digit, and on ":" (or the full-width colon of an input method) when it is not
// empty.
class MyMacPartLineEdit : public zyn::AddressPartEdit
{
    Q_OBJECT
public:
    MyMacPartLineEdit(QWidget* parent, int index);
};

// A MAC address typed as six pairs of hexadecimal digits ("00:1a:2B:3c:4D:5e"). setText takes only
// six colon-separated pairs (letters keep their case; dashes or bare digits are refused); text()
// joins the six fields as they stand. The style sheet draws the frame by this class name. GUI
// thread only.
class MacAddrEdit : public zyn::AddressPartsEdit
{
    Q_OBJECT
public:
    explicit MacAddrEdit(QWidget* parent = nullptr);

    // Field i (0 to 5), or null.
    MyMacPartLineEdit* part(int i) const;
    // Locks or unlocks all six fields.
    void setReadOnly(bool readOnly);
};
