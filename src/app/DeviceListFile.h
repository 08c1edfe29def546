#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

namespace zyn {

// The device-list file: comma-separated UTF-8 text without a byte-order mark, lines ended by
// "\r\n", one header line of column titles, then one line per device. Every field, the last one
// included, is followed by a comma.
//
// Fields are written as they are, except:
// - a field holding a comma, a double quote, a CR or an LF is put in double quotes with every
//   inner double quote doubled (RFC 4180), so no text can split a field or a line;
// - a device text (any field of a device line) that begins with "=", "+", "-", "@", a tab or a
//   CR would run as a formula in a spreadsheet: it is written in double quotes behind a "'".
// Header titles are the program's own texts: they are quoted when needed, never guarded.
//
// Stateless; any thread.
class DeviceListFile final
{
public:
    // One field and its comma.
    static QByteArray field(const QString& text, bool deviceText);
    // The fields of one line with their commas, and the line end.
    static QByteArray line(const QStringList& fields, bool deviceText);
    // The whole file: the header line, then the device lines.
    static QByteArray content(const QStringList& header, const QList<QStringList>& rows);
    // Creates or truncates the file at `path` and writes the content. False when the file could
    // not be opened, written in full or closed; `error` (may be null) then gets the reason. A
    // file that failed part way may be left with part of the content.
    static bool write(const QString& path, const QStringList& header, const QList<QStringList>& rows,
                      QString* error = nullptr);
};

} // namespace zyn
