#pragma once
// The seam's contract suite runs every case on every backend. A backend takes
// part through one factory that returns a ContractBackend: its Platform plus
// the few ways a test changes the desktop under it (open a window, close it,
// hide it, move the pointer from outside). To add a backend:
//   1. write `std::unique_ptr<ContractBackend> makeFooContract()` in
//      tests/contract/foo_backend.cpp (sim_backend.cpp and x11_backend.cpp
//      show both kinds: a world built in code, and a real desktop the
//      factory starts);
//   2. declare it below, add {"foo", makeFooContract} to contractBackends()
//      in contract_backends.cpp, and link the backend's library in
//      tests/contract/CMakeLists.txt.
// docs/backends.md lists what the cases check.
// Every case of *_contract_test.cpp then runs on it as .../foo.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/platform.h"

namespace lumaric::contract {

// A window to open: its client area in global points, its title and colour.
struct WindowSpec {
  std::string title = "contract window";
  Rect client{80, 90, 320, 200};
  uint32_t color = 0x3366cc;    // RGB
  bool desktopElement = false;  // part of the desktop (its background), not an application window
};

class ContractBackend {
 public:
  virtual ~ContractBackend() = default;
  virtual Platform& platform() = 0;

  // Opens an ordinary window in front of the others (a desktop element
  // behind them) and returns its window number once the window list can
  // show it.
  virtual uint32_t openWindow(const WindowSpec& spec) = 0;
  // The process the window belongs to (what WindowInfo::ownerPid must say).
  virtual int64_t ownerPid(uint32_t window) = 0;
  // The window's frame in global points as the desktop itself has it (on a
  // decorated desktop larger than the client area).
  virtual Rect frameOf(uint32_t window) = 0;
  // Destroys the window as when its application ends.
  virtual void destroyWindow(uint32_t window) = 0;
  // Takes the window off screen (minimised) without closing it.
  virtual void hideWindow(uint32_t window) = 0;
  // Changes something a display capture sees.
  virtual void changeDisplay() = 0;
  // Moves the pointer from outside the backend (global points).
  virtual void warpPointer(Point p) = 0;
  // Characters typed into `window` so far, as a US keyboard gives them ("a"
  // for KeyA); nothing when this backend's desktop cannot tell.
  virtual std::optional<std::string> typedInto(uint32_t window) = 0;
  // Gives the window the keyboard focus.
  virtual void focusWindow(uint32_t window) = 0;
  // Where the pointer was when `window` last saw it move over itself, in
  // global points; nothing where this backend's desktop cannot tell. The
  // input cases read the pointer this way on a backend without
  // pointerLocation.
  virtual std::optional<Point> pointerSeenBy(uint32_t window) {
    (void)window;
    return std::nullopt;
  }
  // Whether this desktop lists desktop elements (a background window) that
  // openWindow can open; the cases about them skip otherwise.
  virtual bool opensDesktopElements() const { return true; }
  // Whether a window capture shows a covered window whole (its own surface),
  // rather than the region of the screen it covers.
  virtual bool coveredWindowsShowThemselves() const { return true; }

  // An application with an accessibility tree: one window holding a push
  // button titled "OK", which the application counts presses of. Nothing
  // where this backend's desktop cannot start one (the cases then skip).
  struct AxApp {
    int32_t pid = 0;
    uint32_t window = 0;
  };
  virtual std::optional<AxApp> openAccessibleApp() { return std::nullopt; }
  // How often the application's button was pressed so far.
  virtual int pressesOf(int32_t pid) {
    (void)pid;
    return 0;
  }
  // Stops the application (it answers nothing) or lets it go on.
  virtual void pauseApp(int32_t pid, bool paused) {
    (void)pid;
    (void)paused;
  }
};

// Whether the application's tree shows a window on the accessibility bus
// within `timeout` (what openAccessibleApp waits for).
inline bool treeRegistered(Accessibility& ax, int32_t pid,
                           std::chrono::milliseconds timeout = std::chrono::seconds(30)) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  do {
    AxResult r = ax.copyAttribute(ax.applicationElement(pid), "AXWindows");
    auto* list = r.value ? r.value->get<AxArray>() : nullptr;
    if (list && !list->empty()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  } while (std::chrono::steady_clock::now() < deadline);
  return false;
}

struct BackendFactory {
  std::string name;
  std::function<std::unique_ptr<ContractBackend>()> make;
};

// Every backend the contract runs on.
const std::vector<BackendFactory>& contractBackends();
std::vector<std::string> contractBackendNames();
std::unique_ptr<ContractBackend> makeContractBackend(const std::string& name);

std::unique_ptr<ContractBackend> makeSimContract();
std::unique_ptr<ContractBackend> makeX11Contract();
std::unique_ptr<ContractBackend> makeWlrootsContract();
std::unique_ptr<ContractBackend> makeGnomeContract();

}  // namespace lumaric::contract
