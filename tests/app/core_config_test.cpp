#include "app_env.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "qstring_print.h"

using namespace vemo;

TEST(AppConfig, PortParsing) {
  struct Case {
    std::optional<std::string> in;
    std::int64_t want;
  };
  const Case cases[] = {
      {std::nullopt, 7788},
      {"8080", 8080},
      {"+9000", 9000},
      {"08080", 8080},
      {"-1", -1},
      {"0", 0},
      {"70000", 70000},
      {" 8080", 7788},
      {"8080 ", 7788},
      {"80a", 7788},
      {"", 7788},
      {"+", 7788},
      {"-", 7788},
      {"+-1", 7788},
      {"9223372036854775807", 9223372036854775807LL},
      {"9223372036854775808", 7788},
      {"0x10", 7788},
      {"１２", 7788},
  };
  for (const Case& c : cases) EXPECT_EQ(parsePort(c.in), c.want) << (c.in ? *c.in : "(unset)");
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
