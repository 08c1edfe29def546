#pragma once

// What a camera's accepted login reply tells about the device, as the login hands it to its
// caller. The caller value-initialises the record (every field 0); the login writes the fields
// marked "from the reply" and leaves those marked "caller's" as they were.
//
// The offsets below are byte offsets into the reply's data (behind the 16-byte command header);
// a byte or word the reply does not hold reads as 0. Only the MAC has a meaning this program
// relies on; the other names say where a value comes from.

#include <cstdint>
#include <vector>

struct NetDeviceRecord
{
    int32_t reserved = 0; // 0
    uint8_t reservedByte = 0; // 0
    uint8_t byte32IsOne = 0; // 1 when data byte 32 is 1
    uint8_t byte25IsOne = 0; // 1 when data byte 25 is 1
    uint32_t softwareVersion = 0; // data word 44 (major version in the top byte)
    uint32_t word48 = 0; // data word 48
    int32_t one = 0; // 1
    int32_t byte35WhenByte31 = 0; // data byte 35 when data byte 31 is not 0, else 0
    int32_t minusOne = 0; // -1
    int32_t byte26 = 0; // data byte 26
    int32_t byte27 = 0; // data byte 27
    int32_t minusOneAgain = 0; // -1
    uint32_t words4To20[5] = {}; // data words 4, 8, 12, 16, 20
    uint32_t word0 = 0; // data word 0
    int32_t kind = 0; // 15 when data word 40 is 1, 14 when it is 2, else 12
    int32_t callerValues[4] = {}; // caller's
    int32_t bytes96To99[4] = {}; // data bytes 96, 97, 98, 99
    int32_t moreCallerValues[3] = {}; // caller's
    uint8_t mac[6] = {}; // the device's MAC, data bytes 52..57
    uint8_t callerBytes[2] = {}; // caller's
    int32_t fifteen = 0; // 15
    uint32_t word92 = 0; // data word 92
    uint8_t byte24Set = 0; // 1 when data byte 24 is not 0
    uint8_t byte29Set = 0; // 1 when data byte 29 is not 0
    uint8_t moreCallerBytes[2] = {}; // caller's
    std::vector<uint32_t> items; // owned by the record; the login does not fill it
};
