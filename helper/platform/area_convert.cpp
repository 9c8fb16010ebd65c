#include "platform/area_convert.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numeric>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace lumaric::area {

std::optional<Axis> Axis::make(int src, int dst) {
  if (src <= 0 || dst <= 0) return std::nullopt;
  Axis a;
  a.src = src;
  a.dst = dst;
  int g = std::gcd(src, dst);
  a.p = src / g;
  a.q = dst / g;
  if (a.p > kMaxTerm || a.q > kMaxTerm) return std::nullopt;
  // Output pixel i spans units [i p, (i + 1) p), source pixel j [j q, (j + 1) q).
  auto span = [&](int i) {
    int64_t u0 = int64_t(i) * a.p;
    return std::pair{int(u0 / a.q), int((u0 + a.p - 1) / a.q)};
  };
  for (int i = 0; i < std::min(dst, a.q); ++i) {  // the pattern repeats every q outputs
    auto [j0, j1] = span(i);
    a.taps = std::max(a.taps, j1 - j0 + 1);
  }
  if (a.taps > kMaxTaps) return std::nullopt;
  a.first.resize(size_t(dst));
  a.weight.assign(size_t(dst) * a.taps, 0);
  for (int i = 0; i < dst; ++i) {
    auto [j0, j1] = span(i);
    int64_t u0 = int64_t(i) * a.p, u1 = u0 + a.p;
    a.first[size_t(i)] = j0;
    for (int j = j0; j <= j1; ++j)
      a.weight[size_t(i) * a.taps + (j - j0)] =
          uint16_t(std::min<int64_t>(u1, int64_t(j + 1) * a.q) - std::max<int64_t>(u0, int64_t(j) * a.q));
  }
  a.pairWeight.assign(size_t(dst / 2) * a.taps * 8, 0);
  for (int k = 0; k < dst / 2; ++k)
    for (int t = 0; t < a.taps; ++t)
      for (int c = 0; c < 8; ++c)
        a.pairWeight[(size_t(k) * a.taps + t) * 8 + c] = a.weight[size_t(2 * k + c / 4) * a.taps + t];
  return a;
}

bool fits(const Axis& x, const Axis& y) { return x.p * y.p <= kMaxWeight; }

namespace {

int floorLog2(int d) {
  int n = 0;
  while ((2 << n) <= d) ++n;
  return n;
}

// The shift keeps every coefficient within 15 bits and leaves the sums of
// the largest weight inside 32 bits.
int shiftFor(int d) { return 15 + floorLog2(d); }

struct Matrices {
  Matrix y;
  Matrix u[4], v[4];  // by the output pixels of the chroma sample, less one
};

Matrices matrices(int d) {
  Matrices m;
  m.y = lumaMatrix(d);
  for (int n : {1, 2, 4}) {
    m.u[n - 1] = chromaMatrix(d * n, true);
    m.v[n - 1] = chromaMatrix(d * n, false);
  }
  return m;
}

inline uint8_t clampByte(int32_t v) { return uint8_t(std::clamp(v, 0, 255)); }

inline uint8_t apply(const Matrix& m, int32_t b, int32_t g, int32_t r, int32_t offset) {
  return clampByte(((m.kB * b + m.kG * g + m.kR * r + (1 << (m.shift - 1))) >> m.shift) + offset);
}

// --- scalar kernels ------------------------------------------------------

// out[i] = sum over rows of weight x rows[t][i], for n bytes.
void verticalScalar(const uint8_t* const* rows, const uint16_t* w, int nt, int n, uint16_t* out) {
  for (int i = 0; i < n; ++i) {
    uint32_t s = 0;
    for (int t = 0; t < nt; ++t) s += uint32_t(w[t]) * rows[t][i];
    out[i] = uint16_t(s);
  }
}

// Four sums (B, G, R, X) per output pixel x0 .. x1 - 1 from the row of
// vertical sums that starts at source pixel sx0.
void horizontalScalar(const uint16_t* vert, const Axis& ax, int sx0, int x0, int x1, uint16_t* out) {
  const int taps = ax.taps;
  for (int i = x0; i < x1; ++i) {
    const uint16_t* w = &ax.weight[size_t(i) * taps];
    const uint16_t* s = vert + size_t(ax.first[size_t(i)] - sx0) * 4;
    uint32_t acc[4] = {0, 0, 0, 0};
    for (int t = 0; t < taps; ++t)
      for (int c = 0; c < 4; ++c) acc[c] += uint32_t(w[t]) * s[t * 4 + c];
    for (int c = 0; c < 4; ++c) out[size_t(i - x0) * 4 + c] = uint16_t(acc[c]);
  }
}

void lumaScalar(const uint16_t* h, int n, const Matrix& m, uint8_t* y) {
  for (int i = 0; i < n; ++i) y[i] = apply(m, h[i * 4], h[i * 4 + 1], h[i * 4 + 2], 0);
}

// Chroma samples of output pixels [c0 * 2, n) of one or two rows of sums.
void chromaScalar(const uint16_t* h0, const uint16_t* h1, int c0, int n, const Matrices& m, uint8_t* u, uint8_t* v) {
  for (int c = c0; c < (n + 1) / 2; ++c) {
    int32_t s[3] = {0, 0, 0};
    int cols = std::min(2, n - 2 * c), count = 0;
    for (const uint16_t* h : {h0, h1}) {
      if (!h) continue;
      for (int k = 0; k < cols; ++k)
        for (int ch = 0; ch < 3; ++ch) s[ch] += h[size_t(2 * c + k) * 4 + ch];
      count += cols;
    }
    u[c] = apply(m.u[count - 1], s[0], s[1], s[2], 128);
    v[c] = apply(m.v[count - 1], s[0], s[1], s[2], 128);
  }
}

// --- SIMD kernels ---------------------------------------------------------

#if defined(__SSE2__)

typedef uint8_t U8x16 __attribute__((vector_size(16)));
typedef uint16_t U16x16 __attribute__((vector_size(32)));

template <int N>
inline __attribute__((always_inline)) void verticalVec(const uint8_t* const* rows, const uint16_t* w, int n,
                                                       uint16_t* out) {
  int i = 0;
  for (; i + 16 <= n; i += 16) {
    U16x16 acc = {};
    for (int t = 0; t < N; ++t) {
      U8x16 b;
      std::memcpy(&b, rows[t] + i, 16);
      acc += __builtin_convertvector(b, U16x16) * w[t];
    }
    std::memcpy(out + i, &acc, sizeof acc);
  }
  if (i < n) {
    const uint8_t* rest[kMaxTaps];
    for (int t = 0; t < N; ++t) rest[t] = rows[t] + i;
    verticalScalar(rest, w, N, n - i, out + i);
  }
}

// Also built for AVX2 (twice the lanes), chosen at load time where the
// processor has it. Not under ThreadSanitizer: the choice runs from the
// dynamic loader, before the sanitizer's runtime is there to record it.
#if defined(__SANITIZE_THREAD__)
#define LUMARIC_AVX2_CLONES
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define LUMARIC_AVX2_CLONES
#endif
#endif
#ifndef LUMARIC_AVX2_CLONES
#define LUMARIC_AVX2_CLONES __attribute__((target_clones("avx2", "default")))
#endif
LUMARIC_AVX2_CLONES void verticalSimd(const uint8_t* const* rows, const uint16_t* w,
                                                                    int nt, int n, uint16_t* out) {
  switch (nt) {
    case 1:
      return verticalVec<1>(rows, w, n, out);
    case 2:
      return verticalVec<2>(rows, w, n, out);
    case 3:
      return verticalVec<3>(rows, w, n, out);
    default:
      return verticalVec<4>(rows, w, n, out);
  }
}

// Two output pixels (eight sums) a step: each tap loads the two source
// pixels the pair reads, side by side, and multiplies them by both weights.
template <int T>
void horizontalVec(const uint16_t* vert, const Axis& ax, int sx0, int x0, int x1, uint16_t* out) {
  const int* first = ax.first.data();
  const __m128i* w = reinterpret_cast<const __m128i*>(ax.pairWeight.data()) + size_t(x0 / 2) * T;
  int i = x0;
  for (; i + 2 <= x1; i += 2, w += T) {
    const uint16_t* s0 = vert + size_t(first[i] - sx0) * 4;
    const uint16_t* s1 = vert + size_t(first[i + 1] - sx0) * 4;
    __m128i acc = _mm_setzero_si128();
    for (int t = 0; t < T; ++t) {
      __m128i px = _mm_unpacklo_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(s0 + t * 4)),
                                      _mm_loadl_epi64(reinterpret_cast<const __m128i*>(s1 + t * 4)));
      acc = _mm_add_epi16(acc, _mm_mullo_epi16(px, _mm_loadu_si128(w + t)));
    }
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + size_t(i - x0) * 4), acc);
  }
  if (i < x1) horizontalScalar(vert, ax, sx0, i, x1, out + size_t(i - x0) * 4);
}

void horizontalSimd(const uint16_t* vert, const Axis& ax, int sx0, int x0, int x1, uint16_t* out) {
  switch (ax.taps) {
    case 1:
      return horizontalVec<1>(vert, ax, sx0, x0, x1, out);
    case 2:
      return horizontalVec<2>(vert, ax, sx0, x0, x1, out);
    case 3:
      return horizontalVec<3>(vert, ax, sx0, x0, x1, out);
    default:
      return horizontalVec<4>(vert, ax, sx0, x0, x1, out);
  }
}

inline __m128i coefficients(const Matrix& m) {
  return _mm_setr_epi16(short(m.kB), short(m.kG), short(m.kR), 0, short(m.kB), short(m.kG), short(m.kR), 0);
}

// Per pixel of a pair: (kB B + kG G) and (kR R) as four 32-bit lanes, summed
// to lanes 0 and 1.
inline __m128i pairSums(__m128i h, __m128i k) {
  __m128i m = _mm_madd_epi16(h, k);
  m = _mm_add_epi32(m, _mm_shuffle_epi32(m, _MM_SHUFFLE(2, 3, 0, 1)));
  return _mm_shuffle_epi32(m, _MM_SHUFFLE(3, 1, 2, 0));
}

void lumaSimd(const uint16_t* h, int n, const Matrix& m, uint8_t* y) {
  const __m128i k = coefficients(m);
  const __m128i round = _mm_set1_epi32(1 << (m.shift - 1));
  const __m128i shift = _mm_cvtsi32_si128(m.shift);
  int i = 0;
  for (; i + 8 <= n; i += 8) {
    __m128i v[4];
    for (int j = 0; j < 4; ++j)
      v[j] = pairSums(_mm_loadu_si128(reinterpret_cast<const __m128i*>(h + (i + 2 * j) * 4)), k);
    __m128i a = _mm_sra_epi32(_mm_add_epi32(_mm_unpacklo_epi64(v[0], v[1]), round), shift);
    __m128i b = _mm_sra_epi32(_mm_add_epi32(_mm_unpacklo_epi64(v[2], v[3]), round), shift);
    __m128i w = _mm_packs_epi32(a, b);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(y + i), _mm_packus_epi16(w, w));
  }
  if (i < n) lumaScalar(h + size_t(i) * 4, n - i, m, y + i);
}

// Sum of the four lanes of each of m0..m3, as four lanes.
inline __m128i laneSums(__m128i m0, __m128i m1, __m128i m2, __m128i m3) {
  __m128i a = _mm_add_epi32(_mm_unpacklo_epi32(m0, m1), _mm_unpackhi_epi32(m0, m1));
  __m128i b = _mm_add_epi32(_mm_unpacklo_epi32(m2, m3), _mm_unpackhi_epi32(m2, m3));
  return _mm_add_epi32(_mm_unpacklo_epi64(a, b), _mm_unpackhi_epi64(a, b));
}

void chromaSimd(const uint16_t* h0, const uint16_t* h1, int n, const Matrices& m, uint8_t* u, uint8_t* v) {
  const int count = h1 ? 4 : 2;
  const Matrix& mu = m.u[count - 1];
  const Matrix& mv = m.v[count - 1];
  const __m128i ku = coefficients(mu), kv = coefficients(mv);
  const __m128i round = _mm_set1_epi32(1 << (mu.shift - 1));
  const __m128i shift = _mm_cvtsi32_si128(mu.shift);  // both have the weight's shift
  const __m128i offset = _mm_set1_epi32(128);
  const int whole = n / 2;  // chroma samples of two columns
  int c = 0;
  for (; c + 4 <= whole; c += 4) {
    __m128i su[4], sv[4];
    for (int j = 0; j < 4; ++j) {
      __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(h0 + (c + j) * 8));
      su[j] = _mm_madd_epi16(a, ku);
      sv[j] = _mm_madd_epi16(a, kv);
      if (h1) {
        __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(h1 + (c + j) * 8));
        su[j] = _mm_add_epi32(su[j], _mm_madd_epi16(b, ku));
        sv[j] = _mm_add_epi32(sv[j], _mm_madd_epi16(b, kv));
      }
    }
    __m128i ru =
        _mm_add_epi32(_mm_sra_epi32(_mm_add_epi32(laneSums(su[0], su[1], su[2], su[3]), round), shift), offset);
    __m128i rv =
        _mm_add_epi32(_mm_sra_epi32(_mm_add_epi32(laneSums(sv[0], sv[1], sv[2], sv[3]), round), shift), offset);
    __m128i w = _mm_packs_epi32(ru, rv);
    w = _mm_packus_epi16(w, w);
    int32_t lo = _mm_cvtsi128_si32(w), hi = _mm_cvtsi128_si32(_mm_srli_si128(w, 4));
    std::memcpy(u + c, &lo, 4);
    std::memcpy(v + c, &hi, 4);
  }
  chromaScalar(h0, h1, c, n, m, u, v);
}

#endif

}  // namespace

Matrix lumaMatrix(int d) {
  Matrix m;
  m.shift = shiftFor(d);
  double scale = std::ldexp(1.0, m.shift) / d;
  m.kR = int32_t(std::lround(0.299 * scale));
  m.kB = int32_t(std::lround(0.114 * scale));
  m.kG = int32_t(std::lround(scale)) - m.kR - m.kB;  // white stays white
  return m;
}

Matrix chromaMatrix(int d, bool u) {
  Matrix m;
  m.shift = shiftFor(d);
  double scale = std::ldexp(1.0, m.shift) / d;
  // Coefficients of each row sum to 0, so that grey has no colour.
  if (u) {
    m.kB = int32_t(std::lround(0.5 * scale));
    m.kG = int32_t(std::lround(-0.331264 * scale));
    m.kR = -m.kB - m.kG;
  } else {
    m.kR = int32_t(std::lround(0.5 * scale));
    m.kB = int32_t(std::lround(-0.081312 * scale));
    m.kG = -m.kR - m.kB;
  }
  return m;
}

bool haveSimd() {
#if defined(__SSE2__)
  return true;
#else
  return false;
#endif
}

void convert(const uint8_t* bgra, int stride, const Axis& ax, const Axis& ay, int x0, int y0, int x1, int y1,
             PixelBuffer& out, Rows& rows, bool simd) {
  if (x1 <= x0 || y1 <= y0) return;
#if !defined(__SSE2__)
  simd = false;
#endif
  const Matrices m = matrices(ax.p * ay.p);
  const int sx0 = ax.first[size_t(x0)];
  const int sx1 = std::min<int>(ax.src, int((int64_t(x1) * ax.p + ax.q - 1) / ax.q));
  const int n = x1 - x0;
  // Room for the taps past the last column (weight 0) and for a whole last pair.
  rows.vert.resize(size_t(ax.src + kMaxTaps) * 4);
  rows.h0.resize(size_t(ax.dst + 2) * 4);
  rows.h1.resize(size_t(ax.dst + 2) * 4);
  uint16_t* h[2] = {rows.h0.data(), rows.h1.data()};
  for (int y = y0; y < y1; ++y) {
    const uint8_t* src[kMaxTaps];
    uint16_t w[kMaxTaps];
    int nt = 0;
    for (int t = 0; t < ay.taps; ++t) {
      uint16_t wt = ay.weight[size_t(y) * ay.taps + t];
      if (!wt) continue;
      src[nt] = bgra + size_t(ay.first[size_t(y)] + t) * stride + size_t(sx0) * 4;
      w[nt++] = wt;
    }
    uint16_t* hy = h[y & 1];
    uint8_t* luma = out.plane[0] + size_t(y) * out.stride[0] + x0;
#if defined(__SSE2__)
    if (simd) {
      verticalSimd(src, w, nt, (sx1 - sx0) * 4, rows.vert.data());
      horizontalSimd(rows.vert.data(), ax, sx0, x0, x1, hy);
      lumaSimd(hy, n, m.y, luma);
    } else
#endif
    {
      verticalScalar(src, w, nt, (sx1 - sx0) * 4, rows.vert.data());
      horizontalScalar(rows.vert.data(), ax, sx0, x0, x1, hy);
      lumaScalar(hy, n, m.y, luma);
    }
    if (!(y & 1) && y + 1 < ay.dst) continue;  // chroma once the pair is whole
    const uint16_t* r0 = h[0];
    const uint16_t* r1 = (y & 1) ? h[1] : nullptr;
    uint8_t* u = out.plane[1] + size_t(y / 2) * out.stride[1] + x0 / 2;
    uint8_t* v = out.plane[2] + size_t(y / 2) * out.stride[2] + x0 / 2;
#if defined(__SSE2__)
    if (simd) {
      chromaSimd(r0, r1, n, m, u, v);
      continue;
    }
#endif
    chromaScalar(r0, r1, 0, n, m, u, v);
  }
}

}  // namespace lumaric::area
