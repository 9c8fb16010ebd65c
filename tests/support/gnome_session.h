#pragma once
// A headless GNOME Shell for C++ tests: tests/support/gnome.py started as
// `gnome.py --serve` (private system and session buses, PipeWire,
// WirePlumber, gnome-shell --headless with our extension in a throw-away
// HOME), its environment taken into this process. Destroying the session
// stops the server, which stops everything it started by pid (it also goes
// when this process dies: the server's standard input closes).
#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <string>

#include <nlohmann/json.hpp>

#include "fixture_process.h"

namespace lumaric::testsupport {

class GnomeSession {
 public:
  explicit GnomeSession(const std::string& size = "1024x768")
      : server_(std::make_unique<FixtureProcess>(
            std::vector<std::string>{"/usr/bin/python3", GNOME_PY, "--serve", size})) {
    std::string line = server_->waitLine([](const std::string& l) { return !l.empty() && l[0] == '{'; },
                                         "gnome-shell did not start");
    env_ = nlohmann::json::parse(line);
  }
  GnomeSession(const GnomeSession&) = delete;
  GnomeSession& operator=(const GnomeSession&) = delete;

  // Points this process (and what it starts) at the session.
  void exportTo() const {
    for (const auto& [k, v] : env_.items()) setenv(k.c_str(), v.get<std::string>().c_str(), 1);
    setenv("GDK_BACKEND", "wayland", 1);
    for (const char* name : {"DISPLAY", "SWAYSOCK", "AT_SPI_BUS_ADDRESS", "NO_AT_BRIDGE"}) unsetenv(name);
  }
  std::string env(const std::string& name) const { return env_.value(name, ""); }

 private:
  std::unique_ptr<FixtureProcess> server_;
  nlohmann::json env_;
};

}  // namespace lumaric::testsupport
