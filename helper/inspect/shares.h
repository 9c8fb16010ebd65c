#pragma once
// Arithmetic on lengths in points. A length compared with a share of another, so that a length of exactly that
// share counts as equal to it: in doubles 0.55 x 800 is 440.00000000000006,
// so a plain `440 >= 0.55 * 800` is false. Within a billionth of `total`
// counts as equal. NaN compares false everywhere.
#include <algorithm>
#include <cmath>
#include <cstdint>

namespace lumaric {

inline double shareSlack(double total) { return 1e-9 * std::fabs(total); }
inline bool atLeast(double v, double share, double total) { return v >= share * total - shareSlack(total); }
inline bool atMost(double v, double share, double total) { return v <= share * total + shareSlack(total); }
inline bool below(double v, double share, double total) { return v < share * total - shareSlack(total); }
inline bool above(double v, double share, double total) { return v > share * total + shareSlack(total); }

// A length truncated toward zero to whole points; 0 for a length that is not finite.
inline int64_t wholePoints(double v) {
  if (!std::isfinite(v)) return 0;
  return int64_t(std::trunc(std::clamp(v, -9e15, 9e15)));
}

}  // namespace lumaric
