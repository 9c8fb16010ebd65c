#pragma once
// Our GNOME Shell extension for a user who does not have it yet: copied
// from beside the helper (the build's `gnome-shell-extension/` next to the
// executable, or the bundle's Contents/Resources/gnome-shell-extension/)
// into the user's extensions ($XDG_DATA_HOME/gnome-shell/extensions/UUID,
// else ~/.local/share/...), and enabled in the org.gnome.shell settings. On
// Wayland gnome-shell loads a new extension only at the next login.
#include <optional>
#include <string>

namespace lumaric {

enum class ExtensionInstall {
  Installed,    // copied and enabled now: working from the next login
  Enabled,      // it was there; enabled now: working from the next login
  AlreadyThere, // installed and enabled before: waiting for a login
  Unavailable,  // no copy beside the helper, or the user's folder cannot be written
};

// `from`: the extension's folder to copy; nothing to look beside the executable.
ExtensionInstall installShellExtension(const std::optional<std::string>& from = std::nullopt);

}  // namespace lumaric
