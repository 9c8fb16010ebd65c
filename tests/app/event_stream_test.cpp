// The event stream against a WebSocket peer that misbehaves in the ways a
// real service might: garbage, binary frames, a huge message, closing.
#include "event_stream.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>
#include <QWebSocket>
#include <QWebSocketServer>
#include <gtest/gtest.h>

#include "qt_wait.h"

#include "qstring_print.h"

using namespace vemo;

namespace {

TEST(EventStream, SurvivesBadPeersAndReconnectsEveryTwoSeconds) {
  QTemporaryDir home;
  QFile cfg(QDir(home.path()).filePath("config.json"));
  ASSERT_TRUE(cfg.open(QIODevice::WriteOnly));
  cfg.write(R"({"token":"stream-token"})");
  cfg.close();

  QWebSocketServer server("test", QWebSocketServer::NonSecureMode);
  ASSERT_TRUE(server.listen(QHostAddress::LocalHost, 0));
  std::vector<QWebSocket*> peers;
  std::vector<qint64> openedAt;
  std::vector<QByteArray> auth;
  std::vector<QString> paths;
  QElapsedTimer clock;
  clock.start();
  QObject::connect(&server, &QWebSocketServer::newConnection, [&] {
    while (QWebSocket* s = server.nextPendingConnection()) {
      s->setParent(&server);  // the server hands its sockets over: they go with it
      peers.push_back(s);
      openedAt.push_back(clock.elapsed());
      auth.push_back(s->request().rawHeader("Authorization"));
      paths.push_back(s->requestUrl().toString(QUrl::RemoveScheme | QUrl::RemoveAuthority));
    }
  });

  AppEnv env;
  env.port = server.serverPort();
  env.lumaricHome = home.path();
  EventStream stream(env);
  std::vector<EventEffect> got;
  stream.onEvent = [&](const EventEffect& e) { got.push_back(e); };
  stream.connectEvents();
  ASSERT_TRUE(waitUntil([&] { return peers.size() == 1 && stream.connected(); }, 5000));
  EXPECT_EQ(auth[0], "Bearer stream-token");
  EXPECT_EQ(paths[0], "/ws?since=999999999");

  QWebSocket* p = peers[0];
  p->sendTextMessage("not json at all");
  p->sendBinaryMessage(R"({"t":"status","status":"needs_you"})");
  p->sendTextMessage(R"({"t":"unknown"})");
  p->sendTextMessage(R"({"t":"status","status":"working"})");
  ASSERT_TRUE(waitUntil([&] { return !got.empty(); }, 5000));
  ASSERT_EQ(got.size(), 1u) << "only the text status event counts";
  EXPECT_EQ(got[0].state, "working");

  // A message far beyond any real event ends this connection, and the app
  // opens a new one two seconds later.
  p->sendTextMessage(QString(5 * 1024 * 1024, QLatin1Char('x')));
  ASSERT_TRUE(waitUntil([&] { return peers.size() == 2; }, 10000));
  ASSERT_TRUE(waitUntil([&] { return stream.connected(); }, 5000));
  peers[1]->sendTextMessage(R"({"t":"viewers","list":[{"label":"iPhone","title":"Mail"}]})");
  ASSERT_TRUE(waitUntil([&] { return got.size() == 2; }, 5000));
  ASSERT_EQ(got[1].kind, EventEffect::Kind::Viewers);

  // The peer closing: the next attempt comes 2 s later, and again while the
  // service is gone.
  const qint64 closedAt = clock.elapsed();
  peers[1]->close();
  ASSERT_TRUE(waitUntil([&] { return peers.size() == 3; }, 6000));
  EXPECT_GT(openedAt[2] - closedAt, 1700);
  EXPECT_LT(openedAt[2] - closedAt, 4000);
  server.close();
  peers[2]->close();
  const int opens = stream.opens();
  ASSERT_TRUE(waitUntil([&] { return stream.opens() >= opens + 2; }, 8000)) << "keeps trying while nothing answers";
}

TEST(EventStream, ReachesAServiceOnTheIPv6Loopback) {
  QTemporaryDir home;
  QFile cfg(QDir(home.path()).filePath("config.json"));
  ASSERT_TRUE(cfg.open(QIODevice::WriteOnly));
  cfg.write(R"({"token":"v6"})");
  cfg.close();
  QWebSocketServer server("test", QWebSocketServer::NonSecureMode);
  ASSERT_TRUE(server.listen(QHostAddress::LocalHostIPv6, 0)) << "no IPv6 loopback";
  QByteArray host;
  QObject::connect(&server, &QWebSocketServer::newConnection, [&] {
    if (QWebSocket* s = server.nextPendingConnection()) {
      s->setParent(&server);  // goes with the server
      host = s->request().rawHeader("Host");
    }
  });
  EnvSource src;
  src.port = std::to_string(server.serverPort());
  src.bind = "::1";
  src.lumaricHome = home.path().toStdString();
  const AppEnv env = computeAppEnv(home.path(), src);
  EventStream stream(env);
  stream.connectEvents();
  ASSERT_TRUE(waitUntil([&] { return stream.connected(); }, 5000));
  EXPECT_EQ(host, "[::1]:" + QByteArray::number(server.serverPort()));
}

}  // namespace
