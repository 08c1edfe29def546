// HTTP requests tunnelled through the command link, in clear and enciphered with the payload
// cipher, against a simulated device that reads the request and answers with a status line.
#include "CommandFixture.h"

namespace zyn::test {
namespace {

using namespace std::chrono_literals;

// Also the text that has to arrive unchanged at the device when the request travels in clear.
const std::string kTunnelRequest = "GET /System/deviceInfo HTTP/1.1\r\nHost: device\r\n\r\n";

struct HttpRow
{
    const char* name;
    uint8_t digestMode;
    int status; // the device's, 0: no status line
    int result;
};
void PrintTo(const HttpRow& row, std::ostream* os)
{
    *os << row.name;
}
// The same three answers run in clear and in digest mode and must give the same results: 0 for
// status 200, and 4 both for 404 and for a missing status line.
const HttpRow kHttpRows[] = {
    {"clear, 200", 0, 200, 0},  {"clear, 404", 0, 404, 4},  {"clear, no status line", 0, 0, 4},
    {"digest, 200", 1, 200, 0}, {"digest, 404", 1, 404, 4}, {"digest, no status line", 1, 0, 4},
};

class Http : public CommandTest, public ::testing::WithParamInterface<HttpRow>
{};

TEST_P(Http, SynchronousRequestBeforeTheReceiveThread)
{
    ZYN_RUN_IN_PRIVATE_NETNS();
    start(GetParam().digestMode, 1193046, false);
    knobs([status = GetParam().status](devsim::DataKnobs& k) { k.httpStatus = status; });
    EXPECT_EQ(device->HttpRequest(kTunnelRequest.data(), static_cast<int>(kTunnelRequest.size())),
              GetParam().result);
    // Exactly one request may arrive, so a failed status must not lead to a second try.
    const auto sent = received(0x411);
    ASSERT_EQ(sent.size(), 1u);
    if (GetParam().digestMode == 0) {
        EXPECT_EQ(sent[0].body, kTunnelRequest);
    } else {
        // Enciphered bodies are whole blocks of 16 bytes, and the plain request text must not be
        // readable in them.
        EXPECT_EQ(sent[0].body.size() % 16, 0u);
        EXPECT_EQ(sent[0].body.find("HTTP/1.1"), std::string::npos);
    }
}

TEST_P(Http, RequestWithBodyAfterLogin)
{
    ZYN_RUN_IN_PRIVATE_NETNS();
    start(GetParam().digestMode);
    knobs([status = GetParam().status](devsim::DataKnobs& k) { k.httpStatus = status; });
    const std::string head = "PUT /System/time HTTP/1.1\r\n\r\n";
    const std::string body = "<Time/>";
    std::string reply;
    // Starts at -1, so a call that leaves the length unset fails the comparison even when the
    // reply is empty.
    int replyLength = -1;
    EXPECT_EQ(device->HttpRequestWithBody(head.data(), static_cast<int>(head.size()), &reply, &replyLength,
                                          body.data(), static_cast<int>(body.size())),
              GetParam().result);
    EXPECT_EQ(replyLength, static_cast<int>(reply.size()));
    if (GetParam().status != 0) {
        EXPECT_EQ(reply.rfind("HTTP/1.1 " + std::to_string(GetParam().status), 0), 0u) << reply;
    }
    const auto sent = received(0x411);
    ASSERT_EQ(sent.size(), 1u);
    if (GetParam().digestMode == 0) {
        // Layout in clear: the head padded with zero bytes to 64, the body, then as many zero
        // bytes as the head is long. Here that is 64 + 7 + 29 = 100 bytes.
        std::string expected = head;
        expected.resize(64, '\0');
        expected += body;
        EXPECT_EQ(sent[0].body, expected + std::string(head.size(), '\0'));
    }
}
INSTANTIATE_TEST_SUITE_P(Rows, Http, ::testing::ValuesIn(kHttpRows), RowName());

class HttpOther : public CommandTest
{};

// With no body the head itself follows the padded 64 bytes, 64 + 18 = 82 in all. The reply
// pointers may be null when the caller does not want the answer.
TEST_F(HttpOther, RequestWithoutBodyCarriesTheHeadTwice)
{
    ZYN_RUN_IN_PRIVATE_NETNS();
    start();
    const std::string head = "GET / HTTP/1.1\r\n\r\n";
    EXPECT_EQ(
        device->HttpRequestWithBody(head.data(), static_cast<int>(head.size()), nullptr, nullptr, nullptr, 0),
        0);
    std::string expected = head;
    expected.resize(64, '\0');
    expected += head;
    ASSERT_EQ(received(0x411).size(), 1u);
    EXPECT_EQ(received(0x411)[0].body, expected);
}

// Other packets keep coming and the reply never does: the request ends after 10 s in all.
TEST_F(HttpOther, EndsAfterTenSecondsWhileOtherPacketsKeepComing)
{
    ZYN_RUN_IN_PRIVATE_NETNS();
    start(0, 1193046, false);
    // The device gets no answer to send for this command, so the request can end only by its time
    // limit.
    answer(0x411, {});
    // Shared and captured by value, so the flag stays valid for the sending loop even if that
    // outlives this function's locals.
    auto done = std::make_shared<std::atomic<bool>>(false);
    alongside([this, done] {
        while (!done->load()) {
            // A packet every 200 ms would keep pushing back a limit that restarted with each
            // arrival. The bounds below therefore hold only if the 10 s count from the start of
            // the request.
            inject(0x01000506, word(1));
            std::this_thread::sleep_for(200ms);
        }
    });
    int result = -1;
    const auto ms = msTaken([&] {
        result = device->HttpRequest(kTunnelRequest.data(), static_cast<int>(kTunnelRequest.size()));
    });
    *done = true;
    EXPECT_EQ(result, 4);
    EXPECT_GE(ms, 9500);
    EXPECT_LT(ms, 12000);
}

} // namespace
} // namespace zyn::test
