// The streamed picture as the region analysis reads it: the most recent
// frame in gray, and the columns its dividers show.
#include <future>

#include "stream/streamer.h"

namespace lumaric {

PixelBufferRef Streamer::lastFrame() {
  std::promise<PixelBufferRef> p;
  auto f = p.get_future();
  boost::asio::post(frameQ_, [this, &p] {
    std::lock_guard e(encodeMu_);
    p.set_value(last_ ? last_->pb : nullptr);
  });
  return f.get();
}

std::optional<GrayFrame> Streamer::grayFrame(int width) {
  PixelBufferRef pb = lastFrame();
  if (!pb) return std::nullopt;
  return lumaric::grayFrame(*pb, width);
}

std::optional<Columns> Streamer::visualPanes() {
  auto g = grayFrame(kGrayWidth);
  if (!g) return std::nullopt;
  return lumaric::visualPanes(*g);
}

}  // namespace lumaric
