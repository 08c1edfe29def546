/*
 * Works out how many bytes a picture of a given format takes, giving 0 for sides out of range.
 */
#include "liveview/PictureFormat.h"

namespace zyn {

size_t pictureBytes(const PictureFormat& format)
{
    if (format.width <= 0 || format.height <= 0 || format.width > kMaxPictureSide
        || format.height > kMaxPictureSide)
        return 0;
    return static_cast<size_t>(format.width) * static_cast<size_t>(format.height) * format.bitCount / 8;
}

} // namespace zyn
