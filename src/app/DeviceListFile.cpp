/*
 * Turns the device list into bytes in memory first and then writes them to disk in a single call.
 * Text flows from content() through line() to field(), which settles the quoting of one value, and
 * write() passes the finished bytes to QFile.
 */
#include "app/DeviceListFile.h"

#include <QFile>

namespace zyn {

namespace {

bool needsQuotes(const QString& text)
{
    for (const QChar c : text)
        if (c == u',' || c == u'"' || c == u'\r' || c == u'\n')
            return true;
    return false;
}

// A spreadsheet reads a cell beginning with one of these as a formula.
bool startsLikeFormula(const QString& text)
{
    if (text.isEmpty())
        return false;
    const QChar c = text.front();
    return c == u'=' || c == u'+' || c == u'-' || c == u'@' || c == u'\t' || c == u'\r';
}

QString quoted(const QString& text)
{
    QString inner = text;
    inner.replace(QStringLiteral("\""), QStringLiteral("\"\""));
    return QLatin1Char('"') + inner + QLatin1Char('"');
}

} // namespace

QByteArray DeviceListFile::field(const QString& text, bool deviceText)
{
    QString out = text;
    // The formula test comes first because its result is already quoted and escaped, so commas
    // need no second pass: a device text =a,b becomes "'=a,b" and a plain a"b becomes "a""b".
    if (deviceText && startsLikeFormula(text))
        out = quoted(QLatin1Char('\'') + text);
    else if (needsQuotes(text))
        out = quoted(text);
    return out.toUtf8() + ',';
}

QByteArray DeviceListFile::line(const QStringList& fields, bool deviceText)
{
    QByteArray out;
    for (const QString& text : fields)
        out += field(text, deviceText);
    return out + "\r\n";
}

QByteArray DeviceListFile::content(const QStringList& header, const QList<QStringList>& rows)
{
    QByteArray out = line(header, false);
    for (const QStringList& row : rows)
        out += line(row, true);
    return out;
}

bool DeviceListFile::write(const QString& path, const QStringList& header, const QList<QStringList>& rows,
                           QString* error)
{
    const QByteArray bytes = content(header, rows);
    QFile file(path);
    bool ok = file.open(QIODevice::WriteOnly | QIODevice::Truncate);
    // The count is compared because write() returns -1 on failure and may report fewer bytes than
    // it was given.
    ok = ok && file.write(bytes) == bytes.size();
    ok = ok && file.flush();
    if (file.isOpen())
        file.close();
    // close() returns nothing, so a failure while closing can only be seen through error().
    ok = ok && file.error() == QFileDevice::NoError;
    if (!ok && error)
        *error = file.errorString();
    return ok;
}

} // namespace zyn
