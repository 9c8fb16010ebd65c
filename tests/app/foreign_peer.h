#pragma once
// An HTTP peer run as the user nobody on 127.0.0.1: it answers every request
// with 200 and prints one line per request: method, path, Authorization and
// Cookie headers ("-" when absent). Only root can start it.
#include <QProcess>
#include <unistd.h>

#include "qt_wait.h"

inline const char* foreignPeerScript = R"(
import http.server, sys
class H(http.server.BaseHTTPRequestHandler):
    def answer(self):
        print(self.command, self.path, self.headers.get('Authorization', '-'), self.headers.get('Cookie', '-'),
              flush=True)
        self.send_response(200)
        self.send_header('Content-Length', '17')
        self.end_headers()
        self.wfile.write(b'{"mode":"screen"}')
    do_GET = do_POST = answer
    def log_message(self, *a): pass
s = http.server.HTTPServer(('127.0.0.1', 0), H)
print('port', s.server_address[1], flush=True)
s.serve_forever()
)";

// Starts the peer; its port, or 0 when it could not start.
inline quint16 startForeignPeer(QProcess& peer) {
  if (::geteuid() != 0) return 0;
  peer.start("setpriv",
             {"--reuid=65534", "--regid=65534", "--clear-groups", "/usr/bin/python3", "-c", foreignPeerScript});
  if (!waitUntil([&] { return peer.canReadLine() || peer.state() == QProcess::NotRunning; }, 10000)) return 0;
  const QByteArray first = peer.readLine().trimmed();
  return first.startsWith("port ") ? quint16(first.mid(5).toUInt()) : 0;
}
