#pragma once
// Hands a URL to the desktop (xdg-open, started without a shell).
#include <QUrl>

namespace vemo {
bool openExternally(const QUrl& url);
}
