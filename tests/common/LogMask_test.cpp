#include "common/LogMask.h"

#include <gtest/gtest.h>

namespace {

struct MaskCase
{
    const char* in;
    const char* out;
};

class MaskSecrets : public ::testing::TestWithParam<MaskCase>
{};

TEST_P(MaskSecrets, ReplacesSecretValuesOnly)
{
    EXPECT_EQ(zyn::maskSecrets(GetParam().in), GetParam().out);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MaskSecrets,
    ::testing::Values(
        MaskCase{"<password>abc</password>", "<password>******</password>"},
        MaskCase{"<Password><![CDATA[a<b>c]]></Password>", "<Password>******</Password>"},
        MaskCase{"<token>t1</token><sessionId>{s}</sessionId><user>bob</user>",
                 "<token>******</token><sessionId>******</sessionId><user>bob</user>"},
        MaskCase{"<newPassword>x</newPassword><oldPwd>y</oldPwd>",
                 "<newPassword>******</newPassword><oldPwd>******</oldPwd>"},
        MaskCase{"<password/><password></password>", "<password/><password></password>"},
        // A body cut inside a secret element leaks nothing of it.
        MaskCase{"<a><password>abcdef", "<a><password>******"},
        MaskCase{"<user name=\"bob\" password=\"pw 1\"/>", "<user name=\"bob\" password=\"******\"/>"},
        MaskCase{"Cookie: sessionId=abc123; lang=en", "Cookie: ******; lang=en"},
        MaskCase{"Set: lang=en; sessionId=abc123", "Set: lang=en; sessionId=******"},
        MaskCase{"user=bob&password=p%40ss&x=1", "user=bob&password=******&x=1"},
        MaskCase{"http://h/api?token=zz&page=2", "http://h/api?token=******&page=2"},
        MaskCase{"{\"userName\": \"bob\", \"password\": \"p,w\"}",
                 "{\"userName\": \"bob\", \"password\": \"******\"}"},
        MaskCase{"Authorization: Digest username=\"a\", response=\"ff\"\r\nHost: x",
                 "Authorization: ******\r\nHost: x"},
        MaskCase{"no secrets here: ip=1.2.3.4, mac: AA:BB", "no secrets here: ip=1.2.3.4, mac: AA:BB"},
        MaskCase{"", ""}));

TEST(MaskSecret, FixedMaskHidesLengthAndEmptyStaysEmpty)
{
    EXPECT_EQ(zyn::maskSecret("a"), zyn::maskSecret("a much longer password"));
    EXPECT_EQ(zyn::maskSecret("pw"), zyn::kLogMask);
    EXPECT_EQ(zyn::maskSecret(""), "");
}

TEST(MaskSecret, SecretNames)
{
    for (const char* name : {"password", "PWD", "userPassword", "passwd", "token", "sessionId", "Cookie",
                             "secretKey", "privateKey"})
        EXPECT_TRUE(zyn::isSecretName(name)) << name;
    for (const char* name : {"userName", "ip", "mac", "deviceName", "nonce"})
        EXPECT_FALSE(zyn::isSecretName(name)) << name;
}

} // namespace
