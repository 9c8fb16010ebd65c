#include "pair_window.h"

#include "qr_image.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QLabel>
#include <QMimeData>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>
#include <algorithm>
#include <cstdlib>

namespace vemo {

// The browser code is the one a phone's camera opens; the app link's code is
// for an app that can open it, smaller, so both fit on a laptop screen.
static constexpr int browserQrSize = 240;
static constexpr int appQrSize = 150;

static QLabel* label(const QString& text, int px, bool semibold = false,
                     QPalette::ColorRole role = QPalette::WindowText, int alpha = 255) {
  auto* l = new QLabel(text);
  QFont f = l->font();
  f.setPixelSize(px);
  if (semibold) f.setWeight(QFont::DemiBold);
  l->setFont(f);
  QPalette pal = l->palette();
  QColor c = pal.color(role);
  c.setAlpha(alpha);
  pal.setColor(QPalette::WindowText, c);
  l->setPalette(pal);
  l->setAlignment(Qt::AlignHCenter);
  return l;
}

PairWindow::PairWindow(const AppEnv& env, std::function<std::vector<AddressEntry>()> addressList,
                       std::function<bool()> restartService)
    : QWidget(nullptr, Qt::Window | Qt::WindowTitleHint | Qt::WindowCloseButtonHint | Qt::CustomizeWindowHint),
      env_(env),
      addresses_(std::move(addressList)),
      restartService_(std::move(restartService)) {
  setWindowTitle(QStringLiteral("配对 iPhone"));
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  rebuild();
  if (QScreen* s = QGuiApplication::primaryScreen()) move(s->availableGeometry().center() - rect().center());
}

void PairWindow::rebuild() {
  link_.clear();
  browserLink_.clear();
  if (content_) {
    // Possibly inside a click of one of its own buttons: taken out now, deleted later.
    layout()->removeWidget(content_);
    content_->hide();
    content_->setParent(nullptr);
    content_->deleteLater();
  }
  content_ = new QWidget(this);
  layout()->addWidget(content_);
  build();
  // Two codes make the window taller than the 520 it has without them.
  setFixedSize(380, std::max(520, content_->layout()->totalHeightForWidth(380)));
}

static QLabel* codeImage(const QString& name, const QImage& qr, int size) {
  auto* img = new QLabel;
  img->setObjectName(name);
  img->setPixmap(QPixmap::fromImage(qr));
  img->setFixedSize(size, size);
  return img;
}

void PairWindow::build() {
  auto* stack = new QVBoxLayout(content_);
  stack->setSpacing(12);
  stack->setContentsMargins(24, 24, 24, 24);
  stack->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
  const QString token = readToken(env_.lumaricHome).value_or(QString());
  const std::vector<AddressEntry> list = addresses_();
  auto secondary = [&](const QString& text, int px = 12, int alpha = 170) {
    QLabel* l = label(text, px, false, QPalette::WindowText, alpha);
    l->setWordWrap(true);
    stack->addWidget(l);
    return l;
  };
  auto button = [&](const QString& name, const QString& text, auto action) {
    auto* b = new QPushButton(text);
    b->setObjectName(name);
    connect(b, &QPushButton::clicked, this, action);
    stack->addWidget(b, 0, Qt::AlignHCenter);
    return b;
  };
  if (!lanDirect(env_.lumaricHome)) {
    stack->addWidget(label(QStringLiteral("让手机用浏览器连上这台电脑"), 17, true));
    secondary(
        QStringLiteral("现在 Vemo 只在这台电脑上监听，手机还连不进来。点下面的按钮，"
                       "同一 Wi-Fi 里的手机就能用相机扫码，在浏览器里打开。"));
    QPushButton* allow =
        button(QStringLiteral("allowLan"), QStringLiteral("允许同一 Wi-Fi 的手机连接"), [this] { setLan(true); });
    // LUMARIC_BIND names a loopback address: it decides, not config.json.
    if (std::getenv("LUMARIC_BIND")) {
      allow->setEnabled(false);
      secondary(QStringLiteral("LUMARIC_BIND 指定了只在本机监听；去掉它再启动 Vemo，才能让手机连进来。"), 11, 140);
    }
    if (!note_.isEmpty()) secondary(note_, 11, 200)->setObjectName(QStringLiteral("note"));
    stack->addSpacing(12);
    stack->addWidget(label(QStringLiteral("在 iPhone 上登录同一个 Vemo 账号"), 13, true));
    secondary(QStringLiteral("打开 iPhone 上的 Vemo，登录这台电脑所在的账号，就会经服务器连上它。"));
    return;
  }
  stack->addWidget(label(QStringLiteral("用手机相机扫码"), 17, true));
  if (!list.empty()) {
    const AddressEntry& first = list.front();
    // A phone's camera opens this one straight in the browser. The token
    // is inside the code only, never in a text.
    if (!token.isEmpty()) {
      browserLink_ = browserPairLink(first.ip, env_.port, token);
      if (const std::optional<QImage> qr = qrImage(browserLink_, browserQrSize)) {
        stack->addWidget(codeImage(QStringLiteral("browserQr"), *qr, browserQrSize), 0, Qt::AlignHCenter);
        stack->addWidget(label(QStringLiteral("用手机相机扫码，在浏览器中打开"), 13, true));
      }
    }
    secondary(first.label + QStringLiteral(" · ") + first.ip);
    for (const AddressEntry& e : list) secondary(browserPairLinkShown(e, env_.port), 11, 110);
    link_ = pairingLink(first.ip, env_.port, token);
    if (const std::optional<QImage> qr = qrImage(link_, appQrSize)) {
      stack->addWidget(codeImage(QStringLiteral("qr"), *qr, appQrSize), 0, Qt::AlignHCenter);
      secondary(QStringLiteral("已装 Vemo App 的手机扫这个码，会打开 App 并自动配对。"), 11, 140);
    }
  } else {
    stack->addWidget(label(QStringLiteral("没有找到可用的网络地址"), 13));
  }
  button(QStringLiteral("copy"), QStringLiteral("复制配对链接（浏览器用）"), &PairWindow::copyLink);
  if (!note_.isEmpty()) secondary(note_, 11, 200)->setObjectName(QStringLiteral("note"));
  button(QStringLiteral("stopLan"), QStringLiteral("不再让局域网里的手机连接"), [this] { setLan(false); });
}

void PairWindow::setLan(bool on) {
  if (!setLanDirect(env_.lumaricHome, on)) {
    note_ = QStringLiteral("无法写入 %1，设置没有改变。").arg(env_.configPath());
  } else if (restartService_ && restartService_()) {
    note_.clear();
  } else {
    // A service someone else started keeps listening where it was told.
    note_ = QStringLiteral("Vemo 服务不是这个 App 启动的：请重新启动它，改动才会生效。");
  }
  rebuild();
}

void PairWindow::copyLink() {
  const std::vector<AddressEntry> list = addresses_();
  const std::optional<QString> token = readToken(env_.lumaricHome);
  if (list.empty() || !token) return;
  auto* data = new QMimeData;
  data->setText(browserPairLink(list.front().ip, env_.port, *token));
  // Clipboard managers keep no history of a secret.
  data->setData(QStringLiteral("x-kde-passwordManagerHint"), QByteArrayLiteral("secret"));
  QGuiApplication::clipboard()->setMimeData(data);
}

}  // namespace vemo
