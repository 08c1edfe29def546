#pragma once

// Conversions between the runtime's UTF-8 std::string and the toolkit's QString, for the layers
// that speak Qt. Kept apart from common/StringUtil.h so that plain text code includes no Qt.

#include <QString>

#include <string>

// UTF-8 text (embedded zero bytes included) as a toolkit string.
inline QString toQString(const std::string& utf8)
{
    return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
}
