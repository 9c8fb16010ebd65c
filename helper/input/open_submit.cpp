#include "input/open_submit.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>

#include "input/keys.h"
#include "int_parse.h"
#include "wake.h"

namespace lumaric {
namespace {

using nlohmann::json;

const char* const kNoAccessibility = "Mac 还没授予「辅助功能」权限";
const char* const kLocked = "Mac 锁屏中";
const char* const kNotRunning = "app not running";
const char* const kNotInFrontPrefix = "没能把 app 切到前台（当前：";
const char* const kNotInFrontSuffix = "）";
constexpr int64_t kAfterActivateMs = 400;

json failure(const std::string& text) { return {{"ok", false}, {"error", text}}; }

}  // namespace

std::vector<std::string> splitBundleIds(const std::string& list) {
  std::vector<std::string> ids;
  size_t start = 0;
  for (;;) {
    size_t comma = list.find(',', start);
    std::string piece = list.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
    if (!piece.empty()) ids.push_back(std::move(piece));
    if (comma == std::string::npos) return ids;
    start = comma + 1;
  }
}

uint32_t openWaitMicroseconds(const std::optional<std::string>& delay) {
  if (!delay) return kDefaultOpenWaitUs;
  auto seconds = parseNumber(*delay);
  if (!seconds || std::isnan(*seconds)) return kDefaultOpenWaitUs;
  double us = *seconds * 1000000.0;
  if (!(us > 0)) return 0;
  if (us >= 4294967296.0) return UINT32_MAX;
  return uint32_t(us);
}

json openSubmit(Helper& h, const std::string& url, const std::string& bundleIds,
                const std::optional<std::string>& delay) {
  if (!h.os.permissions.accessibilityTrusted(false)) return failure(kNoAccessibility);
  if (screenLocked(h)) return failure(kLocked);
  const std::vector<std::string> ids = splitBundleIds(bundleIds);
  const uint32_t waitUs = openWaitMicroseconds(delay);
  auto listed = [&ids](const std::string& id) { return std::find(ids.begin(), ids.end(), id) != ids.end(); };

  h.os.workspace.openURL(url);  // opened whatever follows; the result tells nothing we act on
  h.os.system.sleepMs(waitUs / 1000);

  std::optional<RunningApp> app;
  for (const auto& a : h.os.workspace.runningApplications()) {
    if (listed(a.bundleId.value_or(""))) {
      app = a;
      break;
    }
  }
  if (!app) return failure(kNotRunning);
  h.os.workspace.activate(app->pid, false);
  h.os.system.sleepMs(kAfterActivateMs);

  // Any listed application in front will do, not only the one activated.
  auto front = h.os.workspace.frontmostApplication();
  std::string f = front ? front->bundleId.value_or("") : "";
  if (!listed(f)) return failure(kNotInFrontPrefix + f + kNotInFrontSuffix);
  postKey(h.os, h.state.src.get(), "Enter");
  return {{"ok", true}, {"front", f}};
}

}  // namespace lumaric
