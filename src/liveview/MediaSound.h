#pragma once

// The sound of one media port: G.711 frames played through the default audio output, and the
// talk channel's capture from the default audio input, both at 8 kHz, mono, 16-bit.
//
// - Playing: `input` decodes the frames' bytes (A-law or mu-law) and holds the samples until the
//   output takes them; only after `startPlaying` (before it, frames are dropped: the port is
//   silent). At most kHeldSamples (one second) wait: older samples are dropped for newer ones.
//   The samples go out at the volume `setVolume` gave (0 to 100, default 50; one value for every
//   port), scaled before they reach the output.
// - Without an audio output (no sound server, no QCoreApplication) one log line says the port's
//   sound is off, the held samples stay bounded and nothing is retried; the picture is not
//   affected. The same holds when the output does not start or fails later.
// - Capture: `startCapture` opens the default audio input and calls the callback with each
//   20 ms frame encoded by the law given: the 4-byte frame header 00 01 A0 00, then 160 G.711
//   bytes (164 in all). False without an audio input (one log line), without a callback, or
//   when the sound is off. On a port that captures already it keeps the input and replaces the
//   callback, its user data and the law at once, without waiting for the audio thread: after
//   its return no frame starts to the old callback (one under way may still finish).
//   `stopCapture` returns once no callback runs any more.
// - Test seams: a PCM tap sees every block of samples the port hands its output (and stands in
//   for a missing output, taking what waits each tick); a PCM feed stands in for the audio input.
//
// Threading: the output and the input live on an audio thread of the port's own (a 10 ms tick, the
// thread's event dispatcher run at each), started by the first startPlaying or startCapture; the
// tap, the feed and the capture callback run there. `input` may come from any thread and never
// waits for the audio thread; startPlaying, startCapture and destruction wait for it, each at
// most kAnswerMs, and must not be called from it (so not from the capture callback), nor may
// stopCapture. When the thread gives no answer in that time (the sound server stopped, say) or
// does not start, the port's sound is off for good, as without an output, with one log line:
// nothing waits for the thread again, startCapture answers false, and a thread still held up
// when the port goes is left to end on its own (it no longer touches the port).

#include "liveview/G711.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>

namespace zyn {

class PortSound final
{
public:
    static constexpr int kSampleRate = 8000;
    static constexpr size_t kHeldSamples = 8000;
    static constexpr size_t kCaptureFrameSamples = 160;
    // 00 01 A0 00 before the samples of every frame, played or captured.
    static constexpr size_t kFrameHeaderBytes = 4;
    static constexpr int kTickMs = 10;
    static constexpr int kDefaultVolume = 50;
    // The longest a call waits for the audio thread.
    static constexpr int kAnswerMs = 2000;

    using CaptureCallback = void (*)(int value, const uint8_t* frame, int length, void* user);
    using PcmTap = std::function<void(const int16_t* samples, size_t count)>;
    // Fills at most `room` samples; how many it gave.
    using PcmFeed = std::function<size_t(int16_t* samples, size_t room)>;

    PortSound();
    ~PortSound();
    PortSound(const PortSound&) = delete;
    PortSound& operator=(const PortSound&) = delete;

    void input(G711Law law, const uint8_t* bytes, size_t count);
    void startPlaying();
    bool playing() const;
    // Drops the held samples (the stream closed).
    void clear();
    size_t heldSamples() const;

    bool startCapture(G711Law law, CaptureCallback callback, void* user);
    void stopCapture();

    // 0 to 100 (clamped), for every port.
    static void setVolume(int volume);
    // Empty functions remove them. Set before the port's sound starts.
    static void setTap(PcmTap tap);
    static void setCaptureFeed(PcmFeed feed);

private:
    struct Impl;
    const std::unique_ptr<Impl> d;
};

} // namespace zyn
