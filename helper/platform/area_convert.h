#pragma once
// Conversion and scaling in one pass: 32-bit pixels (B, G, R, X in memory, the
// X server's order) straight to the I420 planes of the output size, full
// range with the JPEG (BT.601) matrix, through an area filter: every output
// pixel is the mean of the source area it covers, and every chroma sample the
// mean of the area its two by two output pixels cover.
//
// Sums are exact integers: along an axis of src to dst pixels in the reduced
// ratio p:q, a source pixel is q units wide and an output pixel p units, so
// the weights are the overlaps in units and sum to p. Each output row is the
// weighted sum of its source rows (all four bytes at once), then of its
// source columns; the colour matrix with the 1 / (px x py) of the mean folded
// in turns the sums into bytes. The working set of an output row pair is a
// few source rows and three rows of sums, so the source rows are read while
// in the cache.
//
// The SIMD kernels (SSE2) and the scalar ones give the same bytes.
#include <cstdint>
#include <optional>
#include <vector>

#include "platform/pixel_buffer.h"

namespace lumaric::area {

// Bounds of the ratios the filter takes: the reduced ratio's terms, the taps
// of an output pixel and the product of both axes' weight sums (which keeps
// every sum within 16 signed bits).
constexpr int kMaxTerm = 16;
constexpr int kMaxTaps = 4;
constexpr int kMaxWeight = 64;

struct Axis {
  int src = 0, dst = 0;
  int p = 0, q = 0;  // src : dst reduced
  int taps = 0;      // source pixels an output pixel reads, at most
  // Output pixel i is the sum over t < taps of weight[i * taps + t] times
  // source pixel first[i] + t (weights past the covered pixels are 0).
  std::vector<int> first;
  std::vector<uint16_t> weight;
  // The same weights by pairs of output pixels for the SIMD kernels: for pair
  // k and tap t, eight values (four of pixel 2k's weight, four of 2k + 1's).
  std::vector<uint16_t> pairWeight;
  // Nothing where the ratio is beyond the bounds.
  static std::optional<Axis> make(int src, int dst);
};

// Both axes fit together: px x py within kMaxWeight.
bool fits(const Axis& x, const Axis& y);

// The colour matrix in fixed point for sums of `d` weighted pixels: a byte is
// (kB x B + kG x G + kR x R + 2^(shift-1)) >> shift, plus 128 for U and V
// (added after the shift). Y takes the weight of one output pixel, U and V
// that of the output pixels of a chroma sample (1, 2 or 4 of them).
struct Matrix {
  int32_t kB, kG, kR;
  int shift;
};
Matrix lumaMatrix(int d);
Matrix chromaMatrix(int d, bool u);

// Scratch rows, kept between calls.
struct Rows {
  std::vector<uint16_t> vert, h0, h1;
};

// Writes the output rectangle [x0, x1) x [y0, y1) of `out` (I420 of ax.dst x
// ay.dst) from the whole source `bgra` (ax.src x ay.src pixels, `stride`
// bytes a row). x0 and y0 are even; x1 and y1 even or the picture's edge.
void convert(const uint8_t* bgra, int stride, const Axis& ax, const Axis& ay, int x0, int y0, int x1, int y1,
             PixelBuffer& out, Rows& rows, bool simd);

// Whether the SIMD kernels exist in this build.
bool haveSimd();

}  // namespace lumaric::area
