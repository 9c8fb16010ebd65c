#pragma once
// What double-clicking a title bar does, as the page's "zoom" command follows it.
#include <QString>
#include <optional>

namespace vemo {

enum class ZoomAction { Minimize, None, ToggleZoom };

// From the platform setting in its own spelling: "Minimize", "None", anything
// else (and no setting) toggles the zoom.
ZoomAction zoomActionFor(const std::optional<QString>& setting);

// GNOME/GTK spelling of org.gnome.desktop.wm.preferences action-double-click-titlebar.
std::optional<QString> fromGnomeTitlebarAction(const QString& value);
// KDE spelling of kwinrc [Windows] TitlebarDoubleClickCommand.
std::optional<QString> fromKdeTitlebarAction(const QString& value);

}  // namespace vemo
