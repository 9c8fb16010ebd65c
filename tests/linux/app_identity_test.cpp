// Which applications count as terminals: a desktop entry's category
// TerminalEmulator, else a WM_CLASS of a known terminal. The entries come
// from a data folder of the test's own (XDG_DATA_HOME and XDG_DATA_DIRS
// are set before GIO first reads them).
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "platform/linux/app_identity.h"

namespace lumaric {
namespace {

TEST(AppIdentity, TerminalsByTheirEntryOrTheirClass) {
  namespace fs = std::filesystem;
  const fs::path data = fs::temp_directory_path() / ("lumaric-apps-" + std::to_string(::getpid()));
  fs::create_directories(data / "applications");
  auto entry = [&](const char* id, const char* wmClass, const char* categories) {
    std::ofstream(data / "applications" / (std::string(id) + ".desktop"))
        << "[Desktop Entry]\nType=Application\nName=" << id << "\nExec=true\nStartupWMClass=" << wmClass
        << "\nCategories=" << categories << "\n";
  };
  entry("org.example.Shell", "ShellBox", "System;TerminalEmulator;");
  entry("org.example.Editor", "EditBox", "Utility;TextEditor;");
  ::setenv("XDG_DATA_HOME", data.c_str(), 1);
  ::setenv("XDG_DATA_DIRS", data.c_str(), 1);
  struct Case {
    std::optional<std::string> instance, klass;
    std::optional<std::string> bundle;
    bool terminal;
  };
  const Case cases[] = {
      {"shellbox", "ShellBox", "org.example.Shell", true},  // the entry's category
      {"editbox", "EditBox", "org.example.Editor", false},
      {"xterm", "XTerm", "XTerm", true},  // no entry: a known class
      {std::nullopt, "FOOT", "FOOT", true},
      {"footclient", "Other", "Other", true},  // or instance
      {"notes", "Notes", "Notes", false},
  };
  for (const Case& c : cases) {
    AppIdentity id = identifyApp(AppHints{std::nullopt, c.instance, c.klass, std::nullopt});
    EXPECT_EQ(id.bundleId, c.bundle) << *c.klass;
    EXPECT_EQ(id.terminal, c.terminal) << *c.klass;
  }
  fs::remove_all(data);
}

}  // namespace
}  // namespace lumaric
