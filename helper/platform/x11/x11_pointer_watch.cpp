#include "platform/x11/x11_pointer_watch.h"

#include <sys/socket.h>

#include <cstdlib>

#include <xcb/xfixes.h>
#include <xcb/xinput.h>

#include "platform/x11/x11_connection.h"

namespace lumaric {

PointerMotionWatch::PointerMotionWatch() {
  c_ = connectX(nullptr, nullptr);
  if (xcb_connection_has_error(c_)) return;
  const xcb_query_extension_reply_t* ext = xcb_get_extension_data(c_, &xcb_input_id);
  if (!ext || !ext->present) return;
  XReply<xcb_input_xi_query_version_reply_t> version(
      xcb_input_xi_query_version_reply(c_, xcb_input_xi_query_version(c_, 2, 0), nullptr));
  if (!version || version->major_version < 2) return;
  xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c_)).data->root;
  // Raw events go to the root whatever window the pointer is over.
  struct {
    xcb_input_event_mask_t head;
    uint32_t mask;
  } sel{{XCB_INPUT_DEVICE_ALL_MASTER, 1}, XCB_INPUT_XI_EVENT_MASK_RAW_MOTION};
  xcb_void_cookie_t ck = xcb_input_xi_select_events_checked(c_, root, 1, &sel.head);
  if (xcb_generic_error_t* e = xcb_request_check(c_, ck)) {
    free(e);
    return;
  }
  // Cursor image changes (a new shape over another window), where XFixes is.
  const xcb_query_extension_reply_t* fixes = xcb_get_extension_data(c_, &xcb_xfixes_id);
  if (fixes && fixes->present) {
    XReply<xcb_xfixes_query_version_reply_t> fv(
        xcb_xfixes_query_version_reply(c_, xcb_xfixes_query_version(c_, 4, 0), nullptr));
    if (fv) {
      xcb_xfixes_select_cursor_input(c_, root, XCB_XFIXES_CURSOR_NOTIFY_MASK_DISPLAY_CURSOR);
      cursorEvent_ = uint8_t(fixes->first_event + XCB_XFIXES_CURSOR_NOTIFY);
      xcb_flush(c_);
    }
  }
  working_ = true;
  thread_ = std::thread([this] { run(); });
}

void PointerMotionWatch::run() {
  while (xcb_generic_event_t* ev = xcb_wait_for_event(c_)) {
    uint8_t type = ev->response_type & 0x7f;
    free(ev);
    if (type == XCB_GE_GENERIC)
      moves_.fetch_add(1);
    else if (!cursorEvent_ || type != cursorEvent_)
      continue;
    std::lock_guard g(watchers_->mu);
    for (auto& [id, fn] : watchers_->fns) fn();
  }
  working_ = false;  // the server went away or the connection was shut down
}

std::shared_ptr<void> PointerMotionWatch::addWatcher(std::function<void()> fn) {
  std::shared_ptr<Watchers> w = watchers_;
  uint64_t id;
  {
    std::lock_guard g(w->mu);
    id = w->next++;
    w->fns.emplace(id, std::move(fn));
  }
  // Released under the lock, so no call is running or comes after.
  // Not null, so that callers can tell a handle from no watch.
  return std::shared_ptr<void>(new char, [w, id](void* p) {
    delete static_cast<char*>(p);
    std::lock_guard g(w->mu);
    w->fns.erase(id);
  });
}

PointerMotionWatch::~PointerMotionWatch() {
  if (thread_.joinable()) {
    // Wakes the waiting thread: xcb_wait_for_event returns once the socket fails.
    ::shutdown(xcb_get_file_descriptor(c_), SHUT_RDWR);
    thread_.join();
  }
  if (c_) xcb_disconnect(c_);
}

}  // namespace lumaric
