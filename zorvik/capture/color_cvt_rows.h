// Row kernels of the colour converter's scalers, on whole vectors where the
// machine has them; each gives the same bytes as the per-sample rules.
#ifndef ZORVIK_CAPTURE_COLOR_CVT_ROWS_H_
#define ZORVIK_CAPTURE_COLOR_CVT_ROWS_H_

#include <cstddef>
#include <cstdint>

namespace zorvik {

// out[k - from] = (4 left + 4 right + 8 centre + 3 above + 3 below) / 22
// for the samples k in [from, to) of a row of rowBytes bytes whose
// neighbours are step bytes apart; a neighbour outside the row is the
// centre. above and below are whole rows (the centre row where missing).
void SmoothRow(const uint8_t* above, const uint8_t* centre, const uint8_t* below, int step, int rowBytes, int from,
               int to, uint8_t* out);

// out[x] = row[at[x]] for x in [0, count).
void PickBytes(const uint8_t* row, const int* at, int count, uint8_t* out);
// out[2 p] and out[2 p + 1] = row[at[p]] and row[at[p] + 1] for p in
// [0, pairs).
void PickPairs(const uint8_t* row, const int* at, int pairs, uint8_t* out);

// out[k] = (w0 a[k] + w1 b[k]) >> 8 for k in [0, count).
void BlendRows(const uint8_t* a, const uint8_t* b, uint32_t w0, uint32_t w1, int count, uint16_t* out);

// One destination pixel per source pixel from a row of the scaler's
// intermediate values: out[4 x + c] = (w0 I[o + c] + w1 I[o + c + 4] +
// 524288) >> 20 for the four channels, o = offsets[x], x in [0, count).
void BilinearRow4(const uint16_t* in, const int32_t* offsets, const uint16_t* w0, const uint16_t* w1, int count,
                  int lastOffset, uint8_t* out);

// Two source rows of 3- or 4-byte BGR(A) pixels to their NV12 luma rows and
// their chroma row: luma per pixel, chroma per 2x2 block from the block's
// average colour, an odd last column pairing with itself. bottom may be the
// top row again, and then yBottom is null.
void RgbRowPairToNV12(const uint8_t* top, const uint8_t* bottom, int bytesPerPixel, int width, uint8_t* yTop,
                      uint8_t* yBottom, uint8_t* uv);

}  // namespace zorvik

#endif  // ZORVIK_CAPTURE_COLOR_CVT_ROWS_H_
