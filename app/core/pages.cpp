#include "pages.h"

namespace vemo {

QString escapeHtml(const QString& text) {
  QString s = text;
  s.replace(QLatin1Char('&'), QStringLiteral("&amp;"));
  s.replace(QLatin1Char('<'), QStringLiteral("&lt;"));
  s.replace(QLatin1Char('>'), QStringLiteral("&gt;"));
  return s;
}

QString loadingPage(bool slow) {
  static const QString a = QStringLiteral(
      "<html><body style=\"font:14px -apple-system;display:grid;place-items:center;height:100vh;margin:0;"
      "color:#888;background:#ededed\"><div style=text-align:center><p>正在启动 Vemo 服务…</p>");
  static const QString b = QStringLiteral(
      "<p class=t>如果 Mac 弹出「“Vemo”想要访问“文稿”文件夹中的文件」，请点<b>允许</b>。<br>"
      "Vemo 要读取 ~/Documents 里的项目，才能把会话和产出物带到手机上。</p>");
  static const QString c = QStringLiteral(
      "</div><style>.t{color:#333;line-height:1.7}@media(prefers-color-scheme:dark){body{background:#111!important}"
      ".t{color:#ddd}}</style></body></html>");
  return slow ? a + b + c : a + c;
}

QString failurePage(const QString& message) {
  static const QString h = QStringLiteral(
      "<html lang=\"zh\"><meta name=\"color-scheme\" content=\"light dark\"><body style=\"font:15px -apple-system;"
      "display:grid;place-items:center;height:100vh;margin:0\"><div style=\"max-width:480px;padding:32px;"
      "text-align:center\"><h2>Vemo 暂时无法启动</h2><p style=\"line-height:1.7\">");
  static const QString t = QStringLiteral(
      "</p><button onclick=\"window.webkit.messageHandlers.native.postMessage({action:'retryService'})\">重试"
      "</button> <button onclick=\"window.webkit.messageHandlers.native.postMessage({action:'openLog'})\">"
      "打开日志</button></div></body></html>");
  return h + escapeHtml(message) + t;
}

QString unusableTokenMessage(const QString& configPath) {
  return QStringLiteral(
             "Vemo 无法把 %1 里的 token 交给网页界面：它含有 Cookie 中不能使用的字符（空格、引号、逗号、分号、"
             "反斜杠、控制字符或非 ASCII 字符）。请把它换成只含字母、数字和 -._~ 等符号的 token，然后重新打开 Vemo。")
      .arg(configPath);
}

}  // namespace vemo
