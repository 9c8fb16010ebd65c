#pragma once
// Pairing links and the list of addresses a phone can reach this machine at.
#include <QString>
#include <cstdint>
#include <vector>

namespace vemo {

struct AddressEntry {
  QString label;
  QString ip;
  bool operator==(const AddressEntry&) const = default;
};

// One IPv4-or-other interface address as the system lists it.
struct InterfaceAddress {
  QString name;  // interface name, e.g. "en0", "eth0"
  bool ipv4 = false;
  QString text;  // numeric host text
};

extern const QString tailscaleLabel;
extern const QString lanLabel;

// Every "100." address first (latest found first), then LAN addresses in order.
// lanPrefixes are the interface-name prefixes counted as the local network.
std::vector<AddressEntry> classifyAddresses(const std::vector<InterfaceAddress>& list,
                                            const std::vector<QString>& lanPrefixes);

// Interface-name prefixes of wired and wireless network cards on this system.
std::vector<QString> defaultLanPrefixes();

// The system's interface list (getifaddrs); empty on failure.
std::vector<InterfaceAddress> systemInterfaces();

// classifyAddresses(systemInterfaces(), defaultLanPrefixes()).
std::vector<AddressEntry> addresses();

// Percent-encodes every byte of the UTF-8 form except ASCII letters and digits.
QString percentEncodeAlnum(const QString& text);

QString serviceAddress(const QString& ip, std::int64_t port);
// lumaric://pair?url=<encoded service address>&t=<token, unencoded>
QString pairingLink(const QString& ip, std::int64_t port, const QString& token);
// http://IP:PORT/pair?t=TOKEN
QString browserPairLink(const QString& ip, std::int64_t port, const QString& token);
// The same with the token replaced by a literal ellipsis, for display.
QString browserPairLinkShown(const AddressEntry& e, std::int64_t port);

}  // namespace vemo
