#include "liveview/Yuy2Scaler.h"

#include "liveview/LavcVideoCodec.h"
#include "liveview/PictureFormat.h"

#include <algorithm>
#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

namespace zyn {

namespace {

// A sample position in 1/256 of a sample, and its two neighbours with the second one's weight.
struct Neighbours
{
    uint32_t first;
    uint32_t second;
    uint32_t weight;
};

// The source position, in 1/256, of the centre of output pixel `index` of `outCount`, clamped
// to the first and last source samples.
int64_t centreOf(int index, int count, int outCount)
{
    const int64_t pos =
        (2 * static_cast<int64_t>(index) + 1) * count * 256 / (2 * static_cast<int64_t>(outCount)) - 128;
    return std::clamp<int64_t>(pos, 0, static_cast<int64_t>(count - 1) * 256);
}

Neighbours neighboursOf(int64_t pos, int count)
{
    const auto last = static_cast<uint32_t>(count - 1);
    const auto first = std::min(static_cast<uint32_t>(pos >> 8), last);
    if (first == last)
        return {first, first, 0};
    return {first, first + 1, static_cast<uint32_t>(pos & 255)};
}

// The weighted mean of two samples, the weight of the second in 1/256.
inline uint32_t mix(uint32_t a, uint32_t b, uint32_t weight)
{
    return (a * (256 - weight) + b * weight + 128) >> 8;
}

// out = the mean of rows a and b (n bytes), weighted as mix() does. The inner loop of a fixed
// length lets the compiler turn it into vector instructions.
void mixRows(const uint8_t* a, const uint8_t* b, uint32_t weight, uint8_t* out, size_t n)
{
    constexpr size_t kChunk = 32;
    const auto keep = static_cast<uint16_t>(256 - weight);
    const auto take = static_cast<uint16_t>(weight);
    size_t i = 0;
    for (; i + kChunk <= n; i += kChunk) {
        uint8_t chunk[kChunk]; // a local chunk: no alias with a and b to rule out
        for (size_t k = 0; k < kChunk; ++k)
            chunk[k] =
                static_cast<uint8_t>(static_cast<uint16_t>(a[i + k] * keep + b[i + k] * take + 128) >> 8);
        std::memcpy(out + i, chunk, kChunk);
    }
    for (; i < n; ++i)
        out[i] = static_cast<uint8_t>(mix(a[i], b[i], weight));
}

#if defined(__x86_64__) || defined(__i386__)
__attribute__((target("avx"))) void zeroUpperHalves()
{
    _mm256_zeroupper();
}
#endif

// A decoder's vector code (libavcodec's H.264 decoder, on the thread that then draws) can leave
// the upper halves of the AVX registers in use. Every SSE instruction of the loops below would
// then pay for that state: the whole conversion took three times as long. Clearing them is one
// instruction, where the processor has them.
void leaveWideVectorState()
{
#if defined(__x86_64__) || defined(__i386__)
    static const bool hasAvx = __builtin_cpu_supports("avx");
    if (hasAvx)
        zeroUpperHalves();
#endif
}

inline uint32_t clampByte(int value)
{
    return static_cast<uint32_t>(std::clamp(value, 0, 255));
}

// The 8-bit BT.601 limited-range matrix.
inline uint32_t toRgb(int y, int u, int v)
{
    const int c = 298 * (y - 16) + 128;
    const int d = u - 128;
    const int e = v - 128;
    return 0xff000000u | clampByte((c + 409 * e) >> 8) << 16 | clampByte((c - 100 * d - 208 * e) >> 8) << 8
           | clampByte((c + 516 * d) >> 8);
}

} // namespace

void Yuy2Scaler::ContextFree::operator()(SwsContext* s) const
{
    platform::lavc()->sws_freeContext(s); // made only through the loaded table
}

Yuy2Scaler::Yuy2Scaler() = default;

Yuy2Scaler::~Yuy2Scaler() = default;

uint32_t Yuy2Scaler::rgbOf(int y, int u, int v)
{
    return toRgb(y, u, v);
}

void Yuy2Scaler::makeTables(int width, int height, int outWidth, int outHeight)
{
    m_columns.resize(static_cast<size_t>(outWidth));
    m_samples.luma.resize(m_columns.size());
    m_samples.u.resize(m_columns.size());
    m_samples.v.resize(m_columns.size());
    const int pairs = width / 2;
    for (int x = 0; x < outWidth; ++x) {
        const int64_t pos = centreOf(x, width, outWidth);
        const Neighbours luma = neighboursOf(pos, width);
        const Neighbours chroma = neighboursOf(pos / 2, pairs); // chroma sits on a pair's first pixel
        m_columns[static_cast<size_t>(x)] = {luma.first * 2,        luma.second * 2, chroma.first * 4 + 1,
                                             chroma.second * 4 + 1, luma.weight,     chroma.weight};
    }
    m_rows.resize(static_cast<size_t>(outHeight));
    for (int y = 0; y < outHeight; ++y) {
        const Neighbours row = neighboursOf(centreOf(y, height, outHeight), height);
        m_rows[static_cast<size_t>(y)] = {row.first, row.second, row.weight};
    }
    m_width = width;
    m_height = height;
    m_outWidth = outWidth;
    m_outHeight = outHeight;
}

bool Yuy2Scaler::scale(std::span<const uint8_t> picture, int width, int height, QImage& out)
{
    if (width < 2 || height < 1 || width > kMaxPictureSide || height > kMaxPictureSide
        || picture.size() < static_cast<size_t>(width) * static_cast<size_t>(height) * 2)
        return false;
    if (out.isNull() || out.format() != QImage::Format_RGB32)
        return false;
    if (out.size() == QSize(width, height))
        return convertUnscaled(picture.data(), width, height, out);
    if (width != m_width || height != m_height || out.width() != m_outWidth || out.height() != m_outHeight)
        makeTables(width, height, out.width(), out.height());
    scaleRows(picture.data(), static_cast<size_t>(width) * 2, out);
    return true;
}

void Yuy2Scaler::scaleRows(const uint8_t* picture, size_t stride, QImage& out)
{
    leaveWideVectorState();
    m_mixed.resize(stride);
    for (int y = 0; y < m_outHeight; ++y) {
        const RowTap& r = m_rows[static_cast<size_t>(y)];
        const uint8_t* row = picture + r.row0 * stride;
        if (r.weight != 0) {
            mixRows(row, picture + r.row1 * stride, r.weight, m_mixed.data(), stride);
            row = m_mixed.data();
        }
        sampleColumns(row);
        toRgbRow(m_samples, reinterpret_cast<uint32_t*>(out.scanLine(y)));
    }
}

void Yuy2Scaler::toRgbRow(const Samples& samples, uint32_t* line)
{
    // Chunks of a fixed length let the compiler turn the matrix into vector instructions.
    constexpr size_t kChunk = 8;
    const size_t n = samples.luma.size();
    size_t x = 0;
    for (; x + kChunk <= n; x += kChunk) {
        uint32_t chunk[kChunk];
        for (size_t k = 0; k < kChunk; ++k)
            chunk[k] = toRgb(samples.luma[x + k], samples.u[x + k], samples.v[x + k]);
        std::memcpy(line + x, chunk, sizeof chunk);
    }
    for (; x < n; ++x)
        line[x] = toRgb(samples.luma[x], samples.u[x], samples.v[x]);
}

void Yuy2Scaler::sampleColumns(const uint8_t* row)
{
    for (size_t x = 0; x < m_columns.size(); ++x) {
        const ColumnTap& t = m_columns[x];
        m_samples.luma[x] = static_cast<int32_t>(mix(row[t.luma0], row[t.luma1], t.lumaWeight));
        m_samples.u[x] = static_cast<int32_t>(mix(row[t.chroma0], row[t.chroma1], t.chromaWeight));
        m_samples.v[x] = static_cast<int32_t>(mix(row[t.chroma0 + 2], row[t.chroma1 + 2], t.chromaWeight));
    }
}

bool Yuy2Scaler::convertUnscaled(const uint8_t* picture, int width, int height, QImage& out)
{
    const platform::Lavc* const av = lavcCalls();
    if (!av)
        return false;
    m_unscaled.reset(av->sws_getCachedContext(m_unscaled.release(), width, height, AV_PIX_FMT_YUYV422, width,
                                              height, AV_PIX_FMT_RGB32, SWS_POINT, nullptr, nullptr,
                                              nullptr));
    if (!m_unscaled)
        return false;
    const uint8_t* const src[4] = {picture, nullptr, nullptr, nullptr};
    const int srcStride[4] = {width * 2, 0, 0, 0};
    uint8_t* const dst[4] = {out.bits(), nullptr, nullptr, nullptr};
    const int dstStride[4] = {static_cast<int>(out.bytesPerLine()), 0, 0, 0};
    return av->sws_scale(m_unscaled.get(), src, srcStride, 0, height, dst, dstStride) > 0;
}

} // namespace zyn
