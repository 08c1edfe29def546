// devsim's settings documents and change requests, driven by the curl command in a private
// network namespace: what a Set stores a Get returns, and malformed bodies are refused.

#include "devsim/Fleet.h"
#include "devsim/Http.h"
#include "devsim/Services.h"

#include "../support/FleetFixture.h"
#include "../support/PrivateNetns.h"
#include "../support/ScratchDir.h"
#include "CurlRunner.h"

#include <pugixml.hpp>

#include <cstdio>
#include <fstream>
#include <unistd.h>

using devsim::test::runCurl;

namespace {

const std::string& kPassword = zyn::test::kFleetPassword;
const std::string kDecl = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n";
const std::string kNs = devsim::kConfigNamespace;

// gtest builds a new fixture object for each test, so no device settings carry over between tests.
// The helpers dereference the fleet, so a test must call startFleet first, after it has entered
// its private namespace.
class DeviceApisTest : public ::testing::Test
{
protected:
    // Versions are dealt out by device index: {"5.0.3", "5.2.0"} with count 2 makes device 0 the
    // older one and device 1 the newer one. With no arguments there is a single 5.2.0 device.
    void startFleet(std::vector<std::string> versions = {"5.2.0"}, int count = 1)
    {
        fleet = zyn::test::startFleet({.count = count, .versions = std::move(versions)});
    }

    // Asks the fleet for the device's address and port on each call. The api text is appended
    // unescaped, so a channel can be part of it: "SetImageConfig/2".
    std::string url(const std::string& api, int i = 0)
    {
        const auto d = fleet->device(i);
        return "http://" + d.loopback + ":" + std::to_string(d.httpPort) + "/" + api;
    }

    // With --digest curl first asks without credentials and repeats the request once it has the
    // challenge. The checks therefore look at the status of the final answer, not of the first
    // 401.
    devsim::test::CurlResult get(const std::string& api, int i = 0)
    {
        return runCurl({"--digest", "-u", "admin:" + kPassword, url(api, i)});
    }

    // --data-binary turns the request into a POST and sends the bytes unchanged. A body must not
    // start with "@", because curl would then read a file of that name. No content type is set
    // here, so curl labels XML bodies as form data too.
    devsim::test::CurlResult post(const std::string& api, const std::string& body, int i = 0)
    {
        return runCurl({"--digest", "-u", "admin:" + kPassword, "--data-binary", body, url(api, i)});
    }

    // Gives the first text or CDATA piece of the first element that matches the path. A missing
    // path or an unreadable body gives an empty string, so such a failure shows up as a mismatch
    // and not as a crash. The text is copied out because doc dies on return.
    static std::string textAt(const std::string& body, const char* path)
    {
        pugi::xml_document doc;
        doc.load_string(body.c_str());
        return doc.first_element_by_path(path).text().get();
    }

    // Null until startFleet has run. Tests also use it directly, to turn knobs or to look at the
    // device state behind the HTTP answers.
    std::unique_ptr<devsim::Fleet> fleet;
};

// The attributes go straight after "<config", so a list that is not empty must begin with a space.
// Nothing is escaped, which lets callers pass nested elements and CDATA sections in inner.
std::string envelope(const std::string& attributes, const std::string& inner)
{
    return kDecl + "<config" + attributes + ">" + inner + "</config>";
}

std::string v10(const std::string& inner)
{
    return envelope(" version=\"1.0\" xmlns=\"" + kNs + "\"", inner);
}

} // namespace

TEST_F(DeviceApisTest, EnvelopeVersionsAndAttributes)
{
    ZYN_RUN_IN_PRIVATE_NETNS();
    startFleet();
    // The same valid payload goes into each envelope, so a refusal in the table can only come from
    // the attributes around it.
    const std::string osd = "<imageOsd><time><switch>false</switch></time></imageOsd>";
    const struct
    {
        std::string attributes;
        int status;
    } cases[] = {
        {" version=\"1.0\" xmlns=\"" + kNs + "\"", 200},
        {" version=\"1.7\" xmlns=\"" + kNs + "\"", 200},
        {"", 200},
        {" version=\"2.0\" xmlns=\"" + kNs + "\"", 400},
        {" version=\"1.7\" xmlns=\"http://elsewhere/ver10\"", 400},
    };
    // Versions 1.0 and 1.7 pass with the right namespace, and so does an envelope with no
    // attributes at all. Version 2.0 fails, and a good version does not make up for a foreign
    // namespace.
    for (const auto& c : cases)
        EXPECT_EQ(post("SetImageOsdConfig", envelope(c.attributes, osd)).httpStatus, c.status)
            << c.attributes;
    // Well-formed XML is not enough: the root element has to be config.
    EXPECT_EQ(post("SetImageOsdConfig", kDecl + "<settings>" + osd + "</settings>").httpStatus, 400);
    EXPECT_EQ(post("SetImageOsdConfig", "not xml").httpStatus, 400);
}

TEST_F(DeviceApisTest, SetThenGetReturnsWhatWasSet)
{
    ZYN_RUN_IN_PRIVATE_NETNS();
    startFleet();
    // The table below writes to channel 2, and the checks after the loop need channel 3 to be the
    // first one that does not exist.
    fleet->modify(0, [](devsim::DeviceState& d) { d.channels = 2; });
    // Each row posts body to set, then fetches get and compares the text at path with expect. Some
    // rows read back through another request name than the one they wrote with, such as
    // SetImageConfig/2 and GetImageConfigEx/2.
    const struct
    {
        const char* set;
        std::string body;
        const char* get;
        const char* path;
        const char* expect;
    } cases[] = {
        {"SetVideoStreamConfig",
         v10("<streams><item id=\"1\"><frameRate>15</frameRate><quality>higher</quality></item></streams>"),
         "GetVideoStreamConfig", "config/streams/item/frameRate", "15"},
        {"SetImageConfig", v10("<image><bright>70</bright><sharpen><switch>true</switch></sharpen></image>"),
         "GetImageConfig", "config/image/bright", "70"},
        {"SetImageConfig/2", v10("<image><bright>12</bright></image>"), "GetImageConfigEx/2",
         "config/image/bright", "12"},
        {"SetImageOsdConfig",
         envelope(" version=\"1.7\" xmlns=\"" + kNs + "\"",
                  "<types><dateFormat><enum>year-month-day</enum></dateFormat></types><imageOsd><channelName>"
                  "<name type=\"string\"><![CDATA[Gate <A>]]></name></channelName></imageOsd>"),
         "GetImageOsdConfig", "config/imageOsd/channelName/name", "Gate <A>"},
        {"SetDateAndTime",
         v10("<time><timezoneInfo><timeZone>GMT-05:00</timeZone><daylightSwitch>2</daylightSwitch></"
             "timezoneInfo></time>"),
         "GetDateAndTime", "config/time/timezoneInfo/timeZone", "GMT-05:00"},
        {"SetSecurityQuestion",
         v10("<securityQuestion><question><item><questionID>3</questionID><answer>Ms "
             "Lee</answer></item></question></securityQuestion>"),
         "GetSecurityQuestion", "config/securityQuestion/question/item/answer", "Ms Lee"},
    };
    // The rows run in order on one device and their effects add up: channel 1 gets brightness 70,
    // then channel 2 gets 12. The check after the loop relies on both writes having happened.
    for (const auto& c : cases) {
        // Stops the test on a refused Set, since the Get would then only compare an old value.
        ASSERT_EQ(post(c.set, c.body).httpStatus, 200) << c.set;
        const auto r = get(c.get);
        ASSERT_EQ(r.httpStatus, 200) << c.get;
        EXPECT_EQ(textAt(r.body, c.path), c.expect) << c.get << " " << r.body;
    }
    // Channel 1 kept its own values.
    EXPECT_EQ(textAt(get("GetImageConfigEx/1").body, "config/image/bright"), "70");
    // With two channels, 3 is out of range. The Ex request also needs a channel number, while
    // GetDeviceInfo does not take one.
    EXPECT_EQ(get("GetImageConfigEx/3").httpStatus, 404);
    EXPECT_EQ(get("GetImageConfigEx").httpStatus, 404);
    EXPECT_EQ(get("GetDeviceInfo/1").httpStatus, 404);
}

TEST_F(DeviceApisTest, ValuesAreCheckedAgainstTheDevicesTypes)
{
    ZYN_RUN_IN_PRIVATE_NETNS();
    startFleet();
    // Each row breaks one rule: a number above its range, text for a number, a word that is no
    // boolean, an unknown choice, an unknown element, plain text where child elements belong, an
    // unknown stream id, an unreadable time, and a config with nothing in it.
    const struct
    {
        const char* api;
        std::string body;
    } refused[] = {
        {"SetImageConfig", v10("<image><bright>101</bright></image>")},
        {"SetImageConfig", v10("<image><bright>bright</bright></image>")},
        {"SetImageConfig", v10("<image><mirrorSwitch>yes</mirrorSwitch></image>")},
        {"SetImageConfig", v10("<image><IRCutMode>sideways</IRCutMode></image>")},
        {"SetImageConfig", v10("<image><zoom>2</zoom></image>")},
        {"SetImageConfig", v10("<image><sharpen>3</sharpen></image>")},
        {"SetVideoStreamConfig", v10("<streams><item id=\"9\"><frameRate>10</frameRate></item></streams>")},
        {"SetDateAndTime", v10("<time><synchronizeInfo><type>PC</type><currentTime>yesterday</currentTime></"
                               "synchronizeInfo></time>")},
        {"SetImageOsdConfig", v10("")},
    };
    // Kept whole, so that the comparison after the loop notices a change in any image field, not
    // just in those the refused bodies name. The stream, time and OSD rows are checked by status
    // only.
    const std::string before = get("GetImageConfig").body;
    for (const auto& c : refused)
        EXPECT_EQ(post(c.api, c.body).httpStatus, 400) << c.body;
    EXPECT_EQ(get("GetImageConfig").body, before); // a refused Set changes nothing
}

TEST_F(DeviceApisTest, ManualTimeMovesTheDeviceClock)
{
    ZYN_RUN_IN_PRIVATE_NETNS();
    startFleet();
    ASSERT_EQ(post("SetDateAndTime", v10("<time><synchronizeInfo><type>manually</type>"
                                         "<currentTime><![CDATA[2030-01-02 03:04:05]]></currentTime>"
                                         "</synchronizeInfo></time>"))
                  .httpStatus,
              200);
    const std::string now = textAt(get("GetDateAndTime").body, "config/time/synchronizeInfo/currentTime");
    // The clock keeps running after the Set, so only the start of the text is compared: anything
    // from 03:00 to 03:09 passes, which leaves almost six minutes after 03:04:05. Searching with
    // rfind from position 0 matches only at the very beginning.
    EXPECT_EQ(now.rfind("2030-01-02 03:0", 0), 0u) << now;
}

TEST_F(DeviceApisTest, NewProtocolDevicesTakeTheAutomaticLocalZoneFlag)
{
    ZYN_RUN_IN_PRIVATE_NETNS();
    startFleet({"5.0.3", "5.2.0"}, 2);
    // Both devices get the same body, so the different answers below come from their versions
    // alone.
    const std::string body = v10("<time><synchronizeInfo><type>NTP</type><currentTimeInAutoLocalTimeZone>true"
                                 "</currentTimeInAutoLocalTimeZone></synchronizeInfo></time>");
    EXPECT_EQ(post("SetDateAndTime", body, 0).httpStatus, 400) << "older devices do not know it";
    ASSERT_EQ(post("SetDateAndTime", body, 1).httpStatus, 200);
    EXPECT_EQ(
        textAt(get("GetDateAndTime", 1).body, "config/time/synchronizeInfo/currentTimeInAutoLocalTimeZone"),
        "true");
    // Goes to the newer device, which knows the element, so the refusal is about the value "yes".
    EXPECT_EQ(post("SetDateAndTime",
                   v10("<time><synchronizeInfo><currentTimeInAutoLocalTimeZone>yes"
                       "</currentTimeInAutoLocalTimeZone></synchronizeInfo></time>"),
                   1)
                  .httpStatus,
              400)
        << "type-checked as a boolean";
}

TEST_F(DeviceApisTest, ATextSplitOverCdataSectionsIsStoredWhole)
{
    ZYN_RUN_IN_PRIVATE_NETNS();
    startFleet();
    // A CDATA section cannot contain "]]>", so the text "a ]]> b" has to be split inside that
    // mark: the first section holds "a ]]" and the second "> b".
    ASSERT_EQ(post("SetImageOsdConfig", v10("<imageOsd><channelName><name><![CDATA[a ]]]]><![CDATA[> b]]>"
                                            "</name></channelName></imageOsd>"))
                  .httpStatus,
              200);
    // textAt would return only the first section, "a ]]". The document is kept here so that all
    // pieces under the name can be joined.
    pugi::xml_document doc;
    doc.load_string(get("GetImageOsdConfig").body.c_str());
    std::string name; // served as two sections again
    for (pugi::xml_node piece : doc.first_element_by_path("config/imageOsd/channelName/name").children())
        name += piece.value();
    EXPECT_EQ(name, "a ]]> b");
}

TEST_F(DeviceApisTest, NotFoundKnobByPathOrName)
{
    ZYN_RUN_IN_PRIVATE_NETNS();
    startFleet();
    // An entry with a channel matches that path only, so plain GetImageConfig still answers. The
    // bare name set further down then blocks that request as well.
    fleet->setNotFound(0, "GetImageConfigEx/1", true);
    EXPECT_EQ(get("GetImageConfigEx/1").httpStatus, 404);
    EXPECT_EQ(get("GetImageConfig").httpStatus, 200);
    fleet->setNotFound(0, "GetImageConfig", true);
    EXPECT_EQ(get("GetImageConfig").httpStatus, 404);
}

TEST_F(DeviceApisTest, BitRateListsIsAFormPost)
{
    ZYN_RUN_IN_PRIVATE_NETNS();
    startFleet();
    // This request takes key=value pairs and not an XML document, although its answer is XML.
    const auto ok = post("GetBitRateLists", "streamId=2&resolution=704x576&encodeType=h265");
    ASSERT_EQ(ok.httpStatus, 200);
    EXPECT_EQ(textAt(ok.body, "config/bitRateLists/item"), "128");
    // Stream 2 accepted 704x576 above but refuses 1920x1080. A stream id that is not a number and
    // an XML body are refused as well.
    EXPECT_EQ(post("GetBitRateLists", "streamId=2&resolution=1920x1080&encodeType=h264").httpStatus, 400);
    EXPECT_EQ(post("GetBitRateLists", "streamId=x&resolution=704x576&encodeType=h264").httpStatus, 400);
    EXPECT_EQ(post("GetBitRateLists", v10("")).httpStatus, 400);
}

TEST_F(DeviceApisTest, ImportAsMultipartUploadAndExport)
{
    ZYN_RUN_IN_PRIVATE_NETNS();
    startFleet({"5.2.0", "5.0.1"}, 2);
    zyn::test::ScratchDir scratch("devsim_up");
    // The explicit length keeps the bytes after the embedded NUL; without it the string would end
    // after 25 bytes. The 30 bytes are the 29 written characters and the literal's closing NUL.
    // The dashes and line breaks look like a multipart delimiter, to show that the upload is not
    // cut there.
    ASSERT_TRUE(scratch.write("settings.bin", std::string("line1\r\n--not-a-boundary\r\n\0end", 30)));
    const std::string file = scratch.path("settings.bin");
    for (int i = 0; i < 2; ++i) {
        // -F makes curl send a multipart form: the word before "=" names the part, "@" loads the
        // file, and type= sets the part's content type.
        const auto r =
            runCurl({"--digest", "-u", "admin:" + kPassword, "-F",
                     "Filedata=@" + file + ";type=application/octet-stream", url("ImportSetting", i)});
        ASSERT_EQ(r.httpStatus, 200);
        EXPECT_NE(r.body.find("The import completed"), std::string::npos);
        EXPECT_EQ(fleet->device(i).configFile, std::string("line1\r\n--not-a-boundary\r\n\0end", 30));
        // The device keeps the bare file name, without the scratch directory it was read from.
        EXPECT_EQ(fleet->device(i).uploadedFileName, "settings.bin");
    }
    // New-protocol devices export Base64, the others the bytes.
    EXPECT_EQ(get("ExportSetting", 0).body, devsim::base64Encode(fleet->device(0).configFile));
    EXPECT_EQ(get("ExportSetting", 1).body, fleet->device(1).configFile);
    // Wrong part name or type.
    EXPECT_EQ(runCurl({"--digest", "-u", "admin:" + kPassword, "-F",
                       "file=@" + file + ";type=application/octet-stream", url("ImportSetting")})
                  .httpStatus,
              400);
    // The part name is right this time, so the content type alone causes the refusal.
    EXPECT_EQ(runCurl({"--digest", "-u", "admin:" + kPassword, "-F", "Filedata=@" + file + ";type=text/plain",
                       url("ImportSetting")})
                  .httpStatus,
              400);
}

TEST_F(DeviceApisTest, ImportSettingPasswordFollowsConfig)
{
    ZYN_RUN_IN_PRIVATE_NETNS();
    startFleet();
    const std::string data = devsim::base64Encode("abc");
    const std::string md5 = devsim::md5HexUpper(kPassword);
    // The closing tag is left off so that the password can be placed after config or inside it.
    // The file size counts Base64 characters: "abc" is 3 bytes but encodes to "YWJj", hence 4.
    const std::string config =
        "<config><file-size>4</file-size><file-data><![CDATA[" + data + "]]></file-data>";
    const std::string password =
        "<password encryptType=\"md5\" type=\"string\" maxLen=\"63\"><![CDATA[" + md5 + "]]></password>";
    // The password stands beside config as a second top-level element. The same two pieces with
    // the password nested inside are refused below.
    EXPECT_EQ(post("ImportSetting", kDecl + config + "</config>" + password).httpStatus, 200);
    EXPECT_EQ(fleet->device(0).configFile, "abc");
    EXPECT_EQ(post("ImportSetting", kDecl + config + password + "</config>").httpStatus,
              400); // inside config
    // Declares 9 characters where the data has 4. The password is in its accepted place, so the
    // size is what gets refused.
    const std::string badSize =
        "<config><file-size>9</file-size><file-data>" + data + "</file-data></config>";
    EXPECT_EQ(post("ImportSetting", kDecl + badSize + password).httpStatus, 400);
}

TEST_F(DeviceApisTest, LoadDefaultAndRestoreRoots)
{
    ZYN_RUN_IN_PRIVATE_NETNS();
    startFleet();
    // Moves hue away from 50, so that finding 50 again after LoadDefault proves a reset.
    ASSERT_EQ(post("SetImageConfig", v10("<image><hue>10</hue></image>")).httpStatus, 200);
    EXPECT_EQ(post("LoadDefault", kDecl + "<config/>").httpStatus, 400);
    EXPECT_EQ(post("LoadDefault", kDecl + "<LoadDefKeepItem/>").httpStatus, 200);
    EXPECT_EQ(textAt(get("GetImageConfig").body, "config/image/hue"), "50");
    // The HTTP login is correct here, so the 401 is the verdict on the password hash in the body.
    // The device must still be activated afterwards.
    EXPECT_EQ(post("RestoreFactorySettings", kDecl + "<password type=\"string\" encryptType=\"md5\">"
                                                 + devsim::md5HexUpper("wrong") + "</password>")
                  .httpStatus,
              401);
    EXPECT_TRUE(fleet->device(0).activated);
}

TEST_F(DeviceApisTest, ExpectContinueIsAnswered)
{
    ZYN_RUN_IN_PRIVATE_NETNS();
    startFleet();
    const std::string body = v10("<image><contrast>40</contrast></image>");
    const auto start = std::chrono::steady_clock::now();
    // With this header curl holds the body back until the device answers 100 Continue, but after
    // the 5 second time-out it sends the body anyway.
    const auto r = runCurl({"--digest", "-u", "admin:" + kPassword, "-H", "Expect: 100-continue",
                            "--expect100-timeout", "5", "--data-binary", body, url("SetImageConfig")});
    EXPECT_EQ(r.httpStatus, 200);
    // The status alone proves little, as a device that never sent the interim answer would still
    // reach 200 after 5 seconds. Finishing in under 3 shows that the answer came.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));
}

TEST(DevsimCrypto, AesRoundTripAndStrictBase64)
{
    std::string plain;
    const std::string hex = devsim::aesEncryptHex("admin", "pass");
    // Four bytes of text are padded to one 16-byte AES block, which is 32 hex digits.
    EXPECT_EQ(hex.size(), 32u);
    ASSERT_TRUE(devsim::aesDecryptHex("admin", hex, &plain));
    EXPECT_EQ(plain, "pass");
    // Without its first two digits the text stands for 15 bytes, which is not a whole block.
    EXPECT_FALSE(devsim::aesDecryptHex("admin", hex.substr(2), &plain));
    std::string upper = hex;
    for (char& c : upper)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    // Hex made up of digits alone looks the same in upper case, and there would be nothing to
    // refuse.
    if (upper != hex) {
        EXPECT_FALSE(devsim::aesDecryptHex("admin", upper, &plain)); // lower-case hex only
    }
    std::string out;
    EXPECT_TRUE(devsim::base64DecodeStrict("cGFzcw==", &out));
    EXPECT_EQ(out, "pass");
    // The first refused text has a character outside the Base64 alphabet; the next is 5 characters
    // long, not a multiple of four.
    EXPECT_FALSE(devsim::base64DecodeStrict("cGF*cw==", &out));
    EXPECT_FALSE(devsim::base64DecodeStrict("cGFzc", &out));
    EXPECT_TRUE(devsim::base64DecodeStrict("", &out));
}

TEST(DevsimMultipart, SplitsPartsAndKeepsBinaryContent)
{
    // The second part's content contains a line "--Xy", which is only the beginning of the
    // delimiter "--XyZ". A parser that matched too early would cut the content after "x".
    const std::string body =
        "--XyZ\r\nContent-Disposition: form-data; name=\"a\"\r\n\r\none\r\n"
        "--XyZ\r\nContent-Disposition: form-data; name=\"Filedata\"; filename=\"f.bin\"\r\n"
        "Content-Type: application/octet-stream\r\n\r\nx\r\n--Xy\r\n--XyZ--\r\n";
    std::vector<devsim::FormPart> parts;
    ASSERT_TRUE(devsim::parseMultipart("multipart/form-data; boundary=XyZ", body, &parts));
    ASSERT_EQ(parts.size(), 2u);
    EXPECT_EQ(parts[0].name, "a");
    EXPECT_EQ(parts[0].content, "one");
    EXPECT_EQ(parts[1].fileName, "f.bin");
    EXPECT_EQ(parts[1].contentType, "application/octet-stream");
    EXPECT_EQ(parts[1].content, "x\r\n--Xy");
    EXPECT_FALSE(devsim::parseMultipart("multipart/form-data", body, &parts));
    // The first 60 bytes end in "--Xy", one character short of the second delimiter, so part "a"
    // is never closed and parsing must fail.
    EXPECT_FALSE(devsim::parseMultipart("multipart/form-data; boundary=XyZ", body.substr(0, 60), &parts));
}
