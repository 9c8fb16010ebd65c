#pragma once
// Everything the helper asks of the operating system, one interface a concern.
#include "accessibility.h"
#include "capture.h"
#include "displays.h"
#include "input.h"
#include "pasteboard.h"
#include "permissions.h"
#include "power.h"
#include "system.h"
#include "window_server.h"
#include "workspace.h"

namespace lumaric {

// Every interface may be called from any thread (timers and serial queues run
// on a pool), so backends keep their own state thread-safe.
struct Platform {
  WindowServer& windows;
  Capture& capture;
  Input& input;
  Pasteboard& pasteboard;
  Workspace& workspace;
  Displays& displays;
  Power& power;
  Permissions& permissions;
  Accessibility& ax;
  System& system;
};

}  // namespace lumaric
