// Vemo: tray app that runs the local service and shows its web interface.
#include "app_delegate.h"
#include "app_env.h"
#include "opener.h"
#include "platform.h"

#include <QApplication>
#include <QSocketNotifier>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <sys/socket.h>
#include <unistd.h>

namespace {

int signalPipe[2];

void onSignal(int) {
  const char c = 1;
  [[maybe_unused]] ssize_t n = ::write(signalPipe[1], &c, 1);
}

// SIGTERM, SIGINT and SIGHUP end the app the orderly way, so that an owned
// service gets its SIGTERM too.
void quitOnSignals() {
  if (::socketpair(AF_UNIX, SOCK_STREAM, 0, signalPipe) != 0) return;
  auto* n = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, qApp);
  QObject::connect(n, &QSocketNotifier::activated, qApp, [] {
    char c;
    [[maybe_unused]] ssize_t r = ::read(signalPipe[0], &c, 1);
    QApplication::quit();
  });
  struct sigaction sa = {};
  sa.sa_handler = onSignal;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;
  for (int s : {SIGTERM, SIGINT, SIGHUP}) sigaction(s, &sa, nullptr);
}

}  // namespace

int main(int argc, char** argv) {
  // --version is answered before Qt starts: it needs no display.
  // --autostart: the session starts Vemo at login (the login entry).
  bool atLogin = false;
  for (int i = 1; i < argc; i++) {
    if (std::strcmp(argv[i], "--version") == 0) {
      std::printf("Vemo %s\n", VEMO_VERSION);
      return 0;
    }
    if (std::strcmp(argv[i], "--autostart") == 0) atLogin = true;
  }
  QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("Vemo"));
  QApplication::setOrganizationName(QStringLiteral("Vemo"));
  // The menu entry's name: the window's application id under Wayland.
  QGuiApplication::setDesktopFileName(QStringLiteral("vemo"));
  // Closing the main window leaves the app running in the tray.
  QApplication::setQuitOnLastWindowClosed(false);
  quitOnSignals();

  static const vemo::AppEnv env = vemo::computeAppEnv(QCoreApplication::applicationDirPath(), vemo::currentEnvSource());
  if (!env.portWarning.empty()) std::fprintf(stderr, "%s\n", env.portWarning.c_str());
  vemo::AppDelegate::Platform platform{[](const QUrl& u) { vemo::openExternally(u); },
                                      [] { return vemo::addresses(); },
                                      [] { return vemo::screenReadable(); },
                                      [] { return vemo::accessibilityEnabled(); },
                                      {},
                                      vemo::autostartPlaces(env.home, QCoreApplication::applicationFilePath())};
  vemo::AppDelegate delegate(env, platform);
  // A second start (the menu entry, say) shows the running one's window.
  if (!delegate.claimInstance()) return 0;
  QObject::connect(&app, &QApplication::aboutToQuit, &delegate, &vemo::AppDelegate::terminate);
  delegate.launch(atLogin);
  app.exec();
  return 0;
}
