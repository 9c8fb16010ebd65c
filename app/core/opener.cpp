#include "opener.h"

#include <QProcess>

namespace vemo {

bool openExternally(const QUrl& url) {
  if (!url.isValid()) return false;
  return QProcess::startDetached(QStringLiteral("xdg-open"), {url.toString(QUrl::FullyEncoded)});
}

}  // namespace vemo
