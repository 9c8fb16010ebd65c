#pragma once
// The backend's shared connection to the compositor: the globals it offers,
// the outputs with their xdg-output names and logical geometry, kept current
// by one dispatching thread. Requests may be sent from any thread (libwayland
// locks them); everything that adds a listener runs on the dispatching thread
// (`run`), so no event can come before its listener.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

struct wl_display;
struct wl_registry;
struct wl_output;
struct wl_seat;
struct wl_shm;
struct zxdg_output_manager_v1;
struct zxdg_output_v1;
struct zwlr_screencopy_manager_v1;
struct zwlr_virtual_pointer_manager_v1;
struct zwp_virtual_keyboard_manager_v1;
struct zwlr_data_control_manager_v1;

namespace lumaric {

struct WaylandMode {
  int32_t width = 0, height = 0;  // pixels
  int32_t refresh = 0;            // mHz
  bool current = false;
  bool operator==(const WaylandMode&) const = default;
};

// One output as the compositor last described it.
struct WaylandOutput {
  uint32_t id = 0;                     // the registry name of its wl_output global
  std::string name;                    // the connector name ("HEADLESS-1", "DP-2"), from wl_output v4 or xdg-output
  int32_t x = 0, y = 0;                // logical position (compositor space)
  int32_t logicalW = 0, logicalH = 0;  // logical size
  int32_t scale = 1;
  std::vector<WaylandMode> modes;  // as announced (often the current one alone)
  std::optional<WaylandMode> current;
  bool described = false;  // both wl_output and xdg-output said done at least once
};

class WaylandConnection {
 public:
  // Connects to the compositor of WAYLAND_DISPLAY (else the default
  // display) and reads its globals and outputs; `ok` is false without one
  // (or without `connect`).
  explicit WaylandConnection(bool connect = true);
  ~WaylandConnection();
  WaylandConnection(const WaylandConnection&) = delete;
  WaylandConnection& operator=(const WaylandConnection&) = delete;

  bool ok() const { return display_ != nullptr; }
  // Whether the compositor is still there (the dispatching thread runs).
  bool alive();
  wl_display* display() const { return display_; }
  const std::vector<std::string>& interfaces() const { return interfaces_; }

  // Runs `fn` on the dispatching thread and waits until it has run; false
  // when the connection is gone (it then did not run).
  bool run(const std::function<void()>& fn);
  // Waits until every event the compositor sent in answer to what was asked
  // before has been handled (a round trip); false on timeout or loss.
  bool sync();
  // The described outputs, read after a round trip (modes and positions
  // change at run time).
  std::vector<WaylandOutput> outputs();

  // Globals bound at start (null when not offered).
  wl_shm* shm() const { return shm_; }
  wl_seat* seat() const { return seat_; }
  zwlr_screencopy_manager_v1* screencopy() const { return screencopy_; }
  zwlr_virtual_pointer_manager_v1* virtualPointer() const { return vpointer_; }
  zwp_virtual_keyboard_manager_v1* virtualKeyboard() const { return vkeyboard_; }
  zwlr_data_control_manager_v1* dataControl() const { return dataControl_; }
  uint32_t screencopyVersion() const { return screencopyVersion_; }
  // The seat's capabilities as last announced (wl_seat_capability bits).
  uint32_t seatCapabilities() const { return seatCaps_.load(); }

  // Listener glue (public for the C callbacks).
  struct OutputSlot;
  void global(uint32_t name, const char* interface, uint32_t version);
  void globalRemove(uint32_t name);
  void publish(OutputSlot& slot);  // a whole new description of the output
  void setSeatCapabilities(uint32_t caps) { seatCaps_ = caps; }

 private:
  void loop();
  void wake();
  void bindXdgOutput(OutputSlot& slot);

  wl_display* display_ = nullptr;
  wl_registry* registry_ = nullptr;
  std::vector<std::string> interfaces_;
  wl_shm* shm_ = nullptr;
  wl_seat* seat_ = nullptr;
  std::atomic<uint32_t> seatCaps_{0};
  zxdg_output_manager_v1* xdgOutputs_ = nullptr;
  zwlr_screencopy_manager_v1* screencopy_ = nullptr;
  uint32_t screencopyVersion_ = 0;
  zwlr_virtual_pointer_manager_v1* vpointer_ = nullptr;
  zwp_virtual_keyboard_manager_v1* vkeyboard_ = nullptr;
  zwlr_data_control_manager_v1* dataControl_ = nullptr;

  std::mutex mu_;  // guards the output slots and the task queue
  std::condition_variable cv_;
  std::vector<OutputSlot*> outputs_;
  std::deque<std::pair<std::function<void()>, bool*>> tasks_;
  bool lost_ = false;
  bool quit_ = false;
  int wakeFd_ = -1;
  std::thread thread_;
};

}  // namespace lumaric
