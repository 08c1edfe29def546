/*
 * Changes a recorder's network settings over one client session: login, a query for the interface
 * name, then the edit. A step runs only when the one before it gave 0, so the returned code
 * belongs to the first failure.
 */
#include "app/RecorderNetwork.h"

#include "platform/CMarkupSTL.h"
#include "registry/NVRAPIClient.h"

namespace zyn {

namespace {

constexpr const char* kDefaultInterface = "eth0";

const char* switchText(bool on)
{
    return on ? "true" : "false";
}

// Queries the interface name, then sends the edit; the result of the first failing step.
int editNetwork(NVRAPIClient& client, const RecorderNetValues& values)
{
    CMarkupSTL reply;
    if (const int result = client.queryNetCfg(reply); result != 0)
        return result;
    // Stays in force when the reply parses but holds no defaultNic element.
    std::string interfaceName = kDefaultInterface;
    const bool success = NVRAPIClient::parseResponse(reply, [&interfaceName](CMarkupSTL& content) {
        if (content.FindElem("defaultNic"))
            interfaceName = content.GetData();
    });
    // A rejected reply brings no code of its own, so 1 marks the failure and keeps 0 for success.
    if (!success)
        return 1;
    const CMarkupSTL request =
        client.buildRequest([&](CMarkupSTL& xml) { addRecorderNetContent(xml, interfaceName, values); });
    CMarkupSTL answer;
    return client.editNetCfg(request, answer);
}

} // namespace

void addRecorderNetContent(CMarkupSTL& xml, const std::string& interfaceName, const RecorderNetValues& values)
{
    xml.AddElem("content");
    xml.IntoElem();
    xml.AddElem("nicConfigs");
    xml.SetAttrib("type", "list");
    xml.IntoElem();
    xml.AddElem("item");
    xml.SetAttrib("id", interfaceName);
    xml.IntoElem();
    xml.AddElem("dhcpSwitch", switchText(values.dhcp));
    if (values.ipv6) {
        xml.AddElem("ipV6Switch", switchText(true));
        xml.AddElem("ipV6", values.address);
        xml.AddElem("gatewayV6", values.gateway);
        xml.AddElem("subLengthV6", values.prefixLength);
    } else {
        xml.AddElem("ip", values.address);
        xml.AddElem("gateway", values.gateway);
        xml.AddElem("mask", values.mask);
    }
    // Three steps out match the three steps in (content, nicConfigs, item), leaving the document
    // at the level where content was added.
    xml.OutOfElem();
    xml.OutOfElem();
    xml.OutOfElem();
}

int setRecorderNetwork(const DeviceInfo& device, const std::string& user, const std::string& password,
                       const RecorderNetValues& values)
{
    NVRAPIClient client(device.mac, device.ip1, device.httpPort);
    client.setUser(user).setPassword(password);
    int result = client.login();
    if (result == 0)
        result = editNetwork(client, values);
    // Reached after a failed login as well as a failed edit; the caller still gets that failure's
    // code.
    if (result != 0)
        client.logout();
    return result;
}

} // namespace zyn
