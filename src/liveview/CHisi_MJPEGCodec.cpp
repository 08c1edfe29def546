#include "liveview/CHisi_MJPEGCodec.h"

#include "common/Log.h"

namespace {

// True when the bytes end with the end-of-image marker FF D9, ignoring trailing zero bytes.
bool endsWithEndOfImage(const uint8_t* data, int length)
{
    while (length > 0 && data[length - 1] == 0)
        --length;
    return length >= 2 && data[length - 2] == 0xFF && data[length - 1] == 0xD9;
}

} // namespace

int CHisi_MJPEGCodec::decDecode(const uint8_t* data, int length, std::span<uint8_t> picture,
                                int& pictureLength, int flag)
{
    if (data && length > 0 && !endsWithEndOfImage(data, length)) {
        pictureLength = static_cast<int>(zyn::pictureBytes(m_outputFormat));
        ZYN_LOGD("picture of %d bytes without its end marker", length);
        return 1;
    }
    return LavcVideoCodec::decDecode(data, length, picture, pictureLength, flag);
}
