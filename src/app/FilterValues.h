#pragma once

#include <QString>

#include <cstdint>

namespace zyn {

// The numbers the device-list filters and the row order compare, read from the texts the address
// editors give and the tree shows.

// An IPv4 text of four decimal parts ("010.0.0.1" reads as 10.0.0.1) as a number with the first
// octet most significant; 0 for any text that is no such address (zyn::ipv4FromDecimalText).
uint32_t ipv4FilterValue(const QString& text);

// A MAC text of six hex pairs joined by ":" as a 48-bit number with the first byte most
// significant; 0 for any text that does not parse, an empty one included.
uint64_t macFilterValue(const QString& text);

} // namespace zyn
