#include "stream/commands.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include "frame_record.h"
#include "inspect/window_list.h"
#include "output.h"
#include "stream/fit_commands.h"
#include "platform/text_encoding.h"

namespace lumaric {

namespace {
bool boolField(const nlohmann::json& o, const char* key, bool fallback) {
  auto it = o.find(key);
  return it != o.end() && it->is_boolean() ? it->get<bool>() : fallback;
}
double num(const nlohmann::json& o, const char* key, double fallback) { return jsonNumber(o, key).value_or(fallback); }

const char* kNotAWindow = "@fit {\"error\":\"不是窗口\"}";
}  // namespace

std::optional<Command> parseCommand(std::string_view line) {
  // A bad byte costs only itself, not the whole command.
  nlohmann::json o = nlohmann::json::parse(sanitizeUtf8(line), nullptr, false);
  if (o.is_discarded() || !o.is_object()) return std::nullopt;
  auto type = jsonString(o, "type");
  if (!type) return std::nullopt;
  const std::string& t = *type;
  if (t == "view") {
    cmd::View v;
    v.cap = jsonNumber(o, "cap");
    v.rect = {num(o, "x", 0), num(o, "y", 0), num(o, "w", 1), num(o, "h", 1)};
    v.pw = jsonInt(o, "pw").value_or(1600);
    v.ph = jsonInt(o, "ph").value_or(1600);
    return v;
  }
  if (t == "quality") return cmd::Quality{num(o, "q", 0.6), boolField(o, "optimize", false)};
  if (t == "codec") return cmd::Codec{jsonString(o, "v").value_or("jpeg")};
  if (t == "keyframe") return cmd::Keyframe{};
  if (t == "bitrate")
    return cmd::Bitrate{std::clamp<int64_t>(jsonInt(o, "bps").value_or(kDefaultBitrate), 300000, 25000000)};
  if (t == "profile") {
    // A name this helper does not know is ignored, as an unknown codec is.
    auto p = h264ProfileNamed(jsonString(o, "v").value_or("high"));
    if (!p) return std::nullopt;
    return cmd::Profile{*p};
  }
  if (t == "flow") return cmd::Flow{boolField(o, "pause", false)};
  if (t == "scale") return cmd::Scale{jsonInt(o, "level").value_or(0)};
  if (t == "regions") return cmd::Regions{o};
  if (t == "fit") return cmd::Fit{num(o, "w", 440), num(o, "h", 800)};
  if (t == "fitRegion") {
    double x0 = num(o, "x0", 0), x1 = num(o, "x1", 1);
    return cmd::FitRegion{std::clamp(num(o, "aspect", 0.5), 0.3, 1.5), (x0 + x1) / 2};
  }
  if (t == "unfit") return cmd::Unfit{};
  if (t == "clipboard") return cmd::Clipboard{};
  return cmd::Input{*parseInputCommand(o)};
}

nlohmann::json clipboardAnswer(const std::optional<std::vector<PasteboardItem>>& items, size_t maxBytes) {
  if (!items) return {{"error", "读不到剪贴板"}};
  // Text types by preference: MIME ones, then X11's own target names (STRING is Latin-1).
  static const char* const textTypes[] = {pbtype::kString, "text/plain", "UTF8_STRING", "STRING"};
  for (const PasteboardItem& item : *items)
    for (const char* want : textTypes) {
      auto it = std::find_if(item.data.begin(), item.data.end(), [&](const auto& d) { return d.first == want; });
      if (it == item.data.end()) continue;
      std::string text;
      if (std::string_view(want) == "STRING")
        for (unsigned char c : it->second)
          text += c < 0x80 ? std::string(1, char(c)) : encodeUtf8(std::u32string(1, c));
      else
        text = sanitizeUtf8(it->second);
      if (text.size() <= maxBytes) return {{"text", text}};
      size_t cut = maxBytes;
      while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;  // not inside a character
      text.resize(cut);
      return {{"text", text}, {"truncated", true}};
    }
  return {{"text", ""}};
}

void execute(CommandContext& ctx, const Command& c) {
  Streamer& s = *ctx.streamer;
  struct Visitor {
    CommandContext& ctx;
    Streamer& s;
    void operator()(const cmd::View& v) {
      if (v.cap) s.setCap(*v.cap);
      s.updateView(v.rect, v.pw, v.ph);
    }
    void operator()(const cmd::Quality& q) { s.setQuality(q.q, q.optimize); }
    void operator()(const cmd::Codec& c) { s.setCodec(c.v); }
    void operator()(const cmd::Keyframe&) { s.requestKeyframe(); }
    void operator()(const cmd::Bitrate& b) { s.h264().setBitrate(b.bps); }
    void operator()(const cmd::Profile& p) { s.h264().setProfile(p.v); }
    void operator()(const cmd::Flow& f) { s.setPaused(f.pause); }
    void operator()(const cmd::Scale& sc) {
      boost::asio::post(ctx.queues.global(), [st = ctx.streamer, level = sc.level] {
        std::string text;
        if (compactJson(st->setScale(level), text)) err(eventLine("scale", text));
      });
    }
    void operator()(const cmd::Regions& r) {
      if (ctx.hooks.regions) boost::asio::post(ctx.queues.global(), [h = ctx.hooks.regions, c = r.command] { h(c); });
    }
    void operator()(const cmd::Fit& f) {
      if (!ctx.pointer->hasTarget()) return err(kNotAWindow);
      if (ctx.hooks.fit) boost::asio::post(ctx.queues.mainQueue(), [h = ctx.hooks.fit, f] { h(f); });
    }
    void operator()(const cmd::FitRegion& f) {
      if (!ctx.pointer->hasTarget()) return err(kNotAWindow);
      if (ctx.hooks.fitRegion) boost::asio::post(ctx.queues.global(), [h = ctx.hooks.fitRegion, f] { h(f); });
    }
    void operator()(const cmd::Unfit&) {
      boost::asio::post(ctx.queues.mainQueue(), [h = ctx.hooks.unfit] {
        if (h) return h();      // it answers, after putting the window back
        err(kFitRestoredLine);  // nothing can have been fitted, so nothing to put back
      });
    }
    void operator()(const cmd::Clipboard&) {
      if (ctx.hooks.clipboard) boost::asio::post(ctx.queues.global(), ctx.hooks.clipboard);
    }
    void operator()(const cmd::Input& i) { ctx.pointer->handle(i.command); }
  };
  std::visit(Visitor{ctx, s}, c);
}

std::optional<std::string> LineReader::next() {
  for (;;) {
    size_t nl = buf_.find('\n', scan_);
    if (nl != std::string::npos) {
      std::string line = buf_.substr(0, nl);
      buf_.erase(0, nl + 1);
      scan_ = 0;
      if (dropping_ || line.size() > max_) {
        dropping_ = false;
        continue;
      }
      if (!line.empty() && line.back() == '\r') line.pop_back();
      return line;
    }
    scan_ = buf_.size();
    if (buf_.size() > max_) {  // an overlong line: forget it up to its end
      buf_.clear();
      scan_ = 0;
      dropping_ = true;
    }
    if (eof_) {
      if (buf_.empty() || dropping_) return std::nullopt;
      std::string line;
      line.swap(buf_);
      scan_ = 0;
      return line;
    }
    char chunk[65536];
    ssize_t n = ::read(fd_, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      eof_ = true;
      continue;
    }
    buf_.append(chunk, size_t(n));
  }
}

namespace {
// Lines read but not yet handled, from the reading thread to the handling one.
struct LineQueue {
  static constexpr size_t kMaxBytes = 8 << 20;  // the reader waits beyond this
  std::mutex mu;
  std::condition_variable cv;
  std::deque<std::string> lines;
  size_t bytes = 0;
  bool eof = false;
};

// A record write held up this long means standard output is no longer read.
constexpr auto kStalledWrite = std::chrono::milliseconds(250);
}  // namespace

void readInput(CommandContext ctx, int fd) {
  auto q = std::make_shared<LineQueue>();
  // The end of the session: the fitted window goes back, then the process
  // ends. Reached by the handling thread once every line before the end of
  // input is handled, or by the reading thread when a command cannot finish
  // because standard output is not read.
  auto ended = std::make_shared<std::atomic<bool>>(false);
  auto finish = [ctx, ended]() mutable {
    if (ended->exchange(true)) return;
    ctx.queues.syncMain([&] {
      if (ctx.hooks.restore) ctx.hooks.restore();
    });
    if (ctx.hooks.end) ctx.hooks.end(0);
    exitProcess(0);
  };
  boost::asio::post(ctx.queues.global(), [ctx, q, finish]() mutable {
    for (;;) {
      std::string line;
      {
        std::unique_lock l(q->mu);
        q->cv.wait(l, [&] { return !q->lines.empty() || q->eof; });
        if (q->lines.empty()) break;
        line = std::move(q->lines.front());
        q->lines.pop_front();
        q->bytes -= line.size();
        q->cv.notify_all();
      }
      if (auto c = parseCommand(line)) execute(ctx, *c);
    }
    finish();
  });
  boost::asio::post(ctx.queues.global(), [q, fd, finish]() mutable {
    LineReader reader(fd);
    while (auto line = reader.next()) {
      std::unique_lock l(q->mu);
      q->cv.wait(l, [&] { return q->bytes < LineQueue::kMaxBytes; });
      q->bytes += line->size();
      q->lines.push_back(std::move(*line));
      q->cv.notify_all();
    }
    {
      std::lock_guard l(q->mu);
      q->eof = true;
      q->cv.notify_all();
    }
    // The handling thread ends the session once it is through; a command of
    // its held up by a stalled reader of standard output (a paused phone
    // that stopped reading) must not hold the end up.
    for (;;) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      if (recordWriteWaiting() >= kStalledWrite) finish();
    }
  });
}

}  // namespace lumaric
