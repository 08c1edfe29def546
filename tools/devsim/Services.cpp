#include "devsim/Services.h"

#include <arpa/inet.h>

#include <pugixml.hpp>

#include <cstring>
#include <ctime>

namespace devsim {

namespace {

struct Writer : pugi::xml_writer {
    std::string text;
    void write(const void* data, size_t size) override { text.append(static_cast<const char*>(data), size); }
};

std::string save(const pugi::xml_document& doc)
{
    Writer w;
    doc.save(w, "", pugi::format_raw | pugi::format_no_declaration);
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n" + w.text;
}

void text(pugi::xml_node parent, const char* name, const std::string& value)
{
    parent.append_child(name).text().set(value.c_str());
}

void cdata(pugi::xml_node parent, const char* name, const std::string& value, const char* type = "string")
{
    pugi::xml_node n = parent.append_child(name);
    n.append_attribute("type") = type;
    n.append_child(pugi::node_cdata).set_value(value.c_str());
}

pugi::xml_node envelope(pugi::xml_document& doc)
{
    pugi::xml_node config = doc.append_child("config");
    config.append_attribute("version") = "1.0";
    config.append_attribute("xmlns") = kConfigNamespace;
    return config;
}

HttpResponse xmlResponse(int status, const pugi::xml_document& doc)
{
    HttpResponse r;
    r.status = status;
    r.body = save(doc);
    return r;
}

HttpResponse statusResponse(int status, const char* description)
{
    pugi::xml_document doc;
    pugi::xml_node config = envelope(doc);
    config.append_attribute("status") = status == 200 ? "success" : "failed";
    config.append_attribute("errorCode") = status;
    config.append_attribute("errorDescription") = description;
    return xmlResponse(status, doc);
}

std::string localTimeText(std::time_t t)
{
    std::tm tm{};
    localtime_r(&t, &tm);
    char buf[80];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                  tm.tm_hour, tm.tm_min, tm.tm_sec);
    return buf;
}

std::string buildDateDigits(const std::string& date)
{
    std::string out;
    for (char c : date)
        if (c != '-')
            out += c;
    return out;
}

bool passwordMatches(const DeviceState& d, const Knobs& k, pugi::xml_node element)
{
    if (k.wrongPassword || d.password.empty())
        return false;
    const std::string nonce = element.attribute("nonce").value();
    const std::string digest = element.attribute("passwordDigest").value();
    if (nonce.empty() || digest.empty())
        return false;
    std::string mac = d.mac;
    for (char& c : mac)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return constantTimeEquals(digest, sha256Hex(mac + ":" + nonce + ":" + d.password));
}

HttpResponse loadInfo(const DeviceState& d)
{
    pugi::xml_document doc;
    pugi::xml_node info = envelope(doc).append_child("loadInfo");
    text(info, "netPort", std::to_string(d.dataPort));
    text(info, "deviceActivated", d.activated ? "true" : "false");
    return xmlResponse(200, doc);
}

HttpResponse deviceInfo(const DeviceState& d)
{
    pugi::xml_document doc;
    pugi::xml_node info = envelope(doc).append_child("deviceInfo");
    cdata(info, "deviceName", d.devName);
    cdata(info, "model", d.model);
    cdata(info, "softwareVersion", d.softwareVer);
    cdata(info, "softwareBuildDate", d.softBuildDate);
    cdata(info, "hardwareVersion", d.hardwareVer);
    cdata(info, "mac", d.mac);
    cdata(info, "kernelVersion", d.kernelVer);
    text(info, "passwordLevel", std::to_string(d.passwordLevel));
    text(info, "updateType", std::to_string(d.updateType));
    if (d.versionFlag >= 1 && d.versionFlag <= 254)
        text(info, "UIStyle", "1");
    return xmlResponse(200, doc);
}

HttpResponse netBasicConfig(const DeviceState& d)
{
    pugi::xml_document doc;
    pugi::xml_node config = envelope(doc);
    pugi::xml_node modes = config.append_child("types").append_child("ipSettingMode");
    text(modes, "enum", "dhcp");
    text(modes, "enum", "staticIp");
    pugi::xml_node tcp = config.append_child("tcpIp");
    pugi::xml_node mode = tcp.append_child("ipSettingMode");
    mode.append_attribute("type") = "ipSettingMode";
    mode.text().set(d.dhcp ? "dhcp" : "staticIp");
    pugi::xml_node dnsSwitch = tcp.append_child("dnsFromDhcpSwitch");
    dnsSwitch.append_attribute("type") = "boolean";
    dnsSwitch.text().set(d.dnsFromDhcp ? "true" : "false");
    cdata(tcp, "staticIp", d.ip);
    cdata(tcp, "staticIpMask", d.mask);
    cdata(tcp, "staticIpRoute", d.gateway);
    cdata(tcp, "dnsServer1", d.dns1);
    cdata(tcp, "dnsServer2", d.dns2);
    return xmlResponse(200, doc);
}

bool parseBool(const std::string& s, bool* out)
{
    if (s == "true") {
        *out = true;
        return true;
    }
    if (s == "false") {
        *out = false;
        return true;
    }
    return false;
}

HttpResponse setNetBasicConfig(DeviceState& d, const std::string& body, bool* changed)
{
    pugi::xml_document doc;
    if (!doc.load_string(body.c_str()))
        return statusResponse(400, "not XML");
    pugi::xml_node tcp = doc.child("config").child("tcpIp");
    if (!tcp)
        return statusResponse(400, "no tcpIp");
    DeviceState next = d;
    if (pugi::xml_node n = tcp.child("ipSettingMode")) {
        const std::string v = n.text().get();
        if (v != "dhcp" && v != "staticIp")
            return statusResponse(400, "ipSettingMode");
        next.dhcp = v == "dhcp";
    }
    if (pugi::xml_node n = tcp.child("dnsFromDhcpSwitch"))
        if (!parseBool(n.text().get(), &next.dnsFromDhcp))
            return statusResponse(400, "dnsFromDhcpSwitch");
    struct Field {
        const char* name;
        std::string* target;
        bool optional;
    } fields[] = {{"staticIp", &next.ip, false},        {"staticIpMask", &next.mask, false},
                  {"staticIpRoute", &next.gateway, true}, {"dnsServer1", &next.dns1, true},
                  {"dnsServer2", &next.dns2, true}};
    for (const Field& f : fields) {
        pugi::xml_node n = tcp.child(f.name);
        if (!n)
            continue;
        const std::string v = n.text().get();
        if (v.empty() && f.optional) {
            *f.target = "";
            continue;
        }
        if (!isIpv4(v))
            return statusResponse(400, f.name);
        *f.target = v;
    }
    *changed = next.ip != d.ip;
    d = next;
    return statusResponse(200, "ok");
}

} // namespace

bool isIpv4(const std::string& text)
{
    in_addr a{};
    return inet_pton(AF_INET, text.c_str(), &a) == 1;
}

bool isLoopbackAddress(const std::string& text)
{
    in_addr a{};
    return inet_pton(AF_INET, text.c_str(), &a) == 1 && (ntohl(a.s_addr) >> 24) == 127;
}

std::string searchResultXml(const DeviceState& d, const std::string& command, const std::string& result)
{
    pugi::xml_document doc;
    pugi::xml_node root = doc.append_child("multicastSearchResult");
    root.append_attribute("mac") = d.mac.c_str();
    if (!command.empty()) {
        root.append_attribute("command") = command.c_str();
        root.append_attribute("result") = result.c_str();
    }
    pugi::xml_node tcp = root.append_child("tcpIp");
    pugi::xml_node addrs = tcp.append_child("ipAddr");
    pugi::xml_node first = addrs.append_child("item");
    text(first, "ip", d.ip);
    text(first, "mask", d.mask);
    text(first, "route", d.gateway);
    text(first, "dhcpSwitch", d.dhcp ? "true" : "false");
    pugi::xml_node second = addrs.append_child("item");
    text(second, "ip", d.ip2);
    text(second, "mask", d.mask2);
    text(tcp, "dns1", d.dns1);
    text(tcp, "dns2", d.dns2);
    text(tcp, "encryptType", d.encryptType);
    pugi::xml_node port = root.append_child("port");
    text(port, "dataPort", std::to_string(d.dataPort));
    text(port, "httpPort", std::to_string(d.httpPort));
    pugi::xml_node p = root.append_child("productInfo");
    text(p, "productSeries", d.type);
    text(p, "softwareVer", d.softwareVer);
    text(p, "devName", d.devName);
    text(p, "softBuildDate", buildDateDigits(d.softBuildDate));
    text(p, "kernelVer", d.kernelVer);
    text(p, "hardwareVer", d.hardwareVer);
    text(p, "deviceActivated", d.activated ? "0" : "1"); // inverted: 1 means not activated
    text(p, "passwordLevel", std::to_string(d.passwordLevel));
    text(p, "productModel", d.model);
    text(p, "Manufacturery", d.manufacturer);
    text(p, "build", std::to_string(d.build));
    text(p, "versionFlag", std::to_string(d.versionFlag));
    text(p, "bootTime", localTimeText(d.bootTime));
    const long long running = static_cast<long long>(std::time(nullptr) - d.bootTime);
    text(p, "runningTime", std::to_string(running < 0 ? 0 : running));
    return save(doc);
}

HttpOutcome handleHttp(DeviceState& d, const Knobs& k, const HttpRequest& req, const Authenticator& auth)
{
    HttpOutcome out;
    struct Api {
        const char* name;
        const char* method;
        bool needsAuth;
    } static const apis[] = {
        {"GetLoadInfo", "GET", false},
        {"GetDeviceInfo", "GET", true},
        {"GetNetBasicConfig", "GET", true},
        {"SetNetBasicConfig", "POST", true},
    };
    const Api* api = nullptr;
    for (const Api& a : apis)
        if (req.path == a.name)
            api = &a;
    if (!api || k.notFound.count(req.path)) {
        out.response = statusResponse(404, "not found");
        return out;
    }
    if (req.method != api->method) {
        out.response = statusResponse(405, "method");
        return out;
    }
    if (api->needsAuth && !auth.check(req, d.user, k.wrongPassword ? std::string() : d.password, k.basicOnly)) {
        out.response = statusResponse(401, "unauthorized");
        out.response.headers = auth.challenge(k.basicOnly);
        return out;
    }
    const std::string name = api->name;
    if (name == "GetLoadInfo")
        out.response = loadInfo(d);
    else if (name == "GetDeviceInfo")
        out.response = deviceInfo(d);
    else if (name == "GetNetBasicConfig")
        out.response = netBasicConfig(d);
    else
        out.response = setNetBasicConfig(d, req.body, &out.networkChanged);
    return out;
}

void factoryReset(DeviceState& d)
{
    const DeviceState keep = d;
    d = DeviceState{};
    d.index = keep.index;
    d.mac = keep.mac;
    d.type = keep.type;
    d.model = keep.model;
    d.devName = keep.type == "ONVIF" ? "ONVIF Camera" : "Device " + std::to_string(keep.index + 1);
    d.softwareVer = keep.softwareVer;
    d.softBuildDate = keep.softBuildDate;
    d.versionFlag = keep.versionFlag;
    d.encryptType = keep.encryptType;
    d.httpPort = keep.factoryHttpPort;
    d.dataPort = keep.factoryDataPort;
    d.httpsPort = keep.httpsPort;
    d.factoryHttpPort = keep.factoryHttpPort;
    d.factoryDataPort = keep.factoryDataPort;
    d.factoryAddress = keep.factoryAddress;
    d.loopback = keep.factoryAddress;
    d.ip = keep.factoryAddress;
    d.bootTime = keep.bootTime;
    d.activated = false;
    d.password.clear();
}

std::string applyRestoreDefault(DeviceState& d)
{
    factoryReset(d);
    return "ok";
}

std::string applySetConfig(DeviceState& d, const Knobs& k, const std::string& commandXml, bool* changed)
{
    pugi::xml_document doc;
    if (!doc.load_string(commandXml.c_str()))
        return "badRequest";
    pugi::xml_node el = doc.document_element().child("searchSetIP");
    if (!el)
        return "badRequest";
    if (!passwordMatches(d, k, el))
        return "passwordError";
    DeviceState next = d;
    struct {
        const char* name;
        std::string* target;
    } addrs[] = {{"ipAddr", &next.ip}, {"maskAddr", &next.mask}, {"route", &next.gateway},
                 {"dns1", &next.dns1}, {"dns2", &next.dns2}};
    for (auto& a : addrs) {
        pugi::xml_attribute at = el.attribute(a.name);
        if (!at)
            continue;
        const std::string v = at.value();
        if (v.empty() && std::strncmp(a.name, "dns", 3) == 0) {
            *a.target = "";
            continue;
        }
        if (!isIpv4(v))
            return "badRequest";
        *a.target = v;
    }
    for (auto [name, target] : {std::pair{"dataPort", &next.dataPort}, std::pair{"httpPort", &next.httpPort}}) {
        pugi::xml_attribute at = el.attribute(name);
        if (!at)
            continue;
        const unsigned v = at.as_uint();
        if (v == 0 || v > 65535)
            return "badRequest";
        *target = static_cast<uint16_t>(v);
    }
    if (pugi::xml_attribute at = el.attribute("dhcpSwitch"))
        if (!parseBool(at.value(), &next.dhcp))
            return "badRequest";
    *changed = next.ip != d.ip || next.httpPort != d.httpPort || next.dataPort != d.dataPort;
    d = next;
    return "ok";
}

std::string applySetTelnet(DeviceState& d, const Knobs& k, const std::string& commandXml)
{
    pugi::xml_document doc;
    if (!doc.load_string(commandXml.c_str()))
        return "badRequest";
    pugi::xml_node el = doc.document_element().child("searchSetTelnet");
    if (!el)
        return "badRequest";
    if (!passwordMatches(d, k, el))
        return "passwordError";
    const std::string v = el.attribute("telnet").value();
    if (v != "on" && v != "off")
        return "badRequest";
    d.telnet = v == "on";
    return "ok";
}

} // namespace devsim
