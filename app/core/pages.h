#pragma once
// The two local pages the main window shows while the service is not there.
#include <QString>

namespace vemo {

// & first, then < and >; quotes stay as they are.
QString escapeHtml(const QString& text);
QString loadingPage(bool slow);
QString failurePage(const QString& message);
// Why the web interface cannot be opened with the token of config.json at
// configPath: it cannot be a cookie value. The token itself is not shown.
QString unusableTokenMessage(const QString& configPath);

}  // namespace vemo
