#pragma once
#include <QString>
#include <vector>

namespace vemo {

struct Viewer {
  QString label;
  QString title;
  bool operator==(const Viewer&) const = default;
};

// Keeps the first of each (label, title) pair, in list order.
std::vector<Viewer> distinctViewers(const std::vector<Viewer>& list);

}  // namespace vemo
