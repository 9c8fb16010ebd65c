// Window and display capture on X11: what can be captured, and starting a
// capture stream (see x11_capture_stream.h).
#include "platform/x11/x11_capture.h"

#include <algorithm>

#include "platform/x11/x11_capture_stream.h"
#include "platform/x11/x11_connection.h"
#include "platform/x11/x11_display_layout.h"
#include "platform/x11/x11_window_facts.h"

namespace lumaric {
namespace {

std::vector<xcb_window_t> rootChildrenTopFirst(xcb_connection_t* c, xcb_window_t root) {
  XReply<xcb_query_tree_reply_t> tree(xcb_query_tree_reply(c, xcb_query_tree(c, root), nullptr));
  if (!tree) return {};
  xcb_window_t* kids = xcb_query_tree_children(tree.get());
  std::vector<xcb_window_t> v(kids, kids + xcb_query_tree_children_length(tree.get()));
  std::reverse(v.begin(), v.end());
  return v;
}

class X11Capture : public Capture {
 public:
  ShareableContent shareableContent() override {
    xcb_connection_t* c = x_.conn();
    if (!c) throw CaptureError("cannot open the X display");
    const xcb_ewmh_connection_t& e = *x_.ewmh();
    DisplayLayout layout = readDisplayLayout(x_);
    ShareableContent content;
    for (const auto& d : layout.displays)
      content.displays.push_back(
          {d.id,
           {layout.toGlobal(d.rootRect.x, d.rootRect.y).x, layout.toGlobal(d.rootRect.x, d.rootRect.y).y,
            d.rootRect.width, d.rootRect.height}});
    // Client windows front to back; without a window manager the root's children.
    std::vector<xcb_window_t> list = windowListProperty(x_, e._NET_CLIENT_LIST_STACKING);
    std::reverse(list.begin(), list.end());
    if (list.empty()) list = rootChildrenTopFirst(c, x_.root());
    for (const auto& f : readWindowFacts(x_, list)) {
      if (!f.exists || !f.viewable || f.hasState(e._NET_WM_STATE_HIDDEN)) continue;
      if (f.hasType(e._NET_WM_WINDOW_TYPE_DESKTOP)) continue;  // desktop elements are not offered
      FrameExtents ext = f.extents.value_or(FrameExtents{});
      Point o = layout.toGlobal(double(f.rootX) - ext.left, double(f.rootY) - ext.top);
      content.windows.push_back(
          {f.window, {o.x, o.y, double(f.width) + ext.left + ext.right, double(f.height) + ext.top + ext.bottom}});
    }
    return content;
  }

  std::unique_ptr<CaptureStream> start(const ContentFilter& filter, const CaptureConfig& cfg,
                                       CaptureSink* sink) override {
    if (!x_.conn()) throw CaptureError("cannot open the X display");
    return std::make_unique<X11CaptureStream>(x_, filter, cfg, sink);
  }

 private:
  X11Connection x_;  // for queries; each stream has a connection of its own
};

}  // namespace

std::unique_ptr<Capture> makeX11Capture() { return std::make_unique<X11Capture>(); }

}  // namespace lumaric
