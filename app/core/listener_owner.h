#pragma once
// Whose socket listens where the service should be. The app hands the token
// (bearer header, cookie) only to a listener of its own user: any local
// process could take the port and answer /healthz.
#include <QByteArray>
#include <QHostAddress>
#include <QString>
#include <cstdint>
#include <vector>

namespace vemo {

enum class ListenerOwner {
  Own,      // every listener that could take the connection is this user's
  Foreign,  // at least one belongs to another user
  None,     // nothing listens there (or the tables cannot be read)
};

struct ListenEntry {
  QHostAddress addr;
  quint16 port = 0;
  uint uid = 0;  // owner of the socket's inode
};

// The listening sockets of one kernel table (/proc/net/tcp or /proc/net/tcp6).
std::vector<ListenEntry> parseListeners(const QByteArray& table);

// Of the listeners that could take a connection to host:port (the same
// address, the wildcard of its family, the IPv6 wildcard for IPv4 too; every
// address when host is a name), whether they all belong to uid.
ListenerOwner ownerOf(const std::vector<ListenEntry>& list, const QString& host, quint16 port, uint uid);

// The same for this machine's tables and this process's user.
ListenerOwner listenerOwner(const QString& host, std::int64_t port);

// The failure text for a listener of another user.
QString foreignListenerMessage(const QString& host, std::int64_t port);

}  // namespace vemo
