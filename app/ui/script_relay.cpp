#include "script_relay.h"

#include <QFile>

namespace vemo {

QString bridgeScriptSource() {
  QFile f(QStringLiteral(":/qtwebchannel/qwebchannel.js"));
  QString src;
  if (f.open(QIODevice::ReadOnly)) src = QString::fromUtf8(f.readAll());
  src += QStringLiteral(R"JS(
;(function () {
  var queue = [], handler = null;
  var native = { postMessage: function (m) { if (handler) handler.postMessage(m); else queue.push(m); } };
  window.webkit = window.webkit || {};
  window.webkit.messageHandlers = window.webkit.messageHandlers || {};
  window.webkit.messageHandlers.native = native;
  function attach() {
    if (typeof qt === 'undefined' || !qt.webChannelTransport) { setTimeout(attach, 10); return; }
    new QWebChannel(qt.webChannelTransport, function (ch) {
      handler = ch.objects.native;
      queue.splice(0).forEach(function (m) { handler.postMessage(m); });
    });
  }
  attach();
})();
)JS");
  return src;
}

}  // namespace vemo
