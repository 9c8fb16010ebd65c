#include "entry.h"

#include <cstdio>
#include <functional>

#include "input/open_submit.h"
#include "inspect/app_icon.h"
#include "inspect/focus_info.h"
#include "inspect/menus.h"
#include "inspect/regions.h"
#include "inspect/window_list.h"
#include "int_parse.h"
#include "output.h"
#include "stream/sessions.h"
#include "utility_commands.h"

namespace lumaric {
namespace {

int focusinfoCommand(Helper& h) {
  std::optional<int32_t> pid = h.hasArg(2) ? parseI32(h.arg(2)) : std::nullopt;
  if (!pid) {
    err("usage: focusinfo <pid>");
    return 1;
  }
  return focusinfoRun(h, *pid);
}

int menusCommand(Helper& h) {
  out(menusAnswer(h, h.hasArg(2) ? h.arg(2) : ""));
  return 0;
}

int appiconCommand(Helper& h) {
  if (h.state.args.size() < 4) {
    out({{"error", "usage: appicon <bundle> <out.png> [size]"}});
    return 0;
  }
  out(appIcon(h, h.arg(2), h.arg(3), iconSize(h.hasArg(4) ? std::optional(h.arg(4)) : std::nullopt)));
  return 0;
}

int streamCommand(Helper& h) {
  if (!h.hasArg(2) || !parseU32(h.arg(2))) {
    err("usage: stream <windowId> [fps]");
    return 1;
  }
  uint32_t id = *parseU32(h.arg(2));
  int64_t fps = fpsArgument(h.hasArg(3) ? &h.arg(3) : nullptr, 12);
  return runWindowStream(h, id, fps);
}

int patternCommand(Helper& h) { return runPatternStream(h, fpsArgument(h.hasArg(2) ? &h.arg(2) : nullptr, 30)); }

int displayCommand(Helper& h) {
  std::optional<uint32_t> id;
  if (h.hasArg(2)) id = parseU32(h.arg(2));
  return runDisplayStream(h, id, fpsArgument(h.hasArg(3) ? &h.arg(3) : nullptr, 15));
}

int openSubmitCommand(Helper& h) {
  if (h.state.args.size() < 4 || !looksLikeUrl(h.arg(2))) {
    err("usage: open-submit <url> <bundleIds> [delay]");
    return 1;
  }
  std::optional<std::string> delay;
  if (h.hasArg(4)) delay = h.arg(4);
  out(openSubmit(h, h.arg(2), h.arg(3), delay));
  return 0;
}

struct Subcommand {
  const char* name;
  std::function<int(Helper&)> run;
};

const std::vector<Subcommand>& subcommands() {
  static const std::vector<Subcommand> table = {
      {"perms", permsCommand},
      {"prompt-perms", promptPermsCommand},
      {"focusinfo", focusinfoCommand},
      {"windows", windowsCommand},
      {"menus", menusCommand},
      {"appicon", appiconCommand},
      {"wake", wakeCommand},
      {"regions", regionsCommand},
      {"displays", displaysCommand},
      {"watch", watchCommand},
      {"stream", streamCommand},
      {"pattern", patternCommand},
      {"display", displayCommand},
      {"open-submit", openSubmitCommand},
  };
  return table;
}

}  // namespace

int64_t fpsArgument(const std::string* text, int64_t fallback) {
  if (!text) return fallback;
  return parseI64(*text).value_or(fallback);
}

bool looksLikeUrl(const std::string& s) {
  size_t colon = s.find(':');
  if (colon == std::string::npos || colon == 0) return false;
  auto alpha = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
  if (!alpha(s[0])) return false;
  for (size_t i = 1; i < colon; ++i) {
    char c = s[i];
    if (!alpha(c) && !(c >= '0' && c <= '9') && c != '+' && c != '-' && c != '.') return false;
  }
  static const std::string allowed =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-._~:/?#[]@!$&'()*+,;=%";
  for (size_t i = colon + 1; i < s.size(); ++i)
    if (allowed.find(s[i]) == std::string::npos) return false;
  return true;
}

int runSubcommand(Helper& h) {
  const std::string& name = h.arg(1);
  for (const auto& sc : subcommands())
    if (h.hasArg(1) && name == sc.name) return sc.run(h);
  err(kGeneralUsage);
  return 1;
}

int helperMain(Platform& os, std::vector<std::string> args) {
  // Answers reach the reader when `out` flushes; frame records bypass this buffer.
  static char buffer[65536];
  std::setvbuf(stdout, buffer, _IOFBF, sizeof buffer);
  // An X client has no activation policy: the helper maps no window of its own,
  // so it never takes focus or shows up in a task bar.
  Helper h(os, std::move(args));
  int status = runSubcommand(h);
  std::fflush(stdout);
  return status;
}

}  // namespace lumaric
