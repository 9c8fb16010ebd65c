#pragma once
// The status menu and status icon as data, derived afresh at every opening.
#include "viewer.h"

#include <QString>
#include <optional>
#include <vector>

namespace vemo {

enum class MenuAction {
  None,  // disabled line
  StopViewers,
  ShowMain,
  ShowPair,
  RequestScreen,
  RequestAX,
  SetAwake,
  SetControl,
  SetAutostart,
  ForgetDevice,  // mode: the device's id
  OpenLog,
  Quit,
};

struct MenuEntry {
  enum class Kind { Item, Separator, Submenu } kind = Kind::Item;
  QString title;
  MenuAction action = MenuAction::None;
  QString key;   // shortcut letter, upper case adds Shift
  QString mode;  // mode word of a settings entry
  bool checked = false;
  std::vector<MenuEntry> children;

  bool enabled() const { return kind == Kind::Submenu || action != MenuAction::None; }
};

struct MenuInput {
  QString state = QStringLiteral("idle");
  std::vector<Viewer> viewers;
  std::vector<PairedDevice> devices;
  QString awake = QStringLiteral("net");
  QString control = QStringLiteral("all");
  bool owned = false;
  bool screenAccess = false;
  bool accessibility = false;
  // Whether Vemo starts at login; none leaves the switch out of the menu.
  std::optional<bool> autostart;
};

QString headingFor(const QString& state);
std::vector<MenuEntry> buildStatusMenu(const MenuInput& in);

struct StatusIcon {
  QString symbol;       // bundled icon name; empty means the neutral mark
  QString description;  // empty with the neutral mark: the mark's own ("Vemo")
};
StatusIcon statusIconFor(const std::vector<Viewer>& viewers, const QString& state);

}  // namespace vemo
