// The texts a device row makes of a record's values: type, version, name and up time. Every text
// of a record comes from the network, so none of these trusts its length or its characters.
#include "app/AppText.h"
#include "app/DeviceRowWords.h"
#include "app/MainWindow.h"

#include "common/QtText.h"
#include "platform/TextCore.h"

#include <QByteArray>

#include <charconv>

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

// "beta" (case matters) at p: new-protocol devices with a build drop it and the character in
// front of it, then append ".<build>.beta"; the others keep the text up to the end of "beta".
std::string versionUtf8(const zyn::DeviceInfoPtr& device)
{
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
    return text;
}

} // namespace

DeviceRowWords::DeviceRowWords()
    : m_day(zyn::translated("IDCS_DAY"))
    , m_hour(zyn::translated("IDCS_HOUR"))
    , m_minute(zyn::translated("IDCS_MINUTE"))
    , m_activated(zyn::translated("IDCS_DEV_YES_ACTIVATED"))
    , m_notActivated(zyn::translated("IDCS_DEV_NOT_ACTIVATED"))
{}

static_assert(MainWindow::ColumnCount <= DeviceRowWords::kColumns);

const QString& DeviceRowWords::typeText(const std::string& productSeries, bool* first)
{
    const auto [entry, added] = m_types.try_emplace(productSeries);
    if (added)
        entry->second = MainWindow::deviceTypeText(productSeries);
    if (first)
        *first = added;
    return entry->second;
}

const QString& DeviceRowWords::sharedText(int column, const std::string& utf8)
{
    LastText& last = m_lastTexts.at(size_t(column));
    if (last.made && last.utf8 == utf8)
        return last.text;
    last.made = true;
    last.utf8 = utf8;
    last.text = toQString(utf8);
    return last.text;
}

const QString& DeviceRowWords::sharedNumber(int column, int64_t number)
{
    LastNumber& last = m_lastNumbers.at(size_t(column));
    if (last.made && last.number == number)
        return last.text;
    last.made = true;
    last.number = number;
    last.text = QString::number(number);
    return last.text;
}

const QString& DeviceRowWords::activatedText(bool activated) const
{
    return activated ? m_activated : m_notActivated;
}

// One string made in place: a row's up time costs one allocation.
QString DeviceRowWords::upTimeText(int64_t seconds) const
{
    const int64_t days = seconds / 86400;
    const int64_t hours = seconds % 86400 / 3600;
    const int64_t minutes = seconds % 3600 / 60;
    const int64_t rest = seconds % 60;
    QString text;
    text.reserve(24 + m_day.size() + m_hour.size() + m_minute.size());
    const auto put = [&text](int64_t number, const QString& word) {
        char digits[24];
        const auto end = std::to_chars(digits, digits + sizeof digits, number).ptr;
        text.append(QLatin1StringView(digits, end - digits)).append(word);
    };
    if (days > 0)
        put(days, m_day);
    if (days > 0 || hours > 0)
        put(hours, m_hour);
    if (days > 0 || hours > 0 || minutes > 0)
        put(minutes, m_minute);
    else if (rest > 0)
        put(0, m_minute);
    return text;
}

QString MainWindow::deviceTypeText(const std::string& productSeries)
{
    const char* key = zyn::deviceTypeTranslationKey(productSeries);
    return *key ? zyn::translated(key) : toQString(productSeries);
}

QString MainWindow::formatUpTime(int64_t seconds)
{
    return DeviceRowWords().upTimeText(seconds);
}

QString MainWindow::versionText(const zyn::DeviceInfoPtr& device)
{
    return device ? toQString(versionUtf8(device)) : QString();
}

// Rows of one kind of device repeat most columns: those texts are shared (DeviceRowWords).
QStringList MainWindow::rowTexts(const zyn::DeviceInfoPtr& device, const QString& mac,
                                 DeviceRowWords& words) const
{
    const zyn::DeviceInfoPtr texts = recordForTexts(device);
    QStringList row(ColActivated + 1);
    row[ColName] = nameText(texts, m_deviceAliases.value(mac));
    row[ColType] = words.typeText(device->productSeries);
    row[ColModel] = isOnvif(*texts) ? modelText(texts) : words.sharedText(ColModel, texts->productModel);
    row[ColIp] = toQString(device->ip1);
    row[ColHttpPort] = words.sharedNumber(ColHttpPort, device->httpPort);
    row[ColDataPort] = words.sharedNumber(ColDataPort, device->dataPort);
    row[ColMask] = words.sharedText(ColMask, device->mask1);
    row[ColGateway] = words.sharedText(ColGateway, device->gateway);
    row[ColVersion] = words.sharedText(ColVersion, versionUtf8(texts));
    row[ColBuildDate] = words.sharedNumber(ColBuildDate, device->softBuildDate);
    row[ColMac] = mac;
    row[ColKernel] = words.sharedText(ColKernel, device->kernelVer);
    if (device->runningTime > 0)
        row[ColUpTime] = words.upTimeText(device->runningTime);
    row[ColActivated] = words.activatedText(device->activated != 0);
    return row;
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
