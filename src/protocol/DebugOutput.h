#pragma once

// Developer traces of the protocol layer: one debug-level log record per call (at most 4095
// characters of text). A text that cannot be formatted writes nothing. Never pass a payload, a
// key or a password.

void DebugOutput(const char* format, ...) __attribute__((format(printf, 1, 2)));
// The same with the prefix "[<file>:<line>] ".
void DebugOutputAt(const char* file, int line, const char* format, ...) __attribute__((format(printf, 3, 4)));
