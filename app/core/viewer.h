#pragma once
#include <QString>
#include <vector>

namespace vemo {

struct Viewer {
  QString label;
  QString title;
  bool operator==(const Viewer&) const = default;
};

// A paired browser as the service lists it ("devices" events).
struct PairedDevice {
  QString id;
  QString label;
  qint64 last = 0;  // milliseconds since the epoch, 0 when not known
  bool operator==(const PairedDevice&) const = default;
};

// Keeps the first of each (label, title) pair, in list order.
std::vector<Viewer> distinctViewers(const std::vector<Viewer>& list);

}  // namespace vemo
