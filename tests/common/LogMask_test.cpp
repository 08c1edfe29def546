/*
 * Checks that masking replaces secret values with a fixed text and leaves the rest of the message
 * as it was. A table of input and expected output covers XML, cookies, query strings, JSON and
 * headers, and a single parameterized test compares each row in full. Separate tests cover the
 * mask for a lone value and the rule that decides which names are secret.
 */
#include "common/LogMask.h"

#include "../support/NamedRows.h"

#include <gtest/gtest.h>

#include <ostream>

namespace {

struct MaskCase
{
    const char* name;
    const char* in;
    const char* out;
};
// GoogleTest finds this overload by argument type and prints the row's name instead of its raw
// bytes.
void PrintTo(const MaskCase& row, std::ostream* os)
{
    *os << row.name;
}

class MaskSecrets : public ::testing::TestWithParam<MaskCase>
{};

TEST_P(MaskSecrets, ReplacesSecretValuesOnly)
{
    EXPECT_EQ(zyn::maskSecrets(GetParam().in), GetParam().out);
}

// Rows whose two texts are equal guard against masking too much. The expected text is compared
// whole, so a row also fixes where a mask ends: the JSON password "p,w" is hidden past its comma,
// while a cookie's mask stops at the semicolon.
const MaskCase kMaskRows[] = {
    {"xml element", "<password>abc</password>", "<password>******</password>"},
    {"cdata element", "<Password><![CDATA[a<b>c]]></Password>", "<Password>******</Password>"},
    {"token and session id beside a user", "<token>t1</token><sessionId>{s}</sessionId><user>bob</user>",
     "<token>******</token><sessionId>******</sessionId><user>bob</user>"},
    {"new and old password elements", "<newPassword>x</newPassword><oldPwd>y</oldPwd>",
     "<newPassword>******</newPassword><oldPwd>******</oldPwd>"},
    {"empty elements stay", "<password/><password></password>", "<password/><password></password>"},
    // A body cut inside a secret element leaks nothing of it.
    {"cut inside a secret element", "<a><password>abcdef", "<a><password>******"},
    {"attribute", "<user name=\"bob\" password=\"pw 1\"/>", "<user name=\"bob\" password=\"******\"/>"},
    {"cookie first", "Cookie: sessionId=abc123; lang=en", "Cookie: ******; lang=en"},
    {"cookie after another", "Set: lang=en; sessionId=abc123", "Set: lang=en; sessionId=******"},
    {"query form", "user=bob&password=p%40ss&x=1", "user=bob&password=******&x=1"},
    {"url query", "http://h/api?token=zz&page=2", "http://h/api?token=******&page=2"},
    {"json", "{\"userName\": \"bob\", \"password\": \"p,w\"}",
     "{\"userName\": \"bob\", \"password\": \"******\"}"},
    {"authorization header", "Authorization: Digest username=\"a\", response=\"ff\"\r\nHost: x",
     "Authorization: ******\r\nHost: x"},
    {"no secrets", "no secrets here: ip=1.2.3.4, mac: AA:BB", "no secrets here: ip=1.2.3.4, mac: AA:BB"},
    {"empty text", "", ""},
};

INSTANTIATE_TEST_SUITE_P(Rows, MaskSecrets, ::testing::ValuesIn(kMaskRows), zyn::test::RowName());

TEST(MaskSecret, FixedMaskHidesLengthAndEmptyStaysEmpty)
{
    // One character and a long phrase give the same mask, so a log does not reveal a password's
    // length.
    EXPECT_EQ(zyn::maskSecret("a"), zyn::maskSecret("a much longer password"));
    EXPECT_EQ(zyn::maskSecret("pw"), zyn::kLogMask);
    EXPECT_EQ(zyn::maskSecret(""), "");
}

TEST(MaskSecret, SecretNames)
{
    // Matching ignores case ("PWD") and also finds the word inside a longer name ("userPassword").
    for (const char* name : {"password", "PWD", "userPassword", "passwd", "token", "sessionId", "Cookie",
                             "secretKey", "privateKey"})
        EXPECT_TRUE(zyn::isSecretName(name)) << name;
    for (const char* name : {"userName", "ip", "mac", "deviceName", "nonce"})
        EXPECT_FALSE(zyn::isSecretName(name)) << name;
}

} // namespace
