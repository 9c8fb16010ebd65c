#include "events.h"
#include "service_client.h"
#include "status_menu.h"
#include "zoom_action.h"

#include <gtest/gtest.h>

#include "qstring_print.h"

using namespace vemo;

static std::vector<QString> titles(const std::vector<MenuEntry>& m) {
  std::vector<QString> out;
  for (const MenuEntry& e : m) out.push_back(e.kind == MenuEntry::Kind::Separator ? QStringLiteral("---") : e.title);
  return out;
}

static const MenuEntry& find(const std::vector<MenuEntry>& m, const QString& title) {
  for (const MenuEntry& e : m)
    if (e.title == title) return e;
  static MenuEntry none;
  ADD_FAILURE() << "no entry " << title.toStdString();
  return none;
}

TEST(StatusMenu, FullLayoutWithViewers) {
  MenuInput in;
  in.state = "working";
  in.viewers = {{"iPhone", "Safari"}, {"iPhone", "Safari"}, {"iPad", "Safari"}, {"iPhone", "Mail"}};
  in.owned = true;
  const auto m = buildStatusMenu(in);
  const std::vector<QString> want = {"正在干活…",
                                     "iPhone 正在查看：Safari",
                                     "iPad 正在查看：Safari",
                                     "iPhone 正在查看：Mail",
                                     "断开所有远程查看",
                                     "---",
                                     "打开 Vemo",
                                     "配对 iPhone…",
                                     "---",
                                     "✗ 屏幕录制（远程桌面）",
                                     "✗ 辅助功能（远程操控、Codex 插话）",
                                     "---",
                                     "防止 Mac 休眠",
                                     "允许被控制",
                                     "---",
                                     "服务：由 Vemo 运行",
                                     "退出 Vemo"};
  EXPECT_EQ(titles(m), want);
  EXPECT_FALSE(m[0].enabled());
  EXPECT_FALSE(m[1].enabled());
  EXPECT_EQ(m[4].action, MenuAction::StopViewers);
  EXPECT_EQ(find(m, "打开 Vemo").key, "o");
  EXPECT_EQ(find(m, "配对 iPhone…").key, "p");
  EXPECT_EQ(find(m, "退出 Vemo").key, "q");
  EXPECT_EQ(find(m, "退出 Vemo").action, MenuAction::Quit);
  EXPECT_EQ(find(m, "服务：由 Vemo 运行").action, MenuAction::OpenLog);
  EXPECT_EQ(find(m, "✗ 屏幕录制（远程桌面）").action, MenuAction::RequestScreen);
  EXPECT_EQ(find(m, "✗ 辅助功能（远程操控、Codex 插话）").action, MenuAction::RequestAX);
}

TEST(StatusMenu, HeadingsServiceLineAndPermissions) {
  struct Case {
    const char* state;
    const char* heading;
  };
  for (const Case& c : {Case{"working", "正在干活…"}, Case{"needs_you", "有项目需要你处理"}, Case{"idle", "空闲"},
                        Case{"done", "空闲"}, Case{"", "空闲"}}) {
    MenuInput in;
    in.state = c.state;
    in.screenAccess = in.accessibility = true;
    const auto m = buildStatusMenu(in);
    EXPECT_EQ(m[0].title, QString::fromUtf8(c.heading)) << c.state;
    EXPECT_EQ(m[1].kind, MenuEntry::Kind::Separator) << "no viewer lines without viewers";
    const MenuEntry& screen = find(m, "✓ 屏幕录制（远程桌面）");
    EXPECT_EQ(screen.action, MenuAction::None);
    EXPECT_FALSE(screen.enabled());
    EXPECT_FALSE(find(m, "✓ 辅助功能（远程操控、Codex 插话）").enabled());
    EXPECT_EQ(find(m, "服务：外部运行中").action, MenuAction::OpenLog);
  }
}

TEST(StatusMenu, SettingsSubmenusCheckTheKnownMode) {
  struct Case {
    const char* awake;
    const char* control;
    int awakeChecked;
    int controlChecked;
  };
  for (const Case& c : {Case{"net", "all", 1, 0}, Case{"screen", "off", 2, 2}, Case{"off", "phones", 0, 1},
                        Case{"weird", "weird", -1, -1}}) {
    MenuInput in;
    in.awake = c.awake;
    in.control = c.control;
    const auto m = buildStatusMenu(in);
    const MenuEntry& awake = find(m, "防止 Mac 休眠");
    const MenuEntry& control = find(m, "允许被控制");
    ASSERT_EQ(awake.children.size(), 3u);
    ASSERT_EQ(control.children.size(), 3u);
    const char* awakeModes[] = {"off", "net", "screen"};
    const char* controlModes[] = {"all", "phones", "off"};
    const char* awakeTitles[] = {"关", "保持联网（不睡眠，屏幕会锁）", "屏幕常亮（不锁屏，远程桌面随时可用）"};
    const char* controlTitles[] = {"账号下的所有设备", "仅手机", "关（谁都不能查看和操作屏幕）"};
    for (int i = 0; i < 3; ++i) {
      EXPECT_EQ(awake.children[i].mode, awakeModes[i]);
      EXPECT_EQ(awake.children[i].title, QString::fromUtf8(awakeTitles[i]));
      EXPECT_EQ(awake.children[i].action, MenuAction::SetAwake);
      EXPECT_EQ(awake.children[i].checked, i == c.awakeChecked) << c.awake << i;
      EXPECT_EQ(control.children[i].mode, controlModes[i]);
      EXPECT_EQ(control.children[i].title, QString::fromUtf8(controlTitles[i]));
      EXPECT_EQ(control.children[i].action, MenuAction::SetControl);
      EXPECT_EQ(control.children[i].checked, i == c.controlChecked) << c.control << i;
    }
  }
}

TEST(StatusMenu, IconRule) {
  struct Case {
    std::vector<Viewer> viewers;
    const char* state;
    const char* symbol;
    const char* description;
  };
  const Case cases[] = {
      {{{"a", "b"}}, "needs_you", "eye.circle.fill", "Vemo：正在被远程查看"},
      {{{"a", "b"}}, "idle", "eye.circle.fill", "Vemo：正在被远程查看"},
      {{}, "working", "ellipsis.bubble", "Vemo 正在工作"},
      {{}, "needs_you", "exclamationmark.bubble", "Vemo 需要你处理"},
      {{}, "done", "", ""},
      {{}, "idle", "", ""},
  };
  for (const Case& c : cases) {
    const StatusIcon icon = statusIconFor(c.viewers, c.state);
    EXPECT_EQ(icon.symbol, c.symbol) << c.state;
    EXPECT_EQ(icon.description, QString::fromUtf8(c.description)) << c.state;
  }
}

TEST(Events, Table) {
  using K = EventEffect::Kind;
  struct Case {
    const char* msg;
    K kind;
    const char* state;
  };
  const Case cases[] = {
      {R"({"t":"status","status":"working"})", K::State, "working"},
      {R"({"t":"status","status":"error"})", K::State, "idle"},
      {R"({"t":"status","status":"done"})", K::State, "done"},
      {R"({"t":"status","status":3})", K::None, ""},
      {R"({"t":"status"})", K::None, ""},
      {R"({"t":"hello","boot":{"projects":[{"status":"working"},{"status":"needs_you"}]}})", K::State, "needs_you"},
      {R"({"t":"hello","boot":{"projects":[{"status":"idle"},{"status":"working"},{"x":1},{"status":5}]}})", K::State,
       "working"},
      {R"({"t":"hello","boot":{"projects":[]}})", K::State, "idle"},
      {R"({"t":"hello","boot":{"projects":[{"status":"error"}]}})", K::State, "idle"},
      {R"({"t":"hello","boot":{}})", K::None, ""},
      {R"({"t":"hello","boot":[]})", K::None, ""},
      {R"({"t":"hello"})", K::None, ""},
      {R"({"t":"other","status":"working"})", K::None, ""},
      {R"({"status":"working"})", K::None, ""},
      {R"({"t":5,"status":"working"})", K::None, ""},
      {R"([{"t":"status","status":"working"}])", K::None, ""},
      {"garbage", K::None, ""},
      {"", K::None, ""},
      {R"({"t":"viewers","list":"x"})", K::None, ""},
  };
  for (const Case& c : cases) {
    const EventEffect e = parseEvent(c.msg);
    EXPECT_EQ(e.kind, c.kind) << c.msg;
    if (c.kind == K::State) {
      EXPECT_EQ(e.state, c.state) << c.msg;
    }
  }
}

TEST(Events, ViewerLists) {
  EventEffect e = parseEvent(
      R"({"t":"viewers","list":[{"label":"iPhone","title":"Safari"},{},{"label":7,"title":null},{"title":"T"}]})");
  ASSERT_EQ(e.kind, EventEffect::Kind::Viewers);
  const std::vector<Viewer> want = {{"iPhone", "Safari"}, {"设备", ""}, {"设备", ""}, {"设备", "T"}};
  EXPECT_EQ(e.viewers, want);
  e = parseEvent(R"({"t":"viewers","list":[]})");
  EXPECT_EQ(e.kind, EventEffect::Kind::Viewers);
  EXPECT_TRUE(e.viewers.empty());
}

// Paired phones: listed from the "devices" event, each forgettable from the tray.
TEST(Events, PairedDevicesAndTheirSubmenu) {
  EventEffect e = parseEvent(
      R"({"t":"devices","list":[{"id":"a1","label":"iPhone","last":1700000000000},{"label":"x"},{"id":"b2"},7]})");
  ASSERT_EQ(e.kind, EventEffect::Kind::Devices);
  const std::vector<PairedDevice> want = {{"a1", "iPhone", 1700000000000}, {"b2", "设备", 0}};
  EXPECT_EQ(e.devices, want);
  EXPECT_EQ(parseEvent(R"({"t":"devices","list":{}})").kind, EventEffect::Kind::None);

  MenuInput in;
  const size_t without = buildStatusMenu(in).size();
  in.devices = e.devices;
  const auto m = buildStatusMenu(in);
  ASSERT_EQ(m.size(), without + 1);
  const MenuEntry& sub = find(m, "已配对的手机（2）");
  ASSERT_EQ(sub.kind, MenuEntry::Kind::Submenu);
  ASSERT_EQ(sub.children.size(), 2u);
  EXPECT_TRUE(sub.children[0].title.startsWith("忘记 iPhone（最近 20"));
  EXPECT_EQ(sub.children[1].title, "忘记 设备（最近 未知）");
  for (size_t i = 0; i < 2; ++i) {
    EXPECT_EQ(sub.children[i].action, MenuAction::ForgetDevice);
    EXPECT_EQ(sub.children[i].mode, want[i].id);
  }
}

TEST(Settings, RequestsAndReplies) {
  SettingsRequest r = settingsRequest("127.0.0.1", 7788, awakePath, QStringLiteral("net"));
  EXPECT_EQ(r.url.toString(), "http://127.0.0.1:7788/api/settings/awake");
  EXPECT_EQ(r.method, "POST");
  EXPECT_EQ(r.body, R"({"mode":"net"})");
  r = settingsRequest("127.0.0.1", 9001, controlPath, std::nullopt);
  EXPECT_EQ(r.url.toString(), "http://127.0.0.1:9001/api/settings/control");
  EXPECT_EQ(r.method, "GET");
  EXPECT_TRUE(r.body.isEmpty());
  EXPECT_FALSE(settingsRequest("127.0.0.1", 70000, awakePath, std::nullopt).url.isValid());
  EXPECT_FALSE(serviceUrl("127.0.0.1", -1, "/healthz").isValid());
  EXPECT_EQ(serviceUrl("127.0.0.1", 8080, "/ws?since=999999999", "ws").toString(),
            "ws://127.0.0.1:8080/ws?since=999999999");
  // IPv6 addresses in brackets, as URLs and Host headers need them.
  const QUrl v6 = serviceUrl("::1", 8080, "/healthz");
  EXPECT_EQ(v6.toString(), "http://[::1]:8080/healthz");
  EXPECT_EQ(v6.host(), "::1");
  EXPECT_EQ(serviceUrl("fd00::5", 1, "/ws", "ws").toString(), "ws://[fd00::5]:1/ws");

  struct Case {
    const char* body;
    std::optional<QString> want;
  };
  const Case cases[] = {
      {R"({"mode":"screen"})", QStringLiteral("screen")},
      {R"({"mode":"anything","x":1})", QStringLiteral("anything")},
      {R"({"mode":1})", std::nullopt},
      {R"({"error":"no"})", std::nullopt},
      {R"(["mode"])", std::nullopt},
      {"<html>", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(modeFromReply(c.body), c.want) << c.body;
}

TEST(Zoom, DoubleClickSettingMapping) {
  EXPECT_EQ(zoomActionFor(std::nullopt), ZoomAction::ToggleZoom);
  EXPECT_EQ(zoomActionFor(QStringLiteral("Maximize")), ZoomAction::ToggleZoom);
  EXPECT_EQ(zoomActionFor(QStringLiteral("Minimize")), ZoomAction::Minimize);
  EXPECT_EQ(zoomActionFor(QStringLiteral("None")), ZoomAction::None);
  EXPECT_EQ(zoomActionFor(QStringLiteral("minimize")), ZoomAction::ToggleZoom);  // exact spelling only
  struct Case {
    const char* gnome;
    std::optional<QString> want;
  };
  for (const Case& c : {Case{"minimize", QStringLiteral("Minimize")}, Case{"none", QStringLiteral("None")},
                        Case{"toggle-maximize", QStringLiteral("Maximize")}, Case{"lower", QStringLiteral("Maximize")},
                        Case{"", std::nullopt}})
    EXPECT_EQ(fromGnomeTitlebarAction(c.gnome), c.want) << c.gnome;
  for (const Case& c : {Case{"Minimize", QStringLiteral("Minimize")}, Case{"Nothing", QStringLiteral("None")},
                        Case{"Maximize", QStringLiteral("Maximize")}, Case{"Shade", QStringLiteral("Maximize")},
                        Case{"", std::nullopt}})
    EXPECT_EQ(fromKdeTitlebarAction(c.gnome), c.want) << c.gnome;
}
