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

// out[k] = (w0 a[k] + w1 b[k]) >> 8 for k in [0, count).
void BlendRows(const uint8_t* a, const uint8_t* b, uint32_t w0, uint32_t w1, int count, uint16_t* out);

}  // namespace zorvik

#endif  // ZORVIK_CAPTURE_COLOR_CVT_ROWS_H_
