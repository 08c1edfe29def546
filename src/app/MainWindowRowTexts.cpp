// The texts a device row makes of a record's values: type, version, name and up time. Every text
// of a record comes from the network, so none of these trusts its length or its characters.
#include "app/AppText.h"
#include "app/MainWindow.h"

#include "common/QtText.h"
#include "platform/TextCore.h"

#include <QByteArray>

namespace {

// Percent-decoded, the bytes read as UTF-8. Only "%" followed by two hexadecimal digits is an
// escape; any other "%" stays as it stands (QUrl::fromPercentEncoding would turn "%zz" into a
// byte of its own making).
QString percentDecoded(const QString& text)
{
    const QByteArray in = text.toUtf8();
    QByteArray out;
    out.reserve(in.size());
    for (qsizetype i = 0; i < in.size(); ++i) {
        const int high = in[i] == '%' && i + 2 < in.size() ? zyn::platform::hexDigitValue(in[i + 1]) : -1;
        const int low = high >= 0 ? zyn::platform::hexDigitValue(in[i + 2]) : -1;
        if (low < 0) {
            out += in[i];
            continue;
        }
        out += static_cast<char>(high * 16 + low);
        i += 2;
    }
    return QString::fromUtf8(out);
}

bool isOnvif(const zyn::DeviceInfo& device)
{
    return device.productSeries == zyn::kDeviceTypeOnvif;
}

} // namespace

QString MainWindow::deviceTypeText(const std::string& productSeries)
{
    const char* key = zyn::deviceTypeTranslationKey(productSeries);
    return *key ? zyn::translated(key) : toQString(productSeries);
}

QString MainWindow::formatUpTime(int64_t seconds)
{
    const int64_t days = seconds / 86400;
    const int64_t hours = seconds % 86400 / 3600;
    const int64_t minutes = seconds % 3600 / 60;
    const int64_t rest = seconds % 60;
    const QString day = zyn::translated("IDCS_DAY");
    const QString hour = zyn::translated("IDCS_HOUR");
    const QString minute = zyn::translated("IDCS_MINUTE");
    if (days > 0)
        return QStringLiteral("%1%2%3%4%5%6")
            .arg(days)
            .arg(day)
            .arg(hours)
            .arg(hour)
            .arg(minutes)
            .arg(minute);
    if (hours > 0)
        return QStringLiteral("%1%2%3%4").arg(hours).arg(hour).arg(minutes).arg(minute);
    if (minutes > 0)
        return QStringLiteral("%1%2").arg(minutes).arg(minute);
    if (rest > 0)
        return QStringLiteral("0") + minute;
    return {};
}

// "beta" (case matters) at p: new-protocol devices with a build drop it and the character in
// front of it, then append ".<build>.beta"; the others keep the text up to the end of "beta".
QString MainWindow::versionText(const zyn::DeviceInfoPtr& device)
{
    if (!device)
        return {};
    const std::string& version = device->softwareVer;
    const size_t p = version.find("beta");
    const bool beta = p != std::string::npos;
    const bool newProtocol = zyn::isNewVersionDevice(device);
    const int32_t build = device->build;
    std::string text = beta ? version.substr(0, p + 4) : version;
    if (newProtocol && build > 0) {
        text = beta ? version.substr(0, p == 0 ? 0 : p - 1) : version;
        text += "." + std::to_string(build);
        if (beta)
            text += ".beta";
    } else if (!newProtocol && build > 0) {
        text += "(" + std::to_string(build) + ")";
    }
    return toQString(text);
}

QString MainWindow::nameText(const zyn::DeviceInfoPtr& device, const QString& alias)
{
    if (!device)
        return {};
    const QString name = alias.isEmpty() ? toQString(device->devName) : alias;
    return isOnvif(*device) ? percentDecoded(name) : name;
}

QString MainWindow::modelText(const zyn::DeviceInfoPtr& device)
{
    if (!device)
        return {};
    const QString model = toQString(device->productModel);
    return isOnvif(*device) ? percentDecoded(model) : model;
}
