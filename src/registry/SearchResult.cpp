// The parser of "multicastSearchResult" documents.
#include "registry/DeviceManager.h"
#include "registry/SearchResult.h"

#include "common/TimeUtils.h"
#include "common/XmlFields.h"
#include "platform/CMarkupSTL.h"
#include "platform/TextCore.h"

#include <climits>
#include <cstdint>

namespace zyn {

// Reads leading white space, one sign and then digits, and stops at the first other character: "
// -12ab" gives -12. Text without digits gives 0, so the result does not tell a bad number from a
// real zero. Values outside the 32-bit range are clamped to its nearest end.
int32_t searchResultInt(const std::string& text)
{
    size_t i = 0;
    while (i < text.size()
           && (text[i] == ' ' || text[i] == '\t' || text[i] == '\n' || text[i] == '\v' || text[i] == '\f'
               || text[i] == '\r'))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    // Accumulated as a magnitude that stops growing once it is past the 32-bit range.
    int64_t magnitude = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        // Further digits are still consumed but no longer added. The magnitude stays below about
        // 4.3e10, which fits 64 bits and is already past the range that the clamps below test.
        if (magnitude <= INT64_C(1) << 32)
            magnitude = magnitude * 10 + (text[i] - '0');
    }
    const int64_t value = negative ? -magnitude : magnitude;
    if (value > INT32_MAX)
        return INT32_MAX;
    if (value < INT32_MIN)
        return INT32_MIN;
    return static_cast<int32_t>(value);
}

// Keeps the low 16 bits instead of clamping: "65537" gives 1 and "-1" gives 65535.
uint16_t searchResultPort(const std::string& text)
{
    return static_cast<uint16_t>(static_cast<uint32_t>(searchResultInt(text)) & 0xFFFFu);
}

int32_t searchResultBootTime(const std::string& text)
{
    // Every field of the pattern has a width, so no number read can overflow.
    const TimeValue t = parseDateTime(text, kDateTimeFormat);
    // A negative time and one too large for the field both become -1.
    if (t < 0 || t > INT32_MAX)
        return -1;
    return static_cast<int32_t>(t);
}

namespace {

// The text of the first element of that name at the current level, searched from the level's
// first element; the document stays on it.
bool childText(CMarkupSTL& doc, const char* name, std::string& out)
{
    doc.ResetMainPos();
    if (!doc.FindElem(name))
        return false;
    out = doc.GetData();
    return true;
}

// An absent element leaves the field as it was, so the defaults of DeviceInfo survive; readInt and
// readPort keep the same rule.
void readText(CMarkupSTL& doc, const char* name, std::string& field)
{
    std::string text;
    if (childText(doc, name, text))
        field = std::move(text);
}

void readInt(CMarkupSTL& doc, const char* name, int32_t& field)
{
    std::string text;
    if (childText(doc, name, text))
        field = searchResultInt(text);
}

void readPort(CMarkupSTL& doc, const char* name, uint16_t& field)
{
    std::string text;
    if (childText(doc, name, text))
        field = searchResultPort(text);
}

} // namespace

// Gives null for null or empty text, text that does not parse and a different root element. Past
// that point nothing is refused: a missing section or element just leaves its fields at their
// defaults. The MAC comes from the caller, not from the document. Each section entered is left
// again with OutOfElem, so that the next one is looked up at the root's level.
std::shared_ptr<DeviceInfo> DeviceManager::parseSearchResult(const char* mac, const char* xml)
{
    if (!xml || !*xml)
        return nullptr;
    CMarkupSTL doc;
    if (!doc.SetDoc(xml))
        return nullptr;
    doc.ResetPos();
    if (!doc.FindElem("multicastSearchResult") || !doc.IntoElem())
        return nullptr;

    auto device = std::make_shared<DeviceInfo>(mac);
    std::string text;

    if (xmlEnter(doc, "tcpIp")) {
        if (xmlEnter(doc, "ipAddr")) {
            doc.ResetMainPos();
            if (doc.FindElem("item")) {
                if (doc.IntoElem()) {
                    readText(doc, "ip", device->ip1);
                    readText(doc, "mask", device->mask1);
                    readText(doc, "route", device->gateway);
                    // When the element is present, text other than "true", in any letter case,
                    // switches the flag off.
                    if (childText(doc, "dhcpSwitch", text))
                        device->dhcpSwitch = platform::equalsIgnoreCase(text, "true");
                    doc.OutOfElem();
                }
                // OutOfElem has put the cursor back on the first item, so this search goes on to
                // the second. A ResetMainPos here would find the first one again. Only address and
                // mask are taken from the second item.
                if (doc.FindElem("item") && doc.IntoElem()) {
                    readText(doc, "ip", device->ip2);
                    readText(doc, "mask", device->mask2);
                    doc.OutOfElem();
                }
            }
            doc.OutOfElem();
        }
        readText(doc, "dns1", device->dns1);
        readText(doc, "dns2", device->dns2);
        readText(doc, "encryptType", device->encryptType);
        doc.OutOfElem();
    }

    if (xmlEnter(doc, "port")) {
        readPort(doc, "dataPort", device->dataPort);
        readPort(doc, "httpPort", device->httpPort);
        doc.OutOfElem();
    }

    if (xmlEnter(doc, "productInfo")) {
        readText(doc, "productSeries", device->productSeries);
        readText(doc, "softwareVer", device->softwareVer);
        readText(doc, "devName", device->devName);
        readInt(doc, "softBuildDate", device->softBuildDate);
        readText(doc, "kernelVer", device->kernelVer);
        readText(doc, "hardwareVer", device->hardwareVer);
        // The stored value is the reverse of the element's number: "1" gives 0, and other text
        // gives 1.
        if (childText(doc, "deviceActivated", text))
            device->activated = searchResultInt(text) == 1 ? 0 : 1;
        readInt(doc, "passwordLevel", device->passwordLevel);
        readText(doc, "productModel", device->productModel);
        readText(doc, "Manufacturery", device->Manufacturery);
        readInt(doc, "build", device->build);
        readInt(doc, "versionFlag", device->versionFlag);
        // Unlike an absent element, which keeps the default, a time outside the accepted range
        // stores -1.
        if (childText(doc, "bootTime", text))
            device->bootTime = searchResultBootTime(text);
        readInt(doc, "runningTime", device->runningTime);
        doc.OutOfElem();
    }
    return device;
}

} // namespace zyn
