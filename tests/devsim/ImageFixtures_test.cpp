// The image page's fixtures as a simulated camera's "image1" document: served as stored on the
// channel query and the plain one, a document sent back unchanged is taken, and one that carries
// an element the camera does not have is refused.

#include "devsim/Fleet.h"
#include "devsim/Services.h"

#include "../support/FleetFixture.h"
#include "../support/ImageFixtures.h"
#include "../support/PrivateNetns.h"
#include "CurlRunner.h"

#include <gtest/gtest.h>

using devsim::test::runCurl;

namespace {

// Stored answers are kept without this line and the device puts it in front when serving, so the
// comparisons and the posted bodies add it themselves.
const std::string kDeclaration = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n";

// The helpers all go through `fleet`, so a test must start one before it calls any of them.
class ImageFixtures : public ::testing::Test
{
protected:
    std::string url(const std::string& api) const
    {
        const auto d = fleet->device(0);
        return "http://" + d.loopback + ":" + std::to_string(d.httpPort) + "/" + api;
    }
    devsim::test::CurlResult get(const std::string& api) const
    {
        return runCurl({"--digest", "-u", "admin:" + zyn::test::kFleetPassword, url(api)});
    }
    devsim::test::CurlResult post(const std::string& api, const std::string& body) const
    {
        // curl sends the body byte for byte, with the declaration's CRLF intact. It would take a
        // value starting with '@' as a file name, but the bodies here start with '<'.
        return runCurl(
            {"--digest", "-u", "admin:" + zyn::test::kFleetPassword, "--data-binary", body, url(api)});
    }
    void store(const std::string& answer)
    {
        // Replaces the whole section, so a test can call it again to drop what an earlier Set left
        // behind.
        fleet->modify(0, [&](devsim::DeviceState& d) { d.sections["image1"] = answer; });
    }

    // Null until a test starts it, which has to happen after the test has entered its private
    // network namespace.
    std::unique_ptr<devsim::Fleet> fleet;
};

TEST_F(ImageFixtures, TheNamespaceIsDevsims)
{
    // Needs no device: it only compares two constants, which the fixtures and the simulator each
    // hold for themselves.
    EXPECT_EQ(zyn::test::kImageNamespace, devsim::kConfigNamespace);
}

TEST_F(ImageFixtures, AStoredAnswerIsServedOnBothQueries)
{
    ZYN_RUN_IN_PRIVATE_NETNS();
    fleet = zyn::test::startFleet({.count = 1});
    // The last answer is an empty image element, which shows that the device serves what is stored
    // without filling in elements.
    for (const std::string& answer : {zyn::test::fullImageAnswer(), zyn::test::minimalImageAnswer(),
                                      std::string("<answer><image/></answer>")}) {
        store(answer);
        for (const char* api : {"GetImageConfigEx/1", "GetImageConfig"}) {
            const auto reply = get(api);
            EXPECT_EQ(reply.httpStatus, 200) << api;
            EXPECT_EQ(reply.body, kDeclaration + answer) << api;
        }
    }
}

TEST_F(ImageFixtures, TheFullCameraTakesItsOwnAnswerBackAndRefusesAnUnknownElement)
{
    ZYN_RUN_IN_PRIVATE_NETNS();
    fleet = zyn::test::startFleet({.count = 1});
    store(zyn::test::fullImageAnswer());
    EXPECT_EQ(post("SetImageConfig/1", kDeclaration + zyn::test::fullImageAnswer()).httpStatus, 200);
    // The match starts at the end of the opening tag, so only the element's value changes and its
    // attributes stay as they were.
    const std::string changed =
        zyn::test::fullImageAnswerWith("\">smart</illuminationMode>", "\">irLight</illuminationMode>");
    EXPECT_EQ(post("SetImageConfig", kDeclaration + changed).httpStatus, 200);
    // The Set went without a channel and the read names channel 1, so both must reach the same
    // stored document.
    EXPECT_EQ(get("GetImageConfigEx/1").body, kDeclaration + changed);
    // This text has to match the fixture to the letter, since the element is cut out by plain
    // string replacement.
    const std::string bright = "<bright type=\"uint32\" min=\"0\" max=\"100\" default=\"50\">61</bright>";
    const std::string withoutBright = zyn::test::fullImageAnswerWith(bright, "");
    store(withoutBright);
    // The refused document differs from the stored one by a single added element, so nothing else
    // can be the reason for the 400.
    const std::string appended =
        zyn::test::replacedOnce(withoutBright, "</image>", "<bright>0</bright></image>");
    EXPECT_EQ(post("SetImageConfig/1", kDeclaration + appended).httpStatus, 400);
    EXPECT_EQ(get("GetImageConfig").body, kDeclaration + withoutBright) << "a refused Set changes nothing";
}

} // namespace
