#pragma once

// Packed YUY2 to RGB32 in one pass, scaled to the output's size with linear filtering: the centre
// of each output pixel is mapped into the picture and takes the weighted mean of the 2 x 2
// samples around it (the two rows first, then the two columns, each rounded to 8 bits) (chroma the same way on its own grid of one sample per pixel pair, sited on
// the pair's first pixel), and the 8-bit BT.601 matrix for limited range (Y 16 .. 235, U and V
// 16 .. 240: R = (298 C + 409 E + 128) >> 8, G = (298 C - 100 D - 208 E + 128) >> 8,
// B = (298 C + 516 D + 128) >> 8 with C = Y - 16, D = U - 128, E = V - 128, each clamped to
// 0 .. 255) turns it into opaque RGB. Only the rows and columns the output samples are read, so
// shrinking a large picture to a small view costs about the view's size.
//
// At the picture's own size nothing is filtered: libswscale's unscaled conversion (vector code,
// its own BT.601 arithmetic, a few steps from the matrix above at most) turns every pixel into
// its own colour.
//
// The column and row tables, and libswscale's context, are kept while the picture's and the
// output's sizes stay.
//
// `scale` refuses (false, the output untouched) a picture narrower than one pixel pair, with a
// side above kMaxPictureSide or fewer bytes than width x height x 2 (rows of exactly width x 2
// bytes, top to bottom; an odd last pixel takes the chroma of the last whole pair), and an output
// that is not a non-empty RGB32 image.

#include <QImage>

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

struct SwsContext;

namespace zyn {

class Yuy2Scaler final
{
public:
    Yuy2Scaler();
    ~Yuy2Scaler();

    bool scale(std::span<const uint8_t> picture, int width, int height, QImage& out);

    // The 8-bit BT.601 limited-range matrix above, as an opaque RGB32 value.
    static uint32_t rgbOf(int y, int u, int v);

private:
    struct ContextFree
    {
        void operator()(SwsContext* s) const;
    };

    // Where one output column samples a picture row: byte offsets of the two luma samples and of
    // the U of the two chroma pairs (V follows two bytes later), with the weights of the second
    // ones in 1/256.
    struct ColumnTap
    {
        uint32_t luma0;
        uint32_t luma1;
        uint32_t chroma0;
        uint32_t chroma1;
        uint32_t lumaWeight;
        uint32_t chromaWeight;
    };
    // The two picture rows one output row samples and the weight of the second in 1/256.
    struct RowTap
    {
        uint32_t row0;
        uint32_t row1;
        uint32_t weight;
    };

    // One output row's samples, before the matrix.
    struct Samples
    {
        std::vector<int32_t> luma;
        std::vector<int32_t> u;
        std::vector<int32_t> v;
    };

    void makeTables(int width, int height, int outWidth, int outHeight);
    // The mixed row's samples at every output column into m_samples.
    void sampleColumns(const uint8_t* row);
    static void toRgbRow(const Samples& samples, uint32_t* line);
    void scaleRows(const uint8_t* picture, size_t stride, QImage& out);
    bool convertUnscaled(const uint8_t* picture, int width, int height, QImage& out);

    int m_width = 0;
    int m_height = 0;
    int m_outWidth = 0;
    int m_outHeight = 0;
    std::vector<ColumnTap> m_columns;
    std::vector<RowTap> m_rows;
    Samples m_samples;
    std::unique_ptr<SwsContext, ContextFree> m_unscaled;
    std::vector<uint8_t> m_mixed; // the two picture rows an output row samples, mixed
};

} // namespace zyn
