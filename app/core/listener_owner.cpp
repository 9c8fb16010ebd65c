#include "listener_owner.h"

#include "app_env.h"

#include <QFile>
#include <QtEndian>
#include <cstring>
#include <unistd.h>

namespace vemo {

// Addresses in the tables are the kernel's bytes printed as native 32-bit words.
static bool parseAddress(const QByteArray& hex, QHostAddress* out) {
  if (hex.size() != 8 && hex.size() != 32) return false;
  quint8 bytes[16];
  for (int i = 0; i < hex.size() / 8; ++i) {
    bool ok = false;
    const quint32 word = hex.mid(i * 8, 8).toUInt(&ok, 16);
    if (!ok) return false;
    std::memcpy(bytes + 4 * i, &word, 4);
  }
  if (hex.size() == 8) {
    *out = QHostAddress(qFromBigEndian<quint32>(bytes));
  } else {
    *out = QHostAddress(bytes);
  }
  return true;
}

std::vector<ListenEntry> parseListeners(const QByteArray& table) {
  std::vector<ListenEntry> out;
  for (const QByteArray& line : table.split('\n')) {
    const QList<QByteArray> f = line.simplified().split(' ');
    // sl local rem st tx:rx tr:when retrnsmt uid ...
    if (f.size() < 8 || f[3] != "0A") continue;  // 0A: listening
    const int colon = f[1].indexOf(':');
    if (colon < 0) continue;
    ListenEntry e;
    bool portOk = false, uidOk = false;
    e.port = quint16(f[1].mid(colon + 1).toUInt(&portOk, 16));
    e.uid = f[7].toUInt(&uidOk);
    if (!portOk || !uidOk || !parseAddress(f[1].left(colon), &e.addr)) continue;
    out.push_back(e);
  }
  return out;
}

static bool couldTake(const QHostAddress& listen, const QHostAddress& target) {
  if (listen.isEqual(target, QHostAddress::ConvertV4MappedToIPv4)) return true;
  if (listen == QHostAddress(QHostAddress::AnyIPv6)) return true;  // dual stack takes IPv4 too
  return listen == QHostAddress(QHostAddress::AnyIPv4) && target.protocol() == QAbstractSocket::IPv4Protocol;
}

ListenerOwner ownerOf(const std::vector<ListenEntry>& list, const QString& host, quint16 port, uint uid) {
  QHostAddress target;
  const bool numeric = target.setAddress(host);
  if (numeric && target.protocol() == QAbstractSocket::IPv6Protocol) {
    bool mapped = false;
    const quint32 v4 = target.toIPv4Address(&mapped);
    if (mapped) target = QHostAddress(v4);
  }
  bool any = false;
  for (const ListenEntry& e : list) {
    if (e.port != port || (numeric && !couldTake(e.addr, target))) continue;
    if (e.uid != uid) return ListenerOwner::Foreign;
    any = true;
  }
  return any ? ListenerOwner::Own : ListenerOwner::None;
}

static QByteArray readTable(const char* path) {
  QFile f(QString::fromLatin1(path));
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

ListenerOwner listenerOwner(const QString& host, std::int64_t port) {
  if (port < 1 || port > 65535) return ListenerOwner::None;
  std::vector<ListenEntry> list = parseListeners(readTable("/proc/net/tcp"));
  const std::vector<ListenEntry> v6 = parseListeners(readTable("/proc/net/tcp6"));
  list.insert(list.end(), v6.begin(), v6.end());
  return ownerOf(list, host, quint16(port), uint(::geteuid()));
}

QString foreignListenerMessage(const QString& host, std::int64_t port) {
  return QStringLiteral(
             "在 %1:%2 上应答的程序属于另一个用户，不是这个用户的 Vemo 服务，所以 Vemo 没有把令牌交给它。"
             "请结束占用这个端口的程序，或用 LUMARIC_PORT 换一个端口，然后重试。")
      .arg(urlHost(host))
      .arg(port);
}

}  // namespace vemo
