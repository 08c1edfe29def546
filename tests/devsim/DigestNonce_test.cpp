// The simulated device's Digest nonces: good for their lifetime; a genuine nonce presented later
// with the right answer is refused with a challenge marked stale, anything else without.

#include "devsim/Http.h"

#include <gtest/gtest.h>

#include <string>

using devsim::Authenticator;
using devsim::HttpRequest;

namespace {

const std::string kUser = "admin";
const std::string kNoncePassword = "Nonce-pw-1";

// Takes the nonce from the challenge whose scheme is Digest. The scheme word is cut off up to the
// first space before parsing; with no space, npos + 1 wraps to 0 and the whole value is parsed.
// Without a Digest challenge the result is empty, which the first test asserts against.
std::string nonceOf(const Authenticator& auth)
{
    for (const auto& [name, value] : auth.challenge(false)) {
        const auto params = devsim::parseAuthParams(value.substr(value.find(' ') + 1));
        if (value.rfind("Digest ", 0) == 0)
            return params.at("nonce");
    }
    return {};
}

// A GET of /GetDeviceInfo answering `nonce` with these credentials.
HttpRequest answered(const std::string& nonce, const std::string& password)
{
    HttpRequest r;
    r.method = "GET";
    r.target = "/GetDeviceInfo";
    r.path = "GetDeviceInfo";
    r.version = "HTTP/1.1";
    // The RFC hash chain for qop=auth: ha1 covers user, realm and password, ha2 the method and
    // URI. The count 00000001 and the cnonce c0ffee are hashed into the response, so they must
    // stay equal to the ones written in the header below.
    const std::string ha1 = devsim::md5Hex(kUser + ":" + Authenticator::kRealm + ":" + password);
    const std::string ha2 = devsim::md5Hex("GET:/GetDeviceInfo");
    const std::string response = devsim::md5Hex(ha1 + ":" + nonce + ":00000001:c0ffee:auth:" + ha2);
    r.headers.emplace_back("Authorization", "Digest username=\"" + kUser + "\", realm=\""
                                                + Authenticator::kRealm + "\", nonce=\"" + nonce
                                                + "\", uri=\"/GetDeviceInfo\", qop=auth, nc=00000001, "
                                                  "cnonce=\"c0ffee\", response=\""
                                                + response + "\", algorithm=MD5");
    return r;
}

// Looks for the quoted form, so an unquoted stale=true would not count as marked.
bool markedStale(const devsim::HeaderList& challenge)
{
    for (const auto& [name, value] : challenge)
        if (value.find("stale=\"true\"") != std::string::npos)
            return true;
    return false;
}

} // namespace

TEST(DigestNonce, AFreshNonceIsAcceptedAndAnExpiredOneRefusedAsStale)
{
    Authenticator auth;
    const std::string nonce = nonceOf(auth);
    ASSERT_FALSE(nonce.empty());
    EXPECT_TRUE(auth.check(answered(nonce, kNoncePassword), kUser, kNoncePassword, false));

    auth.setNonceLifetime(-1); // every nonce has expired
    // The answer is computed with the right password, so the age of the nonce is what the refusal
    // and the stale mark rest on.
    const HttpRequest late = answered(nonce, kNoncePassword);
    EXPECT_FALSE(auth.check(late, kUser, kNoncePassword, false));
    EXPECT_TRUE(markedStale(auth.challenge(false, late, kUser, kNoncePassword)));
}

TEST(DigestNonce, NoStaleMarkForAWrongAnswerAForgedNonceOrBasicOnly)
{
    Authenticator auth;
    const std::string nonce = nonceOf(auth);
    auth.setNonceLifetime(-1);
    EXPECT_FALSE(markedStale(auth.challenge(false, answered(nonce, "wrong"), kUser, kNoncePassword)));
    std::string forged = nonce;
    // Changes one digit and keeps the length: a final '0' becomes '1', any other character becomes
    // '0', so the forged nonce is sure to differ from the real one.
    forged.back() = forged.back() == '0' ? '1' : '0';
    EXPECT_FALSE(markedStale(auth.challenge(false, answered(forged, kNoncePassword), kUser, kNoncePassword)));
    // The same late but right answer that earned the mark in the test above, now with the first
    // argument true.
    EXPECT_FALSE(markedStale(auth.challenge(true, answered(nonce, kNoncePassword), kUser, kNoncePassword)));
    Authenticator other; // another device's secret: its nonces are not genuine here
    EXPECT_FALSE(markedStale(other.challenge(false, answered(nonce, kNoncePassword), kUser, kNoncePassword)));
}
