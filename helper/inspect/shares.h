#pragma once
// A length compared with a share of another, so that a length of exactly that
// share counts as equal to it: in doubles 0.55 x 800 is 440.00000000000006,
// so a plain `440 >= 0.55 * 800` is false. Within a billionth of `total`
// counts as equal. NaN compares false everywhere.
#include <cmath>

namespace lumaric {

inline double shareSlack(double total) { return 1e-9 * std::fabs(total); }
inline bool atLeast(double v, double share, double total) { return v >= share * total - shareSlack(total); }
inline bool atMost(double v, double share, double total) { return v <= share * total + shareSlack(total); }
inline bool below(double v, double share, double total) { return v < share * total - shareSlack(total); }
inline bool above(double v, double share, double total) { return v > share * total + shareSlack(total); }

}  // namespace lumaric
