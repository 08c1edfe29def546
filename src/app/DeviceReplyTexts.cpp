#include "app/DeviceReplyTexts.h"

#include "common/StringUtil.h"
#include "common/XmlFields.h"
#include "pages/PageXml.h"
#include "platform/CMarkupSTL.h"

namespace zyn {

namespace {

// The text of `leaf` inside the element at `path`; empty when the reply is empty (no XML) or
// either is missing.
std::string leafText(CMarkupSTL& reply, const std::string& path, const std::string& leaf)
{
    std::string text;
    if (enterXmlPath(reply, path))
        xmlChildText(reply, text, leaf);
    return text;
}

} // namespace

bool DeviceReplyTexts::wantsNameRefresh(const DeviceInfo& device)
{
    return device.productSeries == kDeviceTypeIpc && device.devName.size() >= kLongNameBytes;
}

bool DeviceReplyTexts::isCamera(const DeviceInfo& device)
{
    return toLowerCopy(device.productSeries) == toLowerCopy(kDeviceTypeIpc);
}

std::string DeviceReplyTexts::deviceName(CMarkupSTL& reply)
{
    return leafText(reply, "config/deviceInfo", "deviceName");
}

std::string DeviceReplyTexts::currentTime(CMarkupSTL& reply)
{
    return leafText(reply, "config/time/synchronizeInfo", "currentTime");
}

} // namespace zyn
