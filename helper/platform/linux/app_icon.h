#pragma once
// Installed applications' icons: the desktop entry's Icon looked up in the
// icon theme and rendered to PNG.
#include <optional>
#include <string>

namespace lumaric {

// The file of the installed desktop entry whose id is `appId`; nothing when
// none is installed.
std::optional<std::string> desktopEntryPath(const std::string& appId);

// The icon of the desktop entry file at `entryPath` as a `size` x `size` PNG
// (kept in proportion, centred, transparent around): an absolute Icon path as
// it is, else the name in the current icon theme, the themes it inherits and
// hicolor, at the nearest size (the smallest at least `size`, else the
// largest: scaling down keeps it sharp), else in the pixmaps folders. SVG is drawn at
// the size, bitmaps scaled. Nothing when the entry has no icon that loads.
std::optional<std::string> desktopEntryIconPng(const std::string& entryPath, int size);

// The name of the icon theme the desktop uses: the GNOME interface setting
// when the user chose one, else GTK 3's settings.ini, else the GNOME
// setting's default, else "hicolor".
std::string currentIconTheme();

}  // namespace lumaric
