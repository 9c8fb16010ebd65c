#include "input/saved_frame.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <limits>

#include <nlohmann/json.hpp>

#include "output.h"

namespace lumaric {
namespace {

// Far more than any frame file takes: a bigger file is not one of ours.
constexpr size_t kMaxFileBytes = 4096;

// A whole number as an integer, anything else as a real.
nlohmann::ordered_json number(double v) {
  if (std::trunc(v) == v && std::fabs(v) < 9.0e15) return int64_t(v);
  return v;
}

double distanceTo(const Rect& r, Point p) {
  double dx = std::max({r.minX() - p.x, 0.0, p.x - r.maxX()});
  double dy = std::max({r.minY() - p.y, 0.0, p.y - r.maxY()});
  return std::hypot(dx, dy);
}

}  // namespace

std::string savedFramePath(const std::string& home, uint32_t id) {
  std::filesystem::path dir = std::filesystem::path(home) / ".iphone-lumaric" / "fit";
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  return (dir / (std::to_string(id) + ".json")).string();
}

std::optional<SavedFrame> parseSavedFrame(const std::string& text) {
  nlohmann::json o = nlohmann::json::parse(text, nullptr, false);
  if (o.is_discarded() || !o.is_object()) return std::nullopt;
  for (const auto& [key, value] : o.items())
    if (!value.is_number()) return std::nullopt;
  for (const char* key : {"x", "y", "w", "h"})
    if (!o.contains(key)) return std::nullopt;
  Rect r{o["x"].get<double>(), o["y"].get<double>(), o["w"].get<double>(), o["h"].get<double>()};
  for (double v : {r.x, r.y, r.width, r.height})
    if (!std::isfinite(v)) return std::nullopt;
  if (!(r.width > 0) || !(r.height > 0)) return std::nullopt;
  SavedFrame saved{r, std::nullopt};
  auto integer = [&](const char* key) -> std::optional<int64_t> {
    const nlohmann::json& v = o[key];
    if (!v.is_number_integer() || (v.is_number_unsigned() && v.get<uint64_t>() > uint64_t(INT64_MAX)))
      return std::nullopt;
    return v.get<int64_t>();
  };
  if (o.contains("pid")) {
    auto pid = integer("pid");
    if (!pid) return std::nullopt;
    saved.owner = WindowOwner{*pid, std::nullopt};
    if (o.contains("start")) {
      saved.owner->start = integer("start");
      if (!saved.owner->start) return std::nullopt;
    }
  } else if (o.contains("start")) {
    return std::nullopt;
  }
  return saved;
}

std::string savedFrameText(Rect frame, const WindowOwner& owner) {
  nlohmann::ordered_json o;
  o["x"] = number(frame.x);
  o["y"] = number(frame.y);
  o["w"] = number(frame.width);
  o["h"] = number(frame.height);
  o["pid"] = owner.pid;
  if (owner.start) o["start"] = *owner.start;
  return o.dump();
}

std::optional<SavedFrame> readSavedFrame(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return std::nullopt;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || size_t(st.st_size) > kMaxFileBytes) {
    ::close(fd);
    return std::nullopt;
  }
  std::string text;
  char buf[1024];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      ::close(fd);
      return std::nullopt;
    }
    if (n == 0) break;
    text.append(buf, size_t(n));
    if (text.size() > kMaxFileBytes) {
      ::close(fd);
      return std::nullopt;
    }
  }
  ::close(fd);
  return parseSavedFrame(text);
}

bool writeFileAtomically(const std::string& path, const std::string& text) {
  std::filesystem::path target(path);
  std::filesystem::path dir = target.parent_path();
  // Hidden and never of the form "<number>.json": readers do not mistake it
  // for a frame file, whatever state an interrupted write leaves it in.
  std::string tmpl = (dir / ("." + target.filename().string() + ".tmp-XXXXXX")).string();
  int fd = ::mkstemp(tmpl.data());
  if (fd < 0) return false;
  bool ok = writeAll(fd, text.data(), text.size()) && ::fsync(fd) == 0;
  ok = ::close(fd) == 0 && ok;
  if (ok) ok = ::rename(tmpl.c_str(), path.c_str()) == 0;
  if (!ok) {
    ::unlink(tmpl.c_str());
    return false;
  }
  // The rename itself reaches the disk with the directory.
  int dfd = ::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd >= 0) {
    ::fsync(dfd);
    ::close(dfd);
  }
  return true;
}

Rect keepOnDisplays(Rect frame, const std::vector<Rect>& displays) {
  if (displays.empty()) return frame;
  for (const Rect& d : displays)
    if (!frame.intersection(d).isEmpty()) return frame;
  Point centre{frame.x + frame.width / 2, frame.y + frame.height / 2};
  const Rect* best = &displays.front();
  for (const Rect& d : displays)
    if (distanceTo(d, centre) < distanceTo(*best, centre)) best = &d;
  double w = std::min(frame.width, best->width), h = std::min(frame.height, best->height);
  double x = std::clamp(frame.x, best->minX(), best->maxX() - w);
  double y = std::clamp(frame.y, best->minY(), best->maxY() - h);
  return {x, y, w, h};
}

}  // namespace lumaric
