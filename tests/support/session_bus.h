#pragma once
// A private D-Bus session bus for a test process, with its accessibility bus
// switched on, so that applications started later register their trees.
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <stdexcept>
#include <string>

#include "child_process.h"

namespace lumaric::testsupport {

// Starts the bus and points this process (and what it starts) at it, with a
// throw-away HOME made from `homeTemplate` (mkdtemp; switching accessibility
// on writes a desktop setting there); also XDG_RUNTIME_DIR when
// `runtimeDirToo` (a desktop without a runtime folder of its own). Returns
// the bus's pid, to stop with the desktop.
inline pid_t startA11ySessionBus(std::string homeTemplate, bool runtimeDirToo) {
  if (!mkdtemp(homeTemplate.data())) throw std::runtime_error("mkdtemp");
  const std::string& home = homeTemplate;
  setenv("HOME", home.c_str(), 1);
  if (runtimeDirToo) setenv("XDG_RUNTIME_DIR", home.c_str(), 1);
  setenv("XDG_CONFIG_HOME", (home + "/config").c_str(), 1);
  for (const char* name : {"AT_SPI_BUS_ADDRESS", "NO_AT_BRIDGE", "DBUS_SESSION_BUS_ADDRESS"}) unsetenv(name);
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
  pid_t bus = spawn({"dbus-daemon", "--session", "--nofork", "--nopidfile", "--print-address=1"}, -1, fds[1]);
  close(fds[1]);
  std::string address;
  char ch;
  while (read(fds[0], &ch, 1) == 1 && ch != '\n') address += ch;
  close(fds[0]);
  if (address.empty()) throw std::runtime_error("dbus-daemon did not start");
  setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 1);
  run({"gdbus", "call", "--session", "--dest", "org.a11y.Bus", "--object-path", "/org/a11y/bus", "--method",
       "org.freedesktop.DBus.Properties.Set", "org.a11y.Status", "IsEnabled", "<true>"});
  return bus;
}

}  // namespace lumaric::testsupport
