// A decode that runs while the objects of this file are initialised, before main(): the decode
// table must already hold its values then, whatever order the files are initialised in.

#include "common/Base64.h"

#include <gtest/gtest.h>

#include <string>

namespace {

const std::string kDecodedEarly = zyn::base64Decode(std::string_view("aGVsbG8sIHdvcmxk"));

TEST(Base64StaticInit, DecodeDuringStaticInitialisationOfAnotherFile)
{
    EXPECT_EQ(kDecodedEarly, "hello, world");
}

} // namespace
