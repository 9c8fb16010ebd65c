#pragma once
// What one text message of the event stream means for the app.
#include "viewer.h"

#include <QByteArray>
#include <QString>
#include <vector>

namespace vemo {

struct EventEffect {
  enum class Kind { None, State, Viewers, Devices } kind = Kind::None;
  QString state;                // with Kind::State
  std::vector<Viewer> viewers;  // with Kind::Viewers
  std::vector<PairedDevice> devices;  // with Kind::Devices
};

// utf8 is the message text as UTF-8 bytes.
EventEffect parseEvent(const QByteArray& utf8);

}  // namespace vemo
