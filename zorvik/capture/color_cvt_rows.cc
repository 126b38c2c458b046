#include "zorvik/capture/color_cvt_rows.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace zorvik {

namespace {

// Exact for every sum the smoothing can make (0 to 22 x 255).
constexpr uint32_t kOver22 = 2979;

inline uint8_t Smoothed(int left, int right, int centre, int above, int below) {
  const uint32_t sum = static_cast<uint32_t>(4 * left + 4 * right + 8 * centre + 3 * above + 3 * below);
  return static_cast<uint8_t>((sum * kOver22) >> 16);
}

}  // namespace

void SmoothRow(const uint8_t* above, const uint8_t* centre, const uint8_t* below, int step, int rowBytes, int from,
               int to, uint8_t* out) {
  auto one = [&](int k) {
    const int c = centre[k];
    out[k - from] = Smoothed(k >= step ? centre[k - step] : c, k + step < rowBytes ? centre[k + step] : c, c,
                             above[k], below[k]);
  };
  int k = from;
  // Before the first sample with a left neighbour.
  for (; k < to && k < step; ++k) one(k);
#if defined(__SSE2__)
  const __m128i zero = _mm_setzero_si128();
  const __m128i over22 = _mm_set1_epi16(static_cast<short>(kOver22));
  auto half = [&](__m128i l, __m128i r, __m128i c, __m128i a, __m128i b) {
    const __m128i sides = _mm_slli_epi16(_mm_add_epi16(l, r), 2);
    const __m128i middle = _mm_slli_epi16(c, 3);
    const __m128i vertical = _mm_add_epi16(a, b);
    const __m128i sum = _mm_add_epi16(_mm_add_epi16(sides, middle), _mm_add_epi16(vertical, _mm_add_epi16(vertical, vertical)));
    return _mm_mulhi_epu16(sum, over22);
  };
  for (; k + 16 <= to && k + 16 + step <= rowBytes; k += 16) {
    const __m128i l = _mm_loadu_si128(reinterpret_cast<const __m128i*>(centre + k - step));
    const __m128i r = _mm_loadu_si128(reinterpret_cast<const __m128i*>(centre + k + step));
    const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(centre + k));
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(above + k));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(below + k));
    const __m128i lo = half(_mm_unpacklo_epi8(l, zero), _mm_unpacklo_epi8(r, zero), _mm_unpacklo_epi8(c, zero),
                            _mm_unpacklo_epi8(a, zero), _mm_unpacklo_epi8(b, zero));
    const __m128i hi = half(_mm_unpackhi_epi8(l, zero), _mm_unpackhi_epi8(r, zero), _mm_unpackhi_epi8(c, zero),
                            _mm_unpackhi_epi8(a, zero), _mm_unpackhi_epi8(b, zero));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + (k - from)), _mm_packus_epi16(lo, hi));
  }
#endif
  for (; k < to; ++k) one(k);
}

// Eight picked bytes go out in one store, lowest first in memory.
constexpr bool kLittleEndian = __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__;

void PickBytes(const uint8_t* row, const int* at, int count, uint8_t* out) {
  int x = 0;
  for (; kLittleEndian && x + 8 <= count; x += 8) {
    uint64_t word = 0;
    for (int k = 7; k >= 0; --k) word = (word << 8) | row[at[x + k]];
    __builtin_memcpy(out + x, &word, 8);
  }
  for (; x < count; ++x) out[x] = row[at[x]];
}

void PickPairs(const uint8_t* row, const int* at, int pairs, uint8_t* out) {
  int p = 0;
  for (; kLittleEndian && p + 4 <= pairs; p += 4) {
    uint64_t word = 0;
    for (int k = 3; k >= 0; --k) {
      uint16_t pair;
      __builtin_memcpy(&pair, row + at[p + k], 2);
      word = (word << 16) | pair;
    }
    __builtin_memcpy(out + 2 * p, &word, 8);
  }
  for (; p < pairs; ++p) {
    out[2 * p] = row[at[p]];
    out[2 * p + 1] = row[at[p] + 1];
  }
}

void BlendRows(const uint8_t* a, const uint8_t* b, uint32_t w0, uint32_t w1, int count, uint16_t* out) {
  int k = 0;
#if defined(__SSE2__)
  // Weights are at most 16384, samples at most 255: pairs fit the signed
  // 16-bit multiply-add and the sums 32 bits.
  const __m128i weights = _mm_set1_epi32(static_cast<int>((w1 << 16) | w0));
  const __m128i zero = _mm_setzero_si128();
  for (; k + 16 <= count; k += 16) {
    const __m128i va = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a + k));
    const __m128i vb = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + k));
    const __m128i alo = _mm_unpacklo_epi8(va, zero), ahi = _mm_unpackhi_epi8(va, zero);
    const __m128i blo = _mm_unpacklo_epi8(vb, zero), bhi = _mm_unpackhi_epi8(vb, zero);
    auto blend = [&](__m128i x, __m128i y) {
      const __m128i first = _mm_srli_epi32(_mm_madd_epi16(_mm_unpacklo_epi16(x, y), weights), 8);
      const __m128i second = _mm_srli_epi32(_mm_madd_epi16(_mm_unpackhi_epi16(x, y), weights), 8);
      return _mm_packs_epi32(first, second);
    };
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + k), blend(alo, blo));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + k + 8), blend(ahi, bhi));
  }
#endif
  for (; k < count; ++k) out[k] = static_cast<uint16_t>((w0 * a[k] + w1 * b[k]) >> 8);
}

void BilinearRow4(const uint16_t* in, const int32_t* offsets, const uint16_t* w0, const uint16_t* w1, int count,
                  int lastOffset, uint8_t* out) {
  for (int x = 0; x < count; ++x) {
    const int o = offsets[x];
    const int next = o + 4 <= lastOffset ? o + 4 : lastOffset;
#if defined(__SSE2__)
    if (next == o + 4) {
      // Sample and right neighbour of each channel side by side, weighted
      // in one multiply-add.
      const __m128i both = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + o));
      const __m128i pairs = _mm_unpacklo_epi16(both, _mm_srli_si128(both, 8));
      const __m128i weights = _mm_set1_epi32(static_cast<int>((static_cast<uint32_t>(w1[x]) << 16) | w0[x]));
      const __m128i sum = _mm_add_epi32(_mm_madd_epi16(pairs, weights), _mm_set1_epi32(524288));
      const __m128i value = _mm_srli_epi32(sum, 20);
      const __m128i bytes = _mm_packus_epi16(_mm_packs_epi32(value, value), value);
      const int packed = _mm_cvtsi128_si32(bytes);
      __builtin_memcpy(out + 4 * x, &packed, 4);
      continue;
    }
#endif
    for (int c = 0; c < 4; ++c) {
      out[4 * x + c] = static_cast<uint8_t>((w0[x] * in[o + c] + w1[x] * in[next + c] + 524288u) >> 20);
    }
  }
}

namespace {

// Stored as bytes without clamping, as the studio-range matrix never leaves
// 16..240 for 8-bit input.
inline uint8_t LumaOf(int r, int g, int b) { return static_cast<uint8_t>(((8421 * r + 16515 * g + 3211 * b) >> 15) + 16); }
inline uint8_t ChromaUOf(int r, int g, int b) {
  return static_cast<uint8_t>(((-4849 * r - 9535 * g + 14385 * b) >> 15) + 128);
}
inline uint8_t ChromaVOf(int r, int g, int b) {
  return static_cast<uint8_t>(((14385 * r - 12058 * g - 2326 * b) >> 15) + 128);
}

void LumaRow(const uint8_t* row, int bytesPerPixel, int width, uint8_t* out) {
  int x = 0;
#if defined(__SSE2__)
  if (bytesPerPixel == 4) {
    const __m128i weights = _mm_setr_epi16(3211, 16515, 8421, 0, 3211, 16515, 8421, 0);
    const __m128i zero = _mm_setzero_si128();
    const __m128i sixteen = _mm_set1_epi32(16);
    // Per pixel: (3211 B + 16515 G) and 8421 R side by side, then added.
    auto two = [&](__m128i pixels) {
      const __m128i halves = _mm_madd_epi16(pixels, weights);
      return _mm_add_epi32(halves, _mm_srli_epi64(halves, 32));
    };
    for (; x + 4 <= width; x += 4) {
      const __m128i px = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + 4 * x));
      const __m128i first = _mm_shuffle_epi32(two(_mm_unpacklo_epi8(px, zero)), _MM_SHUFFLE(3, 1, 2, 0));
      const __m128i second = _mm_shuffle_epi32(two(_mm_unpackhi_epi8(px, zero)), _MM_SHUFFLE(3, 1, 2, 0));
      const __m128i sums = _mm_unpacklo_epi64(first, second);
      const __m128i luma = _mm_add_epi32(_mm_srai_epi32(sums, 15), sixteen);
      const __m128i words = _mm_packs_epi32(luma, luma);
      const int packed = _mm_cvtsi128_si32(_mm_packus_epi16(words, words));
      __builtin_memcpy(out + x, &packed, 4);
    }
  }
#endif
  for (; x < width; ++x) {
    const uint8_t* p = row + static_cast<size_t>(x) * bytesPerPixel;
    out[x] = LumaOf(p[2], p[1], p[0]);
  }
}

}  // namespace

void RgbRowPairToNV12(const uint8_t* top, const uint8_t* bottom, int bytesPerPixel, int width, uint8_t* yTop,
                      uint8_t* yBottom, uint8_t* uv) {
  LumaRow(top, bytesPerPixel, width, yTop);
  if (yBottom) LumaRow(bottom, bytesPerPixel, width, yBottom);
  int x = 0;
#if defined(__SSE2__)
  if (bytesPerPixel == 4) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i weightsU = _mm_setr_epi16(14385, -9535, -4849, 0, 14385, -9535, -4849, 0);
    const __m128i weightsV = _mm_setr_epi16(-2326, -12058, 14385, 0, -2326, -12058, 14385, 0);
    const __m128i centre = _mm_set1_epi32(128);
    // Per block: B, G, R and A added over its four pixels and shifted by 2;
    // each chroma value is two multiply-add halves added.
    auto chroma = [&](__m128i average, __m128i weights) {
      const __m128i halves = _mm_madd_epi16(average, weights);
      const __m128i sums = _mm_shuffle_epi32(_mm_add_epi32(halves, _mm_srli_epi64(halves, 32)), _MM_SHUFFLE(3, 1, 2, 0));
      return _mm_add_epi32(_mm_srai_epi32(sums, 15), centre);
    };
    for (; x + 4 <= width; x += 4) {
      const __m128i t = _mm_loadu_si128(reinterpret_cast<const __m128i*>(top + 4 * x));
      const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bottom + 4 * x));
      const __m128i lo = _mm_add_epi16(_mm_unpacklo_epi8(t, zero), _mm_unpacklo_epi8(b, zero));
      const __m128i hi = _mm_add_epi16(_mm_unpackhi_epi8(t, zero), _mm_unpackhi_epi8(b, zero));
      const __m128i first = _mm_add_epi16(lo, _mm_srli_si128(lo, 8));
      const __m128i second = _mm_add_epi16(hi, _mm_srli_si128(hi, 8));
      const __m128i average = _mm_srli_epi16(_mm_unpacklo_epi64(first, second), 2);
      const __m128i pairs = _mm_unpacklo_epi32(chroma(average, weightsU), chroma(average, weightsV));
      const __m128i words = _mm_packs_epi32(pairs, pairs);
      const int packed = _mm_cvtsi128_si32(_mm_packus_epi16(words, words));
      __builtin_memcpy(uv + x, &packed, 4);
    }
  }
#endif
  for (; x < width; x += 2) {
    const int right = (x + 1 < width ? x + 1 : x) * bytesPerPixel;
    const int left = x * bytesPerPixel;
    int sum[3];
    for (int k = 0; k < 3; ++k) sum[k] = top[left + k] + top[right + k] + bottom[left + k] + bottom[right + k];
    const int b = sum[0] >> 2, g = sum[1] >> 2, r = sum[2] >> 2;
    uv[x] = ChromaUOf(r, g, b);
    uv[x + 1] = ChromaVOf(r, g, b);
  }
}

}  // namespace zorvik
