#include "pairing.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <netdb.h>
#include <sys/socket.h>

namespace vemo {

const QString tailscaleLabel = QStringLiteral("Tailscale（随处可用）");
const QString lanLabel = QStringLiteral("局域网（同一 Wi-Fi）");

std::vector<AddressEntry> classifyAddresses(const std::vector<InterfaceAddress>& list,
                                            const std::vector<QString>& lanPrefixes) {
  std::vector<AddressEntry> out;
  for (const InterfaceAddress& a : list) {
    if (!a.ipv4) continue;
    if (a.text.startsWith(QLatin1String("127."))) continue;
    if (a.text.startsWith(QLatin1String("100."))) {
      out.insert(out.begin(), AddressEntry{tailscaleLabel, a.text});
      continue;
    }
    for (const QString& p : lanPrefixes) {
      if (a.name.startsWith(p)) {
        out.push_back(AddressEntry{lanLabel, a.text});
        break;
      }
    }
  }
  return out;
}

std::vector<QString> defaultLanPrefixes() {
  // "en" covers systemd's predictable names (enp3s0, eno1, ens33); eth and wl
  // are the classic wired and wireless names.
  return {QStringLiteral("en"), QStringLiteral("eth"), QStringLiteral("wl")};
}

std::vector<InterfaceAddress> systemInterfaces() {
  std::vector<InterfaceAddress> out;
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) return out;
  for (ifaddrs* p = list; p; p = p->ifa_next) {
    if (!p->ifa_addr) continue;
    InterfaceAddress a;
    a.name = QString::fromUtf8(p->ifa_name ? p->ifa_name : "");
    a.ipv4 = p->ifa_addr->sa_family == AF_INET;
    if (!a.ipv4) continue;
    char host[1025] = {};
    if (getnameinfo(p->ifa_addr, sizeof(sockaddr_in), host, sizeof host, nullptr, 0, NI_NUMERICHOST) != 0) continue;
    a.text = QString::fromUtf8(host);
    out.push_back(a);
  }
  freeifaddrs(list);
  return out;
}

std::vector<AddressEntry> addresses() { return classifyAddresses(systemInterfaces(), defaultLanPrefixes()); }

QString percentEncodeAlnum(const QString& text) {
  static const char* hex = "0123456789ABCDEF";
  const QByteArray bytes = text.toUtf8();
  QString out;
  for (unsigned char c : bytes) {
    const bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    if (keep) {
      out += QLatin1Char(char(c));
    } else {
      out += QLatin1Char('%');
      out += QLatin1Char(hex[c >> 4]);
      out += QLatin1Char(hex[c & 15]);
    }
  }
  return out;
}

QString serviceAddress(const QString& ip, std::int64_t port) {
  return QStringLiteral("http://") + ip + QLatin1Char(':') + QString::number(port);
}

QString pairingLink(const QString& ip, std::int64_t port, const QString& token) {
  return QStringLiteral("lumaric://pair?url=") + percentEncodeAlnum(serviceAddress(ip, port)) + QStringLiteral("&t=") +
         token;
}

QString browserPairLink(const QString& ip, std::int64_t port, const QString& token) {
  return serviceAddress(ip, port) + QStringLiteral("/pair?t=") + token;
}

QString browserPairLinkShown(const AddressEntry& e, std::int64_t port) {
  return e.label + QStringLiteral("：") + serviceAddress(e.ip, port) + QStringLiteral("/pair?t=…");
}

}  // namespace vemo
