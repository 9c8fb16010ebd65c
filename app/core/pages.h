#pragma once
// The two local pages the main window shows while the service is not there.
#include <QString>

namespace vemo {

// & first, then < and >; quotes stay as they are.
QString escapeHtml(const QString& text);
QString loadingPage(bool slow);
QString failurePage(const QString& message);

}  // namespace vemo
