#pragma once

// The media port: the player the RTSP preview hands its frames to, as "SHFL" containers
// (liveview/ShflFrame.h). A port queues the containers it is given and, on a thread of its own,
// unwraps them, decodes the video with the live view's decoders and draws the pictures onto the
// window (a `zyn::VideoSurface`) through the live view's renderer, then calls the display
// callback for each picture.
//
// - Queue: at most `MEDIA_PLAY_AdjustDISFrameNum` containers wait (12 unless set); a further one
//   drops the oldest. Containers are taken only while a stream is open.
// - Video: codec and size come from the media information of key frames ("H264", "HEVC" and
//   "MJPG"; decode types 0, 3 and 2); frames before the first media information are dropped, and
//   a size the decoders and the player refuse (0, odd, above 8192) gives no picture.
// - Sound (liveview/MediaSound.h): audio containers skip the queue; their G.711 samples (after
//   the 4-byte frame header; mu-law when the media information's format says 7, else A-law) are
//   decoded at once and played once `MEDIA_PLAY_PlaySound` started the port's sound, at the
//   volume of `MEDIA_PLAY_SetVolume` (0 to 100, one value for every port, default 50). A port
//   whose sound was never started is silent. At most one second of samples waits; without an
//   audio output, or when the port's audio thread gives no answer within two seconds, one log
//   line says the port's sound is off and the picture plays on.
// - Capture: `MEDIA_PLAY_StartAudioCapture` reads the default audio input and calls the callback
//   with each 20 ms frame (00 01 A0 00, then 160 G.711 bytes); mode 3 encodes A-law, 7 mu-law.
//   False without an audio input, for another mode or without a callback. On a port that
//   captures already it replaces the callback, the user data and the mode.
//   `MEDIA_PLAY_StopAudioCapture` returns once no callback runs any more.
// - `MEDIA_PLAY_RefreshPlay` does nothing: the window keeps the last picture and repaints it
//   itself. `MEDIA_PLAY_SetDisplayRegion` does nothing: the renderer composes whole pictures
//   only, and no caller asks for a region.
// - Aspect: (0, 0) fills the window with the picture; any other (x, y) keeps the picture's ratio
//   inside a display of ratio x : y, with black bars.
// - Without a window (`MEDIA_PLAY_Play` with an empty surface) pictures are decoded and reported
//   through the display callback but not drawn.
//
// Every call taking a port returns false for a null port. Ports are made and destroyed on the
// caller's thread; `MEDIA_PLAY_DestroyPort` stops the port's thread first, so no callback runs
// after it returns.
//
// Threading: any call may come from any thread except the port's own (the callbacks run there
// and must not close the stream or destroy the port); the port guards its state with a lock.
// The sound runs on an audio thread of the port's own, where the capture callback is called: that
// callback must not start or stop the capture, start the sound or destroy the port.

#include <QRect>

#include <cstddef>
#include <cstdint>
#include <memory>

namespace zyn {
class VideoSurface;
}

struct MediaPlayPort;
using MEDIA_PLAY_PORT = MediaPlayPort*;
using MEDIA_PLAY_WINDOW = std::shared_ptr<zyn::VideoSurface>;

// What the display callback is told of a picture: its bytes (packed YUY2, or 24-bit BGR rows
// when the renderer takes no YUY2), their length, the size, and `notPicture`, non-zero for a
// frame that shows no picture.
struct MEDIA_PLAY_FRAME_INFO
{
    const uint8_t* data = nullptr;
    uint32_t length = 0;
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t notPicture = 0;
};

// The picture information: width, height, bytes per row, pixel format (four-character code, 0
// for BGR) and the picture's number since the stream opened.
struct MEDIA_PLAY_PICTURE_INFO
{
    uint32_t values[5] = {};
};

using MEDIA_PLAY_DRAW_FUN = void (*)(int64_t value1, int64_t value2, void* user);
using MEDIA_PLAY_DISPLAY_FUN = void (*)(int value, const MEDIA_PLAY_FRAME_INFO* frame,
                                        const MEDIA_PLAY_PICTURE_INFO* picture, void* user);
using MEDIA_PLAY_AUDIO_FUN = void (*)(int value, const uint8_t* frame, int length, void* user);

inline constexpr int kMediaPlayDefaultFrames = 12;

bool MEDIA_PLAY_Initial();
bool MEDIA_PLAY_Quit();
bool MEDIA_PLAY_CreatePort(MEDIA_PLAY_PORT* port);
bool MEDIA_PLAY_SetStreamOpenMode(MEDIA_PLAY_PORT port, int mode);
bool MEDIA_PLAY_DestroyPort(MEDIA_PLAY_PORT port);
// Opens the stream: the port's thread starts and containers are taken.
bool MEDIA_PLAY_OpenStream(MEDIA_PLAY_PORT port, int bufferSize);
// Containers that may wait (at least 1).
bool MEDIA_PLAY_AdjustDISFrameNum(MEDIA_PLAY_PORT port, int frames);
bool MEDIA_PLAY_Play(MEDIA_PLAY_PORT port, MEDIA_PLAY_WINDOW window);
bool MEDIA_PLAY_SetAspectRatio(MEDIA_PLAY_PORT port, int x, int y);
// The draw callback is called after each picture is drawn (with 0, 0 and the user data).
bool MEDIA_PLAY_SetDrawFun(MEDIA_PLAY_PORT port, MEDIA_PLAY_DRAW_FUN draw, void* user);
bool MEDIA_PLAY_SetDisplayCBFun(MEDIA_PLAY_PORT port, MEDIA_PLAY_DISPLAY_FUN display, void* user);
// Queues a copy of one container; false without an open stream or for a null buffer.
bool MEDIA_PLAY_InputData(MEDIA_PLAY_PORT port, const uint8_t* data, uint32_t length);
// Stops drawing: the window is let go and cleared.
bool MEDIA_PLAY_Stop(MEDIA_PLAY_PORT port);
// Closes the stream: the port's thread is joined and the queue and the decoder dropped.
bool MEDIA_PLAY_CloseStream(MEDIA_PLAY_PORT port);
// 0 to 100 (above 100 counts as 100).
bool MEDIA_PLAY_SetVolume(uint16_t volume);
// Starts playing the port's sound (waits at most two seconds for its audio thread to open the
// output).
bool MEDIA_PLAY_PlaySound(MEDIA_PLAY_PORT port);
bool MEDIA_PLAY_RefreshPlay(MEDIA_PLAY_PORT port);
bool MEDIA_PLAY_SetDisplayRegion(MEDIA_PLAY_PORT port, int region, const QRect* rect, int window,
                                 bool enable);
bool MEDIA_PLAY_StartAudioCapture(MEDIA_PLAY_PORT port, MEDIA_PLAY_AUDIO_FUN callback, void* user, int mode);
bool MEDIA_PLAY_StopAudioCapture(MEDIA_PLAY_PORT port);
// Encodes `count` 16-bit samples at address `samples` into `count` G.711 bytes at address `bytes`
// by `mode` (3 A-law, 7 mu-law). False for a null address, a negative count or another mode.
bool MEDIA_PLAY_AudioEncode(MEDIA_PLAY_PORT port, int64_t samples, int64_t count, int64_t bytes,
                            int64_t mode);

// Ports that exist now (for tests).
int MEDIA_PLAY_PortCount();
// Samples the port's sound holds, waiting for the output (for tests).
size_t MEDIA_PLAY_HeldSamples(MEDIA_PLAY_PORT port);
