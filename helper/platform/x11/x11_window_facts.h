#pragma once
// What the X server knows about top-level client windows, read in one
// pipelined batch (every request sent before the first reply is awaited).
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <xcb/xcb.h>

#include "platform/linux/app_identity.h"
#include "platform/x11/x11_connection.h"

namespace lumaric {

struct FrameExtents {
  int32_t left = 0, right = 0, top = 0, bottom = 0;
};

struct WindowFacts {
  xcb_window_t window = 0;
  bool exists = false;             // geometry could be read
  int32_t rootX = 0, rootY = 0;    // client origin in root coordinates
  uint32_t width = 0, height = 0;  // client size
  uint32_t borderWidth = 0;        // the client window's own border, outside that size
  bool viewable = false;           // mapped and every ancestor mapped
  std::vector<xcb_atom_t> types;   // _NET_WM_WINDOW_TYPE
  std::vector<xcb_atom_t> states;  // _NET_WM_STATE
  std::optional<FrameExtents> extents;
  std::optional<int32_t> pid;  // _NET_WM_PID, else X-Resource
  std::optional<std::string> title;
  std::optional<std::string> wmInstance, wmClass;
  std::optional<std::string> gtkAppId;
  bool transient = false;  // WM_TRANSIENT_FOR set
  std::optional<xcb_window_t> transientFor;  // its value, when it names a window

  bool hasType(xcb_atom_t a) const;
  AppHints appHints() const { return AppHints{gtkAppId, wmInstance, wmClass, pid}; }
  bool hasState(xcb_atom_t a) const;
};

// Reads the facts of each window, in the given order.
std::vector<WindowFacts> readWindowFacts(X11Connection& x, const std::vector<xcb_window_t>& windows);

// The process owning the window according to the X-Resource extension (the
// client that created it, when it is local); nothing when unknown.
std::optional<int32_t> resourcePid(xcb_connection_t* c, xcb_window_t window);

// Root window property helpers.
std::vector<xcb_window_t> windowListProperty(X11Connection& x, xcb_atom_t property);
std::optional<xcb_window_t> windowProperty(X11Connection& x, xcb_window_t window, xcb_atom_t property);

}  // namespace lumaric
