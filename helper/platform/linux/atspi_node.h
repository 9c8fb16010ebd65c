#pragma once
// Elements of the AT-SPI accessibility backend, and the reads libatspi makes on
// them. Everything here runs on the libatspi thread (atspi_thread.h)
// inside one bounded call; nothing is kept between calls but the element.
#include <atspi/atspi.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/accessibility.h"
#include "platform/linux/atspi_thread.h"

namespace lumaric::atspi {

enum class Kind {
  node,         // an accessible of some application
  application,  // an application's root, found by process id on first use
  systemWide,   // the desktop as a whole: only its focus can be read
  menu,         // the "AXMenu" level of a GTK menu item that opens a submenu
                // (`acc` is the item): GTK gives the submenu's items straight
                // to the item, without the pop-up level Qt has
};

// What a read ahead or a prefetch learnt of an accessible (all its requests
// in flight together), for the attribute reads that follow soon after.
// Absent members were not asked or not answered.
struct Facts {
  Facts() = default;
  Facts(const Facts&) = delete;
  Facts& operator=(const Facts&) = delete;
  ~Facts();
  std::optional<AtspiRole> role;
  AtspiStateSet* states = nullptr;
  GHashTable* attrs = nullptr;
  std::optional<std::optional<std::string>> name, description;
  std::optional<std::optional<Rect>> extents;
  std::optional<int32_t> childCount;
};

// How long facts read ahead serve attribute reads.
inline constexpr std::chrono::milliseconds kReadAheadUse{500};
// Children read ahead at most in one go.
inline constexpr size_t kMaxReadAhead = 1024;

// The seam's element. `acc` is one reference, released on the libatspi thread
// when the element goes; the mutable members are touched on that thread only.
struct Element : AxElementHandle {
  Element(std::shared_ptr<AtspiThread> t, Kind k, int32_t p, AtspiAccessible* a)
      : thread(std::move(t)), kind(k), pid(p), acc(a), resolved(a != nullptr) {}
  ~Element() override;
  std::shared_ptr<AtspiThread> thread;
  Kind kind;
  int32_t pid;
  mutable AtspiAccessible* acc;
  mutable bool resolved;
  // The role and subrole, worked out once: what they depend on (role, the
  // kind of text, the ARIA role) does not change while the element lives.
  mutable std::optional<std::pair<std::string, std::string>> roles;
  // The last extents read and when: the position and the size asked one
  // after the other (as every frame read does) come from one call.
  mutable std::optional<Rect> lastExtents;
  mutable Clock::time_point extentsAt{};
  // Facts read ahead when the parent's children were read, and when.
  mutable std::shared_ptr<const Facts> ahead;
  mutable Clock::time_point aheadAt{};
};

// Reads the role, states, name, extents and child count of every accessible
// in `accs` with all requests sent before any answer is awaited: one wait
// for the lot where each read of each accessible costs one. The description
// and the object attributes are left to the reads that need them (a walk
// needs them of few nodes, and every request costs the application time).
// Time-outs are booked on `scope`.
std::vector<std::shared_ptr<Facts>> readAhead(const std::vector<AtspiAccessible*>& accs, CallScope& scope);

const Element* asAtspi(const AxElement& el);

// The first key binding of an accessible's Action interface ("<Control>s",
// GTK's "mnemonic;path;accelerator").
struct ActionKeyBinding {
  bool hasAction = false;  // false: no Action interface
  std::optional<std::string> text;
};

// One accessible as seen during one call: each fact is asked at most once.
class Node {
 public:
  Node(AtspiAccessible* acc, CallScope& scope) : acc_(acc), s_(scope) {}
  ~Node();
  Node(const Node&) = delete;
  Node& operator=(const Node&) = delete;

  AtspiAccessible* acc() const { return acc_; }
  CallScope& scope() const { return s_; }
  // Asks the role, states, name, extents and object attributes of the
  // accessible in one go (the requests sent together, the answers awaited
  // after), and keeps them for the reads below: one round trip where each
  // read costs one. What fails here is asked again by its own read.
  void prefetch(bool wantAttrs);
  // Takes what a read ahead learnt in place of asking.
  void seed(const Facts& f);
  // Whether the accessible answers at all (its role could be read).
  bool alive();
  AtspiRole role();
  bool has(AtspiStateType st);
  // An object attribute ("xml-roles", "class", ...); nothing when absent.
  std::optional<std::string> attribute(const std::string& key);
  std::optional<std::string> name();
  std::optional<std::string> description();
  std::optional<std::string> localizedRole();
  std::optional<std::string> accessibleId();
  // Screen rectangle from Component, in global points.
  std::optional<Rect> extents();
  // Interfaces, each a new reference or nullptr when not offered.
  AtspiText* text();
  AtspiEditableText* editableText();
  AtspiComponent* component();
  AtspiAction* action();
  AtspiValue* value();
  // The first key binding of the Action interface, asked once a call: the
  // three shortcut attributes of a menu item come from it.
  const ActionKeyBinding& keyBinding();
  // Children (new references), none for accessibles that manage their
  // descendants (the list can be huge and change all the time); at most
  // kMaxChildren.
  std::vector<AtspiAccessible*> children();
  // The parent, a new reference; nullptr at the top.
  AtspiAccessible* parent();
  // The process that owns the accessible; 0 when unknown.
  int32_t pid();

  static constexpr int kMaxChildren = 4096;

 private:
  template <class F>
  auto call(F f);
  AtspiAccessible* acc_;
  CallScope& s_;
  std::optional<AtspiRole> role_;
  AtspiStateSet* states_ = nullptr;
  bool statesRead_ = false;
  GHashTable* attrs_ = nullptr;
  bool attrsRead_ = false;
  std::optional<std::optional<std::string>> name_, description_;
  std::optional<int32_t> childCount_;
  std::optional<std::optional<Rect>> extents_;
  std::optional<ActionKeyBinding> binding_;
};

// A string libatspi allocated, copied and freed; nothing for nullptr.
std::optional<std::string> takeString(gchar* s);

}  // namespace lumaric::atspi
