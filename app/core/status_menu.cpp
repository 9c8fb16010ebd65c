#include "status_menu.h"

#include <QDateTime>

#include <set>

namespace vemo {

std::vector<Viewer> distinctViewers(const std::vector<Viewer>& list) {
  std::vector<Viewer> out;
  std::set<QString> seen;
  for (const Viewer& v : list)
    if (seen.insert(v.label + QLatin1Char('|') + v.title).second) out.push_back(v);
  return out;
}

QString headingFor(const QString& state) {
  if (state == QLatin1String("working")) return QStringLiteral("正在干活…");
  if (state == QLatin1String("needs_you")) return QStringLiteral("有项目需要你处理");
  return QStringLiteral("空闲");
}

static MenuEntry item(const QString& title, MenuAction a = MenuAction::None, const QString& key = {}) {
  MenuEntry e;
  e.title = title;
  e.action = a;
  e.key = key;
  return e;
}

static MenuEntry separator() {
  MenuEntry e;
  e.kind = MenuEntry::Kind::Separator;
  return e;
}

struct ModeChoice {
  const char16_t* title;
  const char* mode;
};

static MenuEntry modeSubmenu(const QString& title, MenuAction a, const QString& current,
                             std::initializer_list<ModeChoice> choices) {
  MenuEntry sub;
  sub.kind = MenuEntry::Kind::Submenu;
  sub.title = title;
  for (const ModeChoice& c : choices) {
    MenuEntry e = item(QString::fromUtf16(c.title), a);
    e.mode = QString::fromLatin1(c.mode);
    e.checked = e.mode == current;
    sub.children.push_back(e);
  }
  return sub;
}

std::vector<MenuEntry> buildStatusMenu(const MenuInput& in) {
  std::vector<MenuEntry> m;
  m.push_back(item(headingFor(in.state)));
  if (!in.viewers.empty()) {
    for (const Viewer& v : distinctViewers(in.viewers))
      m.push_back(item(v.label + QStringLiteral(" 正在查看：") + v.title));
    m.push_back(item(QStringLiteral("断开所有远程查看"), MenuAction::StopViewers));
  }
  if (!in.devices.empty()) {
    // Forgetting one shuts that browser out until it pairs again.
    MenuEntry sub;
    sub.kind = MenuEntry::Kind::Submenu;
    sub.title = QStringLiteral("已配对的手机（%1）").arg(in.devices.size());
    for (const PairedDevice& d : in.devices) {
      const QString seen = d.last > 0
                               ? QDateTime::fromMSecsSinceEpoch(d.last).toString(QStringLiteral("yyyy-MM-dd HH:mm"))
                               : QStringLiteral("未知");
      MenuEntry e = item(QStringLiteral("忘记 %1（最近 %2）").arg(d.label, seen), MenuAction::ForgetDevice);
      e.mode = d.id;
      sub.children.push_back(e);
    }
    m.push_back(sub);
  }
  m.push_back(separator());
  m.push_back(item(QStringLiteral("打开 Vemo"), MenuAction::ShowMain, QStringLiteral("o")));
  m.push_back(item(QStringLiteral("配对 iPhone…"), MenuAction::ShowPair, QStringLiteral("p")));
  m.push_back(separator());
  m.push_back(item(
      QString(in.screenAccess ? QStringLiteral("✓") : QStringLiteral("✗")) + QStringLiteral(" 屏幕录制（远程桌面）"),
      in.screenAccess ? MenuAction::None : MenuAction::RequestScreen));
  m.push_back(item(QString(in.accessibility ? QStringLiteral("✓") : QStringLiteral("✗")) +
                       QStringLiteral(" 辅助功能（远程操控、Codex 插话）"),
                   in.accessibility ? MenuAction::None : MenuAction::RequestAX));
  m.push_back(separator());
  m.push_back(modeSubmenu(
      QStringLiteral("防止 Mac 休眠"), MenuAction::SetAwake, in.awake,
      {{u"关", "off"}, {u"保持联网（不睡眠，屏幕会锁）", "net"}, {u"屏幕常亮（不锁屏，远程桌面随时可用）", "screen"}}));
  m.push_back(
      modeSubmenu(QStringLiteral("允许被控制"), MenuAction::SetControl, in.control,
                  {{u"账号下的所有设备", "all"}, {u"仅手机", "phones"}, {u"关（谁都不能查看和操作屏幕）", "off"}}));
  if (in.autostart) {
    MenuEntry login = item(QStringLiteral("登录时启动 Vemo"), MenuAction::SetAutostart);
    login.checked = *in.autostart;
    m.push_back(login);
  }
  m.push_back(separator());
  m.push_back(
      item(in.owned ? QStringLiteral("服务：由 Vemo 运行") : QStringLiteral("服务：外部运行中"), MenuAction::OpenLog));
  m.push_back(item(QStringLiteral("退出 Vemo"), MenuAction::Quit, QStringLiteral("q")));
  return m;
}

StatusIcon statusIconFor(const std::vector<Viewer>& viewers, const QString& state) {
  if (!viewers.empty()) return {QStringLiteral("eye.circle.fill"), QStringLiteral("Vemo：正在被远程查看")};
  if (state == QLatin1String("working")) return {QStringLiteral("ellipsis.bubble"), QStringLiteral("Vemo 正在工作")};
  if (state == QLatin1String("needs_you"))
    return {QStringLiteral("exclamationmark.bubble"), QStringLiteral("Vemo 需要你处理")};
  return {};
}

}  // namespace vemo
