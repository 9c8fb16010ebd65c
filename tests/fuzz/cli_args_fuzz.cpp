// The command line: NUL-separated arguments through the launch options, the
// strict integer parsers, the rate argument and the URL check.
#include <cstdint>
#include <string>
#include <vector>

#include "backend_choice.h"
#include "entry.h"
#include "fuzz_check.h"
#include "int_parse.h"

namespace {
bool plainDecimal(const std::string& s, bool allowMinus) {
  size_t i = 0;
  if (!s.empty() && (s[0] == '+' || (allowMinus && s[0] == '-'))) i = 1;
  if (i == s.size()) return false;
  for (; i < s.size(); ++i)
    if (s[i] < '0' || s[i] > '9') return false;
  return true;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace lumaric;
  std::vector<std::string> argv{"lumaric-helper"};
  std::string cur;
  for (size_t i = 0; i < size; ++i) {
    if (data[i] == 0) {
      argv.push_back(cur);
      cur.clear();
    } else {
      cur.push_back(char(data[i]));
    }
  }
  argv.push_back(cur);

  LaunchOptions o = parseLaunchOptions(argv);
  FUZZ_CHECK(!o.args.empty() && o.args[0] == "lumaric-helper");
  FUZZ_CHECK(o.args.size() <= argv.size());
  if (o.error.empty() && o.args.size() > 1) {
    // What follows the options is passed on untouched, starting at a non-option.
    const std::string& first = o.args[1];
    FUZZ_CHECK(first != "--sim" && first != "--world" && first != "--log");
    FUZZ_CHECK(std::equal(o.args.begin() + 1, o.args.end(), argv.end() - long(o.args.size() - 1)));
  }
  if (!o.worldFile.empty() || !o.logFile.empty()) FUZZ_CHECK(o.sim);

  for (const std::string& a : argv) {
    auto u = parseU32(a);
    auto i32 = parseI32(a);
    auto i64 = parseI64(a);
    if (u) FUZZ_CHECK(plainDecimal(a, false) && std::stoull(a) == *u);
    if (i32) FUZZ_CHECK(plainDecimal(a, true) && std::stoll(a) == *i32);
    if (i64) FUZZ_CHECK(plainDecimal(a, true) && std::stoll(a) == *i64);
    // Narrower parses agree with the wider one wherever both accept.
    if (u) FUZZ_CHECK(i64 && *i64 == int64_t(*u));
    if (i32) FUZZ_CHECK(i64 && *i64 == *i32);
    FUZZ_CHECK(fpsArgument(&a, 12) == (i64 ? *i64 : 12));
    if (looksLikeUrl(a)) FUZZ_CHECK(a.find(':') != std::string::npos && a.find(' ') == std::string::npos);
  }
  return 0;
}
