// Whose socket listens on the service's port: the kernel's tables read as
// they come, real listeners of this user, and (as root) one of another user
// that answers /healthz and must never see the token.
#include "event_stream.h"
#include "listener_owner.h"
#include "service_client.h"
#include "startup.h"

#include <QFile>
#include <QTcpServer>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "foreign_peer.h"
#include "qstring_print.h"
#include "qt_wait.h"

using namespace vemo;

namespace {

#if Q_BYTE_ORDER == Q_LITTLE_ENDIAN
// Lines as /proc/net/tcp and tcp6 write them on a little-endian machine.
const QByteArray tcp4 =
    "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  timeout inode\n"
    "   0: 0100007F:1E6C 00000000:0000 0A 00000000:00000000 00:00000000 00000000  1000        0 101 1 0 100 0 0 10 0\n"
    "   1: 0200007F:1E6D 00000000:0000 0A 00000000:00000000 00:00000000 00000000     0        0 102 1 0 100 0 0 10 0\n"
    "   2: 00000000:1E6E 00000000:0000 0A 00000000:00000000 00:00000000 00000000     0        0 103 1 0 100 0 0 10 0\n"
    "   3: 0100007F:1E6E 00000000:0000 0A 00000000:00000000 00:00000000 00000000  1000        0 104 1 0 100 0 0 10 0\n"
    "   4: 0100007F:1E6F 0100007F:D2F0 01 00000000:00000000 00:00000000 00000000     0        0 105 1 0 100 0 0 10 0\n";
const QByteArray tcp6 =
    "  sl  local_address                         remote_address                        st tx_queue rx_queue tr "
    "tm->when retrnsmt   uid  timeout inode\n"
    "   0: 00000000000000000000000001000000:1E70 00000000000000000000000000000000:0000 0A 00000000:00000000 "
    "00:00000000 00000000  1000        0 201 1 0 100 0 0 10 0\n"
    "   1: 00000000000000000000000000000000:1E71 00000000000000000000000000000000:0000 0A 00000000:00000000 "
    "00:00000000 00000000     0        0 202 1 0 100 0 0 10 0\n"
    "   2: 0000000000000000FFFF00000100007F:1E72 00000000000000000000000000000000:0000 0A 00000000:00000000 "
    "00:00000000 00000000     0        0 203 1 0 100 0 0 10 0\n";

TEST(Listener, KernelTablesAndWhoCanTakeTheConnection) {
  std::vector<ListenEntry> list = parseListeners(tcp4);
  ASSERT_EQ(list.size(), 4u) << "only listening sockets";
  EXPECT_EQ(list[0].addr, QHostAddress("127.0.0.1"));
  EXPECT_EQ(list[0].port, 7788);
  EXPECT_EQ(list[0].uid, 1000u);
  const std::vector<ListenEntry> v6 = parseListeners(tcp6);
  ASSERT_EQ(v6.size(), 3u);
  EXPECT_EQ(v6[0].addr, QHostAddress("::1"));
  list.insert(list.end(), v6.begin(), v6.end());

  struct Case {
    const char* host;
    quint16 port;
    ListenerOwner want;
  };
  const Case cases[] = {
      {"127.0.0.1", 7788, ListenerOwner::Own},
      {"127.0.0.1", 7789, ListenerOwner::None},     // another address's listener cannot take it
      {"127.0.0.2", 7789, ListenerOwner::Foreign},  // that one is root's
      {"127.0.0.1", 7790, ListenerOwner::Foreign},  // root's wildcard beside ours
      {"127.0.0.1", 7791, ListenerOwner::None},     // an established connection is no listener
      {"::1", 7792, ListenerOwner::Own},
      {"127.0.0.1", 7792, ListenerOwner::None},
      {"127.0.0.1", 7793, ListenerOwner::Foreign},  // the IPv6 wildcard takes IPv4 too
      {"::1", 7793, ListenerOwner::Foreign},
      {"127.0.0.1", 7794, ListenerOwner::Foreign},  // an IPv4-mapped address
      {"localhost", 7788, ListenerOwner::Own},      // a name: every listener on the port counts
      {"localhost", 7790, ListenerOwner::Foreign},
      {"127.0.0.1", 9999, ListenerOwner::None},
  };
  for (const Case& c : cases) EXPECT_EQ(ownerOf(list, c.host, c.port, 1000), c.want) << c.host << ":" << c.port;
  EXPECT_EQ(ownerOf(list, "127.0.0.1", 7788, 0), ListenerOwner::Foreign) << "seen from root, ours is foreign";
  EXPECT_TRUE(parseListeners("garbage\n 0: zz:1E6C 0 0A a b c d\n").empty());
}
#endif

TEST(Listener, AListenerOfThisUserIsOwn) {
  for (const QHostAddress& a : {QHostAddress(QHostAddress::LocalHost), QHostAddress(QHostAddress::LocalHostIPv6)}) {
    QTcpServer s;
    if (!s.listen(a, 0)) continue;  // no IPv6 loopback here
    const quint16 port = s.serverPort();
    EXPECT_EQ(listenerOwner(a.toString(), port), ListenerOwner::Own) << a.toString().toStdString();
    s.close();
    EXPECT_EQ(listenerOwner(a.toString(), port), ListenerOwner::None) << a.toString().toStdString();
  }
  EXPECT_EQ(listenerOwner("127.0.0.1", 0), ListenerOwner::None);
  EXPECT_EQ(listenerOwner("127.0.0.1", 70000), ListenerOwner::None);
}

TEST(Listener, AForeignListenerNeverSeesTheTokenAndStartupSaysWhy) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to run a peer as another user";
  QTemporaryDir root;
  QFile cfg(root.filePath("config.json"));
  ASSERT_TRUE(cfg.open(QIODevice::WriteOnly));
  cfg.write(R"({"token":"never-for-strangers"})");
  cfg.close();

  QProcess peer;
  const quint16 port = startForeignPeer(peer);
  ASSERT_GT(port, 0) << peer.readAllStandardError().toStdString();
  AppEnv env;
  env.port = port;
  env.lumaricHome = root.path();
  ASSERT_EQ(listenerOwner(env.host, env.port), ListenerOwner::Foreign);

  // It answers the health check, so nothing is launched; the start-up
  // sequence ends on the failure page instead of handing over the token.
  ServiceClient client(env);
  Daemon daemon(env, client);
  std::vector<QString> failures;
  int ready = 0;
  Startup startup(daemon, {[](bool) {}, [&](const QString& m) { failures.push_back(m); }, [&] { ++ready; }});
  startup.startService();
  ASSERT_TRUE(waitUntil([&] { return !failures.empty() || ready > 0; }, 10000));
  EXPECT_EQ(ready, 0);
  ASSERT_EQ(failures.size(), 1u);
  EXPECT_EQ(failures[0], foreignListenerMessage(env.host, env.port));
  EXPECT_TRUE(failures[0].contains(QStringLiteral("127.0.0.1:%1").arg(env.port))) << failures[0].toStdString();
  EXPECT_FALSE(daemon.owned());

  // Every call that carries the token stays home.
  QObject ctx;
  bool answered = false;
  client.settings(awakePath, std::nullopt, &ctx, [&](std::optional<QString>) { answered = true; });
  client.settings(controlPath, QStringLiteral("off"), &ctx, [&](std::optional<QString>) { answered = true; });
  client.stopAllViewers();
  EventStream events(env);
  events.connectEvents();
  waitUntil([] { return false; }, 2500);  // past one reconnection attempt of the event stream
  EXPECT_FALSE(answered);
  EXPECT_FALSE(events.connected());
  const QByteArray seen = peer.readAllStandardOutput();
  EXPECT_FALSE(seen.contains("never-for-strangers")) << seen.toStdString();
  EXPECT_FALSE(seen.contains("Bearer")) << seen.toStdString();
  EXPECT_TRUE(seen.contains("GET /healthz -")) << seen.toStdString();
  for (const QByteArray& line : seen.trimmed().split('\n'))
    EXPECT_TRUE(line.startsWith("GET /healthz ")) << line.toStdString();
  peer.kill();
  peer.waitForFinished(3000);
}

}  // namespace
