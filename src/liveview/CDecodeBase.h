#pragma once

// The interface every video codec of the live view offers to `VideoDecoder`: one codec turns the
// frames of one stream (H.264, H.265 or MJPEG) into packed YUY2 pictures of the output size.
//
// Results: `decBegin` 0 when the codec is ready, 1 when it could not be made (every decode then
// fails); `decDecode` 0 when a picture was written, 1 when none was (refused or damaged data, or
// an access unit that completes no picture). A codec never reads outside the payload it is given
// nor writes outside the picture buffer: the buffer is sized by the stored output format, and
// the decoded picture is scaled to that size whatever size the stream really has.
//
// Threading: one codec is used by one thread at a time (the player's decode thread).

#include "liveview/PictureFormat.h"

#include <cstdint>
#include <span>

class CDecodeBase
{
public:
    virtual ~CDecodeBase() = default;

    // The output format for an input format: the input's, with planes 1, bit count 16,
    // compression YUY2 and image size width x height x 2. Returns 0.
    virtual int outputFormatFor(const zyn::PictureFormat& input, zyn::PictureFormat& output);
    // Kept for the interface's shape; does nothing. Returns 0.
    virtual int decReserved(int, int) { return 0; }
    // Makes the decoder and stores both formats. 0 on success, 1 on failure.
    virtual int decBegin(const zyn::PictureFormat& input, const zyn::PictureFormat& output) = 0;
    // Decodes one frame or access unit into `picture` as packed YUY2 of the stored output size.
    // `pictureLength` receives width x height x bit count / 8 of the stored output format. The
    // flag is ignored. 0 when a picture was written, 1 otherwise.
    virtual int decDecode(const uint8_t* data, int length, std::span<uint8_t> picture, int& pictureLength,
                          int flag) = 0;
    virtual void getOutputFormat(zyn::PictureFormat& format) const { format = m_outputFormat; }
    virtual void getInputFormat(zyn::PictureFormat& format) const { format = m_inputFormat; }
    // Frees the decoder. Returns 0.
    virtual int decEnd() = 0;
    // Converts a packed YUY2 picture of width x height to 24-bit BGR, bottom row first (a
    // bottom-up picture). 0 on success; -1, with nothing written, when a size is not positive or
    // a buffer is smaller than the picture (width x height x 2 in, width x height x 3 out).
    virtual int toBgr24(std::span<const uint8_t> picture, int width, int height, std::span<uint8_t> output);

protected:
    zyn::PictureFormat m_inputFormat;
    zyn::PictureFormat m_outputFormat;
};
