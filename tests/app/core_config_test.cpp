#include "app_env.h"
#include "daemon.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "qstring_print.h"

using namespace vemo;

TEST(AppConfig, PortIsADecimalIntegerWithAnOptionalSignFromOneTo65535) {
  struct Case {
    std::optional<std::string> in;
    std::int64_t want;
    bool warns;
  };
  const Case cases[] = {
      {std::nullopt, 7788, false},
      // One optional "+" or "-" and then digits only; leading zeros count for nothing.
      {"8080", 8080, false},
      {"08080", 8080, false},
      {"1", 1, false},
      {"65535", 65535, false},
      {"000000000000000000000080", 80, false},
      {"+9000", 9000, false},
      {"+08080", 8080, false},
      {"+1", 1, false},
      {"+65535", 65535, false},
      // Numbers outside 1..65535, the sign making no difference.
      {"0", 7788, true},
      {"+0", 7788, true},
      {"-0", 7788, true},
      {"-1", 7788, true},
      {"-9000", 7788, true},
      {"70000", 7788, true},
      {"65536", 7788, true},
      {"+65536", 7788, true},
      {"9223372036854775807", 7788, true},
      {"9223372036854775808", 7788, true},
      {"-9223372036854775808", 7788, true},
      // Not a decimal integer at all.
      {"", 7788, true},
      {"+", 7788, true},
      {"-", 7788, true},
      {"++9000", 7788, true},
      {"+-9000", 7788, true},
      {"-+9000", 7788, true},
      {"+ 9000", 7788, true},
      {"9000+", 7788, true},
      {"12ab", 7788, true},
      {" 80", 7788, true},
      {"8080 ", 7788, true},
      {"0x10", 7788, true},
      {"8e3", 7788, true},
      {"１２", 7788, true},
  };
  for (const Case& c : cases) {
    const std::string name = c.in ? "\"" + *c.in + "\"" : "(unset)";
    std::string warning;
    EXPECT_EQ(parsePort(c.in, &warning), c.want) << name;
    EXPECT_EQ(!warning.empty(), c.warns) << name;
    if (c.warns) {
      EXPECT_NE(warning.find("LUMARIC_PORT"), std::string::npos) << warning;
      EXPECT_NE(warning.find("7788"), std::string::npos) << warning;
      EXPECT_EQ(warning.find('\n'), std::string::npos) << "one line";
    }
  }
  // The app keeps the refusal for its one line on standard error.
  EnvSource src;
  src.port = "70000";
  EXPECT_EQ(computeAppEnv("/nowhere", src).port, 7788);
  EXPECT_FALSE(computeAppEnv("/nowhere", src).portWarning.empty());
  src.port = "7000";
  EXPECT_TRUE(computeAppEnv("/nowhere", src).portWarning.empty());
}

TEST(AppConfig, TheServiceIsToldThePortTheAppUses) {
  // Written in plain digits, so that a service reading digits only listens
  // where the app looks; unset stays unset.
  struct Case {
    std::optional<std::string> in;
    std::optional<QString> child;
  };
  const Case cases[] = {{"+9000", "9000"}, {"000080", "80"}, {"0", "7788"}, {"8080", "8080"}, {std::nullopt, {}}};
  for (const Case& c : cases) {
    EnvSource src;
    src.port = c.in;
    const AppEnv e = computeAppEnv("/nowhere", src);
    QProcessEnvironment base;
    if (c.in) base.insert("LUMARIC_PORT", QString::fromStdString(*c.in));
    const QProcessEnvironment child = serviceEnvironment(e, base);
    const std::string name = c.in.value_or("(unset)");
    EXPECT_EQ(child.contains("LUMARIC_PORT"), c.child.has_value()) << name;
    if (c.child) {
      EXPECT_EQ(child.value("LUMARIC_PORT"), *c.child) << name;
    }
  }
}

TEST(AppConfig, ServiceIsReachedWhereItListens) {
  struct Case {
    std::optional<std::string> bind;
    const char* host;
    const char* origin;
  };
  const Case cases[] = {
      {std::nullopt, "127.0.0.1", "http://127.0.0.1:7788"},
      {"", "127.0.0.1", "http://127.0.0.1:7788"},
      {"127.0.0.1", "127.0.0.1", "http://127.0.0.1:7788"},
      {"0.0.0.0", "127.0.0.1", "http://127.0.0.1:7788"},
      {"127.0.0.2", "127.0.0.2", "http://127.0.0.2:7788"},
      {"192.168.1.5", "192.168.1.5", "http://192.168.1.5:7788"},
      {"::1", "::1", "http://[::1]:7788"},
      {"[::1]", "::1", "http://[::1]:7788"},
      {"::", "::1", "http://[::1]:7788"},
      {"0:0:0:0:0:0:0:0", "::1", "http://[::1]:7788"},
      {"localhost", "localhost", "http://localhost:7788"},
  };
  for (const Case& c : cases) {
    EnvSource src;
    src.bind = c.bind;
    const AppEnv e = computeAppEnv("/nowhere", src);
    EXPECT_EQ(e.host, c.host) << (c.bind ? *c.bind : "(unset)");
    EXPECT_EQ(e.origin(), c.origin) << (c.bind ? *c.bind : "(unset)");
  }
}

class ConfigDir : public ::testing::Test {
 protected:
  QTemporaryDir dir;
  void write(const QByteArray& content) {
    QFile f(QDir(dir.path()).filePath("config.json"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(content);
  }
};

TEST_F(ConfigDir, ReadTokenTable) {
  struct Case {
    const char* content;
    std::optional<QString> want;
  };
  const Case cases[] = {
      {R"({"token":"abc"})", QStringLiteral("abc")},
      {R"({"token":""})", QString()},
      {R"({"token":"t","other":[1,2]})", QStringLiteral("t")},
      {R"({"token":12})", std::nullopt},
      {R"({"token":null})", std::nullopt},
      {R"({"token":["a"]})", std::nullopt},
      {R"({})", std::nullopt},
      {R"(["token","abc"])", std::nullopt},
      {"", std::nullopt},
      {"not json", std::nullopt},
      {R"({"token":"abc")", std::nullopt},
      {"\"abc\"", std::nullopt},
  };
  for (const Case& c : cases) {
    write(c.content);
    const auto got = readToken(dir.path());
    ASSERT_EQ(got.has_value(), c.want.has_value()) << c.content;
    if (got) {
      EXPECT_EQ(*got, *c.want) << c.content;
    }
  }
}

TEST_F(ConfigDir, MissingFileGivesNoTokenAndNoLan) {
  EXPECT_FALSE(readToken(dir.path()));
  EXPECT_FALSE(lanDirect(dir.path(), std::nullopt));
  EXPECT_FALSE(readToken(dir.filePath("nowhere")));
}

TEST_F(ConfigDir, LanDirectTable) {
  struct Case {
    const char* content;
    std::optional<std::string> bind;
    bool want;
  };
  const Case cases[] = {
      {R"({"lanDirect":true})", "127.0.0.1", false},
      {R"({"lanDirect":false})", "0.0.0.0", true},
      {"", "0.0.0.0", true},
      {R"({"lanDirect":true})", "::1", false},
      {R"({"lanDirect":true})", "localhost", false},
      {R"({"lanDirect":false})", "LOCALHOST", true},
      {R"({"lanDirect":false})", "", true},
      {R"({"lanDirect":false})", "127.5.5.5", false},
      {R"({"lanDirect":false})", "127", true},
      {R"({"lanDirect":true})", std::nullopt, true},
      {R"({"lanDirect":false})", std::nullopt, false},
      {R"({"lanDirect":"true"})", std::nullopt, false},
      {R"({"lanDirect":1})", std::nullopt, false},
      {"garbage", std::nullopt, false},
      {"[true]", std::nullopt, false},
  };
  for (const Case& c : cases) {
    write(c.content);
    EXPECT_EQ(lanDirect(dir.path(), c.bind), c.want) << c.content << " bind=" << (c.bind ? *c.bind : "(unset)");
  }
}

TEST(AppConfig, PathsAndVersion) {
  QTemporaryDir root;
  const QString macos = root.filePath("Vemo.app/Contents/MacOS");
  ASSERT_TRUE(QDir().mkpath(macos));
  EnvSource src{std::nullopt, std::nullopt, QStringLiteral("/home/u")};
  AppEnv e = computeAppEnv(macos, src);
  EXPECT_EQ(e.port, 7788);
  EXPECT_EQ(e.lumaricHome, "/home/u/.iphone-lumaric");
  EXPECT_EQ(e.nodePath, macos + "/node");
  EXPECT_EQ(e.runtimeDir, root.filePath("Vemo.app/Contents/Resources/runtime"));
  EXPECT_EQ(e.version(), "0.3.0");  // no metadata file

  QFile info(root.filePath("Vemo.app/Contents/Info.json"));
  ASSERT_TRUE(info.open(QIODevice::WriteOnly));
  info.write(R"({"CFBundleShortVersionString":"1.2.3"})");
  info.close();
  EXPECT_EQ(computeAppEnv(macos, src).version(), "1.2.3");
  ASSERT_TRUE(info.open(QIODevice::WriteOnly | QIODevice::Truncate));
  info.write(R"({"CFBundleShortVersionString":4})");
  info.close();
  EXPECT_EQ(computeAppEnv(macos, src).version(), "0.3.0");

  // A relative state directory resolves against the working directory.
  const QString cwd = QDir::currentPath();
  ASSERT_TRUE(QDir::setCurrent(root.path()));
  src.lumaricHome = "state";
  src.port = "8080";
  e = computeAppEnv(macos, src);
  QDir::setCurrent(cwd);
  EXPECT_EQ(e.lumaricHome, QDir(root.path()).filePath("state"));
  EXPECT_EQ(e.port, 8080);
  EXPECT_EQ(e.logPath(), QDir(root.path()).filePath("state/daemon.log"));
}

unsigned modeOf(const QString& path) {
  struct stat st {};
  return ::lstat(path.toLocal8Bit().constData(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

TEST_F(ConfigDir, ReadingTheConfigMakesItAndTheStateDirectoryPrivate) {
  const QString state = dir.filePath("state");
  ASSERT_TRUE(QDir().mkpath(state));
  const QString cfg = state + "/config.json";
  QFile f(cfg);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write(R"({"token":"t"})");
  f.close();
  struct Case {
    unsigned dirMode, fileMode, wantDir, wantFile;
  };
  const Case cases[] = {
      {0755, 0644, 0700, 0600},   {0770, 0660, 0700, 0600}, {0711, 0604, 0700, 0600},
      {0700, 0600, 0700, 0600},   {0700, 0400, 0700, 0400},  // already private: left as it is
      {01777, 0666, 01777, 0600},                            // a sticky directory is shared on purpose
  };
  for (const Case& c : cases) {
    ::chmod(state.toLocal8Bit().constData(), c.dirMode);
    ::chmod(cfg.toLocal8Bit().constData(), c.fileMode);
    EXPECT_EQ(readToken(state), QStringLiteral("t"));
    EXPECT_EQ(modeOf(state), c.wantDir) << std::oct << c.dirMode;
    EXPECT_EQ(modeOf(cfg), c.wantFile) << std::oct << c.fileMode;
  }
  ::chmod(cfg.toLocal8Bit().constData(), 0644);
  ::chmod(state.toLocal8Bit().constData(), 0755);
  EXPECT_FALSE(lanDirect(state, std::nullopt));  // lanDirect reads it too
  EXPECT_EQ(modeOf(cfg), 0600u);
  EXPECT_EQ(modeOf(state), 0700u);

  // A config.json that is a link: what it points to may be shared and keeps its mode.
  const QString shared = dir.filePath("shared.json");
  QFile::copy(cfg, shared);
  ::chmod(shared.toLocal8Bit().constData(), 0644);
  QFile::remove(cfg);
  ASSERT_TRUE(QFile::link(shared, cfg));
  EXPECT_EQ(readToken(state), QStringLiteral("t"));
  EXPECT_EQ(modeOf(shared), 0644u);
}
