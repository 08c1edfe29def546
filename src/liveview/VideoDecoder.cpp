/*
 * Turns queued input records into output records, one per `decodeNext` call. `decodeRecord` sends
 * pictures through a codec, opened on demand for the record's decode type, and copies the raw and
 * block kinds as they are. The formats have their own lock and so has the queue, but
 * `decodePicture` uses the codec and the key frame flag outside both, so decoding belongs on one
 * thread at a time.
 */
#include "liveview/VideoDecoder.h"

#include "common/Log.h"
#include "liveview/CDvrTh246Dec.h"
#include "liveview/CHisi_MJPEGCodec.h"
#include "liveview/CHisi_VideoCodecH265.h"

#include <algorithm>
#include <new>

using zyn::_decode_frameInfo;
using zyn::InputFrame;
using zyn::PictureFormat;

namespace {

constexpr size_t kBlockBytes = 40;

// The codec and the input compression of a decode type.
std::shared_ptr<CDecodeBase> makeCodec(int decodeType, uint32_t& compression)
{
    // A type that matches neither case is treated as H.264. The compression goes straight into the
    // caller's input format.
    switch (decodeType) {
    case zyn::kDecodeTypeMjpeg: compression = zyn::kFourCcMjpeg; return std::make_shared<CHisi_MJPEGCodec>();
    case zyn::kDecodeTypeH265:
        compression = zyn::kFourCcH265;
        return std::make_shared<CHisi_VideoCodecH265>();
    default: compression = zyn::kFourCcH264; return std::make_shared<CDvrTh246Dec>();
    }
}

void copyHeader(const InputFrame& in, _decode_frameInfo& out)
{
    out.channel = in.channel;
    out.kind = in.kind;
    out.keyFrame = in.keyFrame;
    out.passA = in.passA;
    out.passB = in.passB;
    out.timestamp = in.timestamp;
    // The size is filled in after a successful decode, so 0 x 0 marks a copied record or a picture
    // that failed.
    out.width = 0;
    out.height = 0;
}

} // namespace

VideoDecoder::~VideoDecoder()
{
    close();
    clear();
}

bool VideoDecoder::open(int decodeType)
{
    // `decodePicture` calls this for every picture, so the usual case must return at once. It also
    // means that a changed input format or YUY2 setting has no effect on an open codec; it counts
    // when another type arrives or after `close`.
    if (decodeType == m_decodeType && m_codec)
        return true;
    close();
    std::lock_guard lock(m_formatLock);
    m_codec = makeCodec(decodeType, m_inputFormat.compression);
    m_codec->outputFormatFor(m_inputFormat, m_outputFormat);
    // Replaces the codec's proposed output by uncompressed 24-bit. This has to come before
    // `decBegin`, which is given the final format, and sizeImage is computed again because the
    // bytes per pixel may differ.
    if (!m_acceptsYuy2) {
        m_outputFormat.compression = 0;
        m_outputFormat.bitCount = 24;
        m_outputFormat.sizeImage = static_cast<uint32_t>(zyn::pictureBytes(m_outputFormat));
    }
    m_codec->decBegin(m_inputFormat, m_outputFormat);
    if (m_outputFormat.sizeImage == 0)
        m_outputFormat.sizeImage = static_cast<uint32_t>(zyn::pictureBytes(m_outputFormat));
    logOpen(decodeType);
    m_decodeType = decodeType;
    return true;
}

void VideoDecoder::logOpen(int decodeType)
{
    ZYN_LOGI("decodeType: %d, inputInfo: %d, %d, %d, %d, outputInfo: %d, %d, %d, %d", decodeType,
             m_inputFormat.width, m_inputFormat.height, m_inputFormat.bitCount,
             static_cast<int>(m_inputFormat.compression), m_outputFormat.width, m_outputFormat.height,
             m_outputFormat.bitCount, static_cast<int>(m_outputFormat.compression));
}

void VideoDecoder::close()
{
    // The formats stay as they are. A second call finds no codec and does nothing, so `decEnd`
    // runs once for each codec.
    if (m_codec)
        m_codec->decEnd();
    m_codec.reset();
}

bool VideoDecoder::push(const InputFrame& record)
{
    Record copy;
    try {
        copy = std::make_shared<const InputFrame>(record);
    } catch (const std::bad_alloc&) {
        ZYN_LOGW("no memory for a record of %zu bytes", record.payload.size());
        return false;
    }
    // One queue operation: the drop and the append happen under the queue's lock together.
    std::lock_guard<const zyn::Mutex> lock(m_queue);
    Record dropped;
    // Tested before the append: with a limit of 5 a sixth record still gets in, and the seventh
    // push drops the oldest, whatever its kind, key frames included.
    if (m_queue.size() > static_cast<size_t>(std::max(0, m_queueLimit.load())))
        m_queue.popFront(dropped);
    m_queue.pushBack(copy);
    return true;
}

bool VideoDecoder::decodeNext(_decode_frameInfo& out)
{
    Record record;
    // False means an empty queue as well as a failed decode; in the first case `out` is left
    // untouched. The record is decoded after the queue operation has ended, so `push` does not
    // wait for the codec.
    if (!m_queue.popFront(record) || !record)
        return false;
    return decodeRecord(*record, out);
}

void VideoDecoder::clear()
{
    m_queue.clear();
}

bool VideoDecoder::decodeRecord(const InputFrame& in, _decode_frameInfo& out)
{
    switch (in.kind) {
    case zyn::kFramePicture: return decodePicture(in, out);
    case zyn::kFrameRaw:
    case zyn::kFrameBlock:
    case zyn::kFrameRaw7: return copyThrough(in, out);
    default: out.data.clear(); return false;
    }
}

bool VideoDecoder::decodePicture(const InputFrame& in, _decode_frameInfo& out)
{
    open(in.decodeType);
    // Pictures ahead of the first key frame may refer to earlier ones the codec has not received,
    // so they are taken from the queue but not decoded.
    if (!m_keyFrameSeen && in.keyFrame != 0)
        m_keyFrameSeen = true;
    // Read after `open`, which may have replaced the format. One copy serves both the buffer size
    // and the reported width and height, so they agree.
    const PictureFormat format = outputFormat();
    const size_t bytes = zyn::pictureBytes(format);
    if (!m_keyFrameSeen || bytes == 0) {
        out.data.clear();
        return false;
    }
    copyHeader(in, out);
    // The codec writes every byte: a record whose buffer has the size already (the caller's,
    // reused from its last picture) is neither allocated nor cleared again.
    try {
        out.data.resize(bytes);
    } catch (const std::bad_alloc&) {
        ZYN_LOGW("no memory for a picture of %zu bytes", bytes);
        out.data.clear();
        return false;
    }
    int length = 0;
    const int result = m_codec->decDecode(in.payload.data(), static_cast<int>(in.payload.size()), out.data,
                                          length, m_decodeFlag);
    if (result != 0) {
        out.data.clear(); // the capacity stays for the next picture
        return false;
    }
    out.width = format.width;
    out.height = format.height;
    return true;
}

bool VideoDecoder::copyThrough(const InputFrame& in, _decode_frameInfo& out)
{
    copyHeader(in, out);
    try {
        if (in.kind != zyn::kFrameBlock) {
            out.data = in.payload;
            return true;
        }
        // A block is 40 bytes; a shorter payload is zero-filled, never read past.
        out.data.assign(kBlockBytes, 0);
        // A 12-byte payload gives 12 bytes and 28 zeros; of a 100-byte payload the first 40 are
        // kept.
        std::copy_n(in.payload.begin(), std::min(kBlockBytes, in.payload.size()), out.data.begin());
        return true;
    } catch (const std::bad_alloc&) {
        out.data.clear();
        return false;
    }
}

VideoDecoder& VideoDecoder::setQueueLimit(int count)
{
    m_queueLimit = count;
    return *this;
}

VideoDecoder& VideoDecoder::setInputFormat(const PictureFormat& format)
{
    std::lock_guard lock(m_formatLock);
    // The compression given here is overwritten by `makeCodec` at the next opening; the other
    // fields are passed to the codec.
    m_inputFormat = format;
    return *this;
}

PictureFormat VideoDecoder::inputFormat() const
{
    std::lock_guard lock(m_formatLock);
    return m_inputFormat;
}

PictureFormat VideoDecoder::outputFormat() const
{
    std::lock_guard lock(m_formatLock);
    return m_outputFormat;
}

VideoDecoder& VideoDecoder::setAcceptsYuy2(bool accepts)
{
    m_acceptsYuy2 = accepts;
    return *this;
}
