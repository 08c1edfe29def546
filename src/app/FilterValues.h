#pragma once

#include <QString>

#include <cstdint>
#include <string_view>

namespace zyn {

// The numbers the device-list filters and the row order compare, read from the texts the address
// editors give and the tree shows.

// An IPv4 text of four decimal parts ("010.0.0.1" reads as 10.0.0.1) as a number with the first
// octet most significant; 0 for any text that is no such address (zyn::ipv4FromDecimalText).
uint32_t ipv4FilterValue(const QString& text);
// The same of a UTF-8 text (a record's address), with no allocation.
uint32_t ipv4FilterValue(std::string_view utf8);

// A MAC text of six hex pairs joined by ":" as a 48-bit number with the first byte most
// significant; 0 for any text that does not parse, an empty one included.
uint64_t macFilterValue(const QString& text);

} // namespace zyn
