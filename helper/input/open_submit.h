#pragma once
// "open-submit": opens a URL, waits, brings one of the expected applications
// forward and, when one of them is in front, presses Enter in it.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "helper.h"

namespace lumaric {

inline constexpr uint32_t kDefaultOpenWaitUs = 1500000;

// The bundle identifiers of a comma-separated list: empty pieces dropped,
// the others taken as they are (no trimming).
std::vector<std::string> splitBundleIds(const std::string& list);

// Microseconds to wait after opening for the optional delay argument (seconds,
// a decimal number with an optional fraction and exponent). Absent, not a
// number (also NaN) or with any other character, including spaces: 1.5 s.
// Negative: no wait. Beyond what fits in 32 bits (about 71.6 minutes, and
// infinity): that largest wait. Fractions of a microsecond are dropped.
uint32_t openWaitMicroseconds(const std::optional<std::string>& delay);

// Does the work and returns the answer object; every outcome is an answer.
nlohmann::json openSubmit(Helper& h, const std::string& url, const std::string& bundleIds,
                          const std::optional<std::string>& delay);

}  // namespace lumaric
