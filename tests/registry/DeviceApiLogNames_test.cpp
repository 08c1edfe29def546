// Log records of the device interface name their function by its short name ("get", "post",
// "uploadFile", "importConfig", "activateDevice"), and the user change's warning names
// "ModifyUser", the registry operation that sends it.

#include "registry/DeviceApi.h"

#include "common/StringUtil.h"
#include "registry/UserRequests.h"

#include "../support/PrivateNetns.h"
#include "FakeDevice.h"
#include "../support/ScratchLog.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <regex>
#include <unistd.h>

namespace {

using DeviceApiLogNames = zyn::test::ScratchLog;

// True when a record written from `file` under the function `function` has a text starting with
// `text` (records read "<file>:<line> <function>: <text>").
bool hasRecord(const std::string& log, const char* file, const char* function, const std::string& text)
{
    // Puts a backslash before each character that has a meaning in a pattern, so the text is
    // matched literally: "5.2.0" becomes "5\.2\.0". In the replacement, $& stands for the
    // character found.
    const std::regex escape(R"([.^$|()\[\]{}*+?\\])");
    const std::string pattern =
        std::string(file) + ":[0-9]+ " + function + ": " + std::regex_replace(text, escape, R"(\$&)");
    // The search is not anchored, so the record may stand anywhere in the log and may go on after
    // the text.
    return std::regex_search(log, std::regex(pattern));
}

} // namespace

TEST_F(DeviceApiLogNames, RecordsNameTheShortFunction)
{
    ZYN_RUN_IN_PRIVATE_NETNS();
    // One answer serves each request of the test: the status satisfies the plain calls, and the
    // phrase in the body is what importConfig needs before it reports 200.
    zyn::test::FakeDevice device("127.0.0.41", [](zyn::test::FakeConnection& c, const std::string&) {
        const std::string body = "<config>The import completed";
        return c.send("HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n"
                      + body);
    });
    ASSERT_TRUE(device.ok());
    // mkdtemp writes the final name over the X characters, so this has to be a writable array.
    char dir[] = "/tmp/zyn-lognames-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    const std::string path = std::string(dir) + "/settings.cfg";
    // The unnamed stream is destroyed at the end of the statement, which closes the file before
    // importConfig reads it.
    std::ofstream(path) << "cfg";

    DeviceApi api("AA:BB:CC:00:00:41", "127.0.0.41", "", device.port());
    api.setUser("admin").setTimeout(3000).setStallLimit(3000);
    std::string reply;
    EXPECT_EQ(api.get("GetDeviceInfo", reply), 200);
    EXPECT_EQ(api.post("SetNetBasicConfig", "<config/>", reply), 200);
    EXPECT_EQ(api.importConfig(zyn::utf8ToWide(path), reply), 200);
    EXPECT_EQ(api.activateDevice("5.2.0", "pw", false, ""), 200);
    CMarkupSTL document;
    // The empty login password cannot be encoded for a version below 5.1, so the call ends with -1
    // and leaves the warning looked for below.
    EXPECT_EQ(zyn::modifyUser(api, "5.0.1", "admin", "", "new", false, document), -1);

    const std::string log = logText();
    EXPECT_TRUE(hasRecord(log, "DeviceApi.cpp", "get", "get api: GetDeviceInfo")) << log;
    EXPECT_TRUE(hasRecord(log, "DeviceApi.cpp", "get", "get succeed, api: GetDeviceInfo")) << log;
    EXPECT_TRUE(hasRecord(log, "DeviceApi.cpp", "post", "post succeed, api: SetNetBasicConfig")) << log;
    EXPECT_TRUE(hasRecord(log, "DeviceApi.cpp", "uploadFile", "upload \"" + path + "\", api: ImportSetting"))
        << log;
    EXPECT_TRUE(hasRecord(log, "DeviceApi.cpp", "importConfig", "<config>The import completed")) << log;
    EXPECT_TRUE(hasRecord(log, "DeviceApi.cpp", "activateDevice", "activate device, softwareVersion: 5.2.0"))
        << log;
    EXPECT_TRUE(
        hasRecord(log, "UserRequests.cpp", "ModifyUser", "Base64Encode falied, mac: AA:BB:CC:00:00:41"))
        << log;
    EXPECT_EQ(log.find("DeviceApi::"), std::string::npos) << log;
    // rmdir removes only an empty directory, so the file goes first.
    std::remove(path.c_str());
    rmdir(dir);
}
