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

// What a backend can do on this session, asked once at start. A feature
// whose answer depends on one of these asks it up front instead of reading
// a failure out of the calls (docs/backends.md says what the core does
// without each). A backend claims only what works: the contract
// suite (tests/contract, docs/backends.md) checks every claim.
struct Capabilities {
  bool displayCapture = false;    // whole displays can be captured
  bool windowCapture = false;     // single windows can be captured (covered ones whole on x11; as the screen shows them on wlroots)
  bool globalWindowList = false;  // every application's windows can be listed with their frames
  bool pointerLocation = false;   // the pointer can be read anywhere on the desktop
  bool inputInjection = false;    // pointer and key events can be posted for other applications
  bool accessibility = false;     // other applications' accessibility trees can be read
  bool modeSwitching = false;     // display modes can be switched
  bool clipboard = false;         // the general clipboard can be read and written
  bool operator==(const Capabilities&) const = default;
};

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
  Capabilities caps;
};

}  // namespace lumaric
