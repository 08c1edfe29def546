// Masking texts that a broken or hostile device can send: unclosed tags, endless attribute values,
// secret elements that never close. Each is masked in one pass (the ctest time-out catches a
// return of the quadratic pass; bench/LogMask_bench shows the growth) and with memory of the order
// of the text. A text cut for the log before masking shows nothing that masking the whole text
// hides.

#include "common/LogMask.h"

#include "../support/PeakMemory.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace {

constexpr size_t kHostileBytes = 256 * 1024;

std::string repeat(std::string_view unit, size_t bytes)
{
    std::string out;
    out.reserve(bytes + unit.size());
    while (out.size() < bytes)
        out += unit;
    return out;
}

struct HostileCase
{
    const char* name;
    const char* head; // once at the start
    const char* unit; // then repeated to kHostileBytes
    const char* expected; // the masked text; nullptr: the text unchanged
};

class MaskHostileText : public ::testing::TestWithParam<HostileCase>
{};

TEST_P(MaskHostileText, OnePassWithMemoryOfTheTextsOrder)
{
    const HostileCase& c = GetParam();
    const std::string text = c.head + repeat(c.unit, kHostileBytes);
    zyn::test::PeakMemory peak;
    const std::string masked = zyn::maskSecrets(text);
    if (zyn::test::kPeakMemoryIsMeaningful) {
        EXPECT_LT(peak.growth(), 8 * static_cast<int64_t>(kHostileBytes)); // the old pass took gigabytes
    }
    EXPECT_EQ(masked, c.expected ? std::string(c.expected) : text);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, MaskHostileText,
    ::testing::Values(HostileCase{"StartTagsWithoutEnd", "", "<a", nullptr},
                      HostileCase{"StartTagsWithAttributeSpace", "", "<a ", nullptr},
                      HostileCase{"SecretStartTagsWithoutEnd", "", "<password ", nullptr},
                      HostileCase{"UnclosedElements", "", "<a>", nullptr},
                      HostileCase{"UnclosedSecretElements", "", "<password>", "<password>******"},
                      HostileCase{"SecretElementsClosedByOthers", "", "<pwd></a>", "<pwd>******"},
                      HostileCase{"AttributeValuesNeverClosed", "", "<a x=\"", nullptr},
                      HostileCase{"SecretAttributeNeverClosed", "<a password=\"", "<b",
                                  "<a password=\"******"},
                      HostileCase{"SecretPairsWithoutSeparator", "", "token=", "token=******"},
                      HostileCase{"ClosingTagsOnly", "", "</password", nullptr}),
    [](const ::testing::TestParamInfo<HostileCase>& info) { return std::string(info.param.name); });

struct CutCase
{
    const char* name;
    const char* text; // holds kSecret once
};

constexpr std::string_view kSecret = "S3cr3tV4lue";

class MaskCutText : public ::testing::TestWithParam<CutCase>
{};

// Every cut, one byte at a time: no three characters of the secret in a row reach the log.
TEST_P(MaskCutText, NoCutShowsAPieceOfTheSecret)
{
    const std::string text = GetParam().text;
    ASSERT_NE(text.find(kSecret), std::string::npos);
    for (size_t cut = 0; cut <= text.size() + 1; ++cut) {
        const std::string shown = zyn::maskSecretsPrefix(text, cut);
        for (size_t i = 0; i + 3 <= kSecret.size(); ++i)
            EXPECT_EQ(shown.find(kSecret.substr(i, 3)), std::string::npos) << "cut " << cut << ": " << shown;
    }
    EXPECT_EQ(zyn::maskSecretsPrefix(text, text.size()), zyn::maskSecrets(text));
}

INSTANTIATE_TEST_SUITE_P(
    Texts, MaskCutText,
    ::testing::Values(
        CutCase{"SecretElement", "<config><password>S3cr3tV4lue</password><user>bob</user></config>"},
        CutCase{"SecretCdata", "<config><oldPwd><![CDATA[S3cr3tV4lue]]></oldPwd></config>"},
        CutCase{"SecretAttribute", "<user name=\"bob\" password=\"S3cr3tV4lue\"/>"},
        CutCase{"AuthorizationLine",
                "Host: x\r\nAuthorization: Digest response=\"S3cr3tV4lue\"\r\nAccept: */*"},
        CutCase{"FormPair", "user=bob&password=S3cr3tV4lue&x=1"},
        CutCase{"JsonPair", "{\"userName\": \"bob\", \"password\": \"S3cr3tV4lue\"}"},
        CutCase{"CookiePair", "Cookie: sessionId=S3cr3tV4lue; lang=en"},
        CutCase{"SecurityAnswer",
                "<securityQuestion><item><questionID>1</questionID><answer><![CDATA[S3cr3tV4lue]]></answer>"
                "</item></securityQuestion>"}),
    [](const ::testing::TestParamInfo<CutCase>& info) { return std::string(info.param.name); });

TEST(MaskSecretsPrefix, NeverCutsAUtf8Sequence)
{
    const std::string text = "ab\xE5\xAF\xBC\xE5\x85\xA5"; // "ab" and two 3-byte characters
    EXPECT_EQ(zyn::maskSecretsPrefix(text, 3), "ab");
    EXPECT_EQ(zyn::maskSecretsPrefix(text, 4), "ab");
    EXPECT_EQ(zyn::maskSecretsPrefix(text, 5), "ab\xE5\xAF\xBC");
    EXPECT_EQ(zyn::maskSecretsPrefix(text, 100), text);
    EXPECT_EQ(zyn::maskSecretsPrefix(text, 0), "");
}

TEST(MaskSecrets, SecurityQuestionAnswersLikePasswords)
{
    const std::string reply = "<securityQuestion><question><item><questionID type=\"uint32\">1</questionID>"
                              "<answer type=\"string\" maxLen=\"63\"><![CDATA[Rex]]></answer></item>"
                              "</question></securityQuestion>";
    EXPECT_EQ(zyn::maskSecrets(reply), "<securityQuestion><question><item><questionID type=\"uint32\">1"
                                       "</questionID><answer type=\"string\" maxLen=\"63\">******</answer>"
                                       "</item></question></securityQuestion>");
}

} // namespace
