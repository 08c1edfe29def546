#pragma once

// The SD-card sequence of a device known only by its address, over its XML-over-HTTP interface:
// read the card's status; a card reported "no card" or "popup" (exactly) is left alone; a
// "normal" card is formatted (the answer must hold errorCode="200"), polled every 500 ms (at most
// 120 times, each poll reading the status of its own reply only) until it reports "normal" or
// "formated", and unmounted ("PopUpSdCard", whose failure changes nothing).
//
// True when the card is absent or unmounted or was formatted; false for a failed request, a
// missing or empty status, any other status, a refused format or a card that never came back.
//
// The HTTP client has no time-out: reads end after 3 s (the client's own rule for untimed GETs);
// posts are bounded by the stall limit only ([CONFIG] HttpStallTimeout, or the registry's
// override when set). The scheme is HTTPS only on port 443. Runs on the caller's thread and blocks
// up to the polls plus the requests. The password never reaches the log; replies reach it masked
// and cut to DeviceApi::kLoggedReplyLength.

#include <string>

namespace zyn {

bool FormatSDCard(const std::string& address, int port, const std::string& user, const std::string& password);

} // namespace zyn
