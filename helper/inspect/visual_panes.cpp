#include "inspect/visual_panes.h"

#include <libyuv/convert_from_argb.h>
#include <libyuv/scale.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace lumaric {
namespace {

constexpr int kMinRows = 40;
constexpr int kLevelStep = 4;                       // a change of more than this many levels
constexpr double kEdgeShare = 0.6;                  // of the band's rows make a divider column
constexpr double kEdgeMin = 0.05, kEdgeMax = 0.95;  // dividers outside are ignored
constexpr double kEdgeGap = 0.03;                   // a divider must lie this far right of the last one
constexpr double kNarrowColumn = 0.12;                    // narrower columns are merged

}  // namespace

std::optional<GrayFrame> grayFrame(const PixelBuffer& pb, int width) {
  if (pb.width <= 0 || pb.height <= 0 || width <= 0 || !pb.plane[0]) return std::nullopt;
  double h = std::trunc(double(width) / pb.width * pb.height);
  GrayFrame g;
  g.w = width;
  g.h = int(std::clamp(h, 1.0, 65536.0));
  g.px.assign(size_t(g.w) * g.h, 0);
  std::vector<uint8_t> luma;
  const uint8_t* src = pb.plane[0];
  int stride = pb.stride[0];
  if (pb.format == PixelFormat::BGRA) {
    luma.resize(size_t(pb.width) * pb.height);
    libyuv::ARGBToJ400(pb.plane[0], pb.stride[0], luma.data(), pb.width, pb.width, pb.height);
    src = luma.data();
    stride = pb.width;
  }
  libyuv::ScalePlane(src, stride, pb.width, pb.height, g.px.data(), g.w, g.w, g.h, libyuv::kFilterBox);
  return g;
}

std::optional<Columns> visualPanes(const GrayFrame& g) {
  const int n = g.w;
  if (g.h <= kMinRows || n < 3 || g.px.size() < size_t(n) * g.h) return std::nullopt;
  const int start = g.h / 10, end = 9 * g.h / 10;
  std::vector<double> score(size_t(n), 0.0);
  for (int i = 1; i <= n - 2; ++i) {
    int changed = 0;
    for (int k = start; k < end; ++k) {
      const uint8_t* row = g.px.data() + size_t(k) * n;
      if (std::abs(int(row[i + 1]) - int(row[i - 1])) > kLevelStep) ++changed;
    }
    score[size_t(i)] = double(changed) / (end - start);
  }
  std::vector<double> edges;
  for (int i = 1; i < n - 1;) {
    if (!(score[size_t(i)] >= kEdgeShare)) {
      ++i;
      continue;
    }
    int last = i;
    while (last + 1 <= n - 2 && score[size_t(last + 1)] >= kEdgeShare) ++last;
    double pos = (double(i + last) / 2) / n;
    if (pos > kEdgeMin && pos < kEdgeMax && (edges.empty() || pos > edges.back() + kEdgeGap)) edges.push_back(pos);
    i = last + 1;
  }
  if (edges.empty()) return std::nullopt;
  Columns cols;
  double left = 0;
  for (double e : edges) cols.emplace_back(left, e), left = e;
  cols.emplace_back(left, 1.0);
  for (size_t i = 0; cols.size() >= 2 && i < cols.size();) {
    if (!(cols[i].second - cols[i].first < kNarrowColumn)) {
      ++i;
      continue;
    }
    if (i + 1 < cols.size())
      cols[i + 1].first = cols[i].first;
    else
      cols[i - 1].second = cols[i].second;
    cols.erase(cols.begin() + std::ptrdiff_t(i));
  }
  if (cols.size() < 2) return std::nullopt;
  return cols;
}

}  // namespace lumaric
