#pragma once
// Waiting in tests while Qt's event loop keeps running.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>
#include <functional>

// Spins the event loop until `pred` holds or `ms` milliseconds have passed.
inline bool waitUntil(const std::function<bool()>& pred, int ms) {
  QElapsedTimer t;
  t.start();
  while (!pred()) {
    if (t.elapsed() > ms) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    QThread::msleep(5);
  }
  return true;
}
