#pragma once
// The clipboard of a wlroots compositor through wlr-data-control: the
// selection's offer read by MIME type, and our own source served from the
// connection's dispatching thread. No focus is needed (unlike
// wl_data_device): a helper without a surface reads and writes it.
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/linux/mime_content.h"
#include "platform/pasteboard.h"
#include "platform/wlroots/wayland_connection.h"

struct zwlr_data_control_device_v1;
struct zwlr_data_control_offer_v1;
struct zwlr_data_control_source_v1;

namespace lumaric {

class DataControl {
 public:
  explicit DataControl(WaylandConnection& conn);
  ~DataControl();
  DataControl(const DataControl&) = delete;
  DataControl& operator=(const DataControl&) = delete;

  bool ok() const { return device_ != nullptr; }
  // Makes `content` the selection, served by us until another client takes
  // it; empty content clears the selection. Returns once the compositor has
  // the request.
  bool own(MimeContent content);
  // Whether our source is still the selection.
  bool owns();
  // What we serve (empty when we do not own the selection).
  MimeContent served();
  // The selection of another client, read within `timeoutMs`; nothing when it
  // cannot be read, an empty list when nothing is selected.
  std::optional<MimeContent> read(int timeoutMs = 2000);
  // The types the selection offers now (after a round trip); nothing when
  // the compositor cannot be asked, none when nothing is selected.
  std::optional<std::vector<std::string>> offeredTypes();
  // Blocks until another client has taken the selection from us (or the
  // connection is gone); false when `timeoutMs` (negative: no bound) passed.
  bool waitTakenOver(int timeoutMs);

  // Listener glue (public for the C callbacks).
  struct Offer;
  struct Source;
  void onOffer(zwlr_data_control_offer_v1* offer);
  void onSelection(zwlr_data_control_offer_v1* offer);
  void onPrimary(zwlr_data_control_offer_v1* offer);
  void onFinished();
  void onCancelled(Source* s);

 private:
  WaylandConnection& conn_;
  zwlr_data_control_device_v1* device_ = nullptr;
  std::mutex mu_;  // the offers and sources, shared with the dispatching thread
  std::condition_variable cv_;
  std::vector<Offer*> offers_;  // announced, not yet the selection
  Offer* selection_ = nullptr;  // the selection's offer (not ours)
  Source* source_ = nullptr;    // ours while it is the selection
  bool finished_ = false;
};

}  // namespace lumaric
