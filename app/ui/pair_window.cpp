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

namespace vemo {

// Smaller than the app link's 240, so that both fit on a laptop screen.
static constexpr int browserQrSize = 200;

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

PairWindow::PairWindow(const AppEnv& env, std::function<std::vector<AddressEntry>()> addressList)
    : QWidget(nullptr, Qt::Window | Qt::WindowTitleHint | Qt::WindowCloseButtonHint | Qt::CustomizeWindowHint),
      env_(env),
      addresses_(std::move(addressList)) {
  setWindowTitle(QStringLiteral("配对 iPhone"));
  build();
  // The browser code makes the window taller than the 520 it has without it.
  setFixedSize(380, std::max(520, layout()->totalHeightForWidth(380)));
  if (QScreen* s = QGuiApplication::primaryScreen()) move(s->availableGeometry().center() - rect().center());
}

void PairWindow::build() {
  auto* stack = new QVBoxLayout(this);
  stack->setSpacing(12);
  stack->setContentsMargins(24, 24, 24, 24);
  stack->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
  const QString token = readToken(env_.lumaricHome).value_or(QString());
  const std::vector<AddressEntry> list = addresses_();
  if (!lanDirect(env_.lumaricHome)) {
    stack->addWidget(label(QStringLiteral("在 iPhone 上登录同一个 Vemo 账号"), 17, true));
    QLabel* l = label(QStringLiteral("这台 Mac 只在本机监听，不接受局域网直连。打开 iPhone 上的 Vemo，登录这台 Mac "
                                     "所在的账号，就会经服务器连上它。"),
                      12, false, QPalette::WindowText, 170);
    l->setWordWrap(true);
    stack->addWidget(l);
    return;
  }
  stack->addWidget(label(QStringLiteral("用 iPhone 相机扫码"), 17, true));
  if (!list.empty()) {
    const AddressEntry& first = list.front();
    link_ = pairingLink(first.ip, env_.port, token);
    if (const std::optional<QImage> qr = qrImage(link_, 240)) {
      auto* img = new QLabel;
      img->setObjectName(QStringLiteral("qr"));
      img->setPixmap(QPixmap::fromImage(*qr));
      img->setFixedSize(240, 240);
      stack->addWidget(img, 0, Qt::AlignHCenter);
    }
    QLabel* where =
        label(first.label + QStringLiteral(" · ") + first.ip + QStringLiteral("\n扫码后会打开 Vemo 并自动配对。"), 12,
              false, QPalette::WindowText, 170);
    where->setWordWrap(true);
    stack->addWidget(where);
    for (const AddressEntry& e : list) {
      QLabel* l = label(browserPairLinkShown(e, env_.port), 11, false, QPalette::WindowText, 110);
      l->setWordWrap(true);
      stack->addWidget(l);
    }
    // A phone's camera opens this one straight in the browser. The token
    // is inside the code only, never in a text.
    if (!token.isEmpty()) {
      browserLink_ = browserPairLink(first.ip, env_.port, token);
      if (const std::optional<QImage> qr = qrImage(browserLink_, browserQrSize)) {
        auto* img = new QLabel;
        img->setObjectName(QStringLiteral("browserQr"));
        img->setPixmap(QPixmap::fromImage(*qr));
        img->setFixedSize(browserQrSize, browserQrSize);
        stack->addWidget(img, 0, Qt::AlignHCenter);
        stack->addWidget(label(QStringLiteral("用手机相机扫码，在浏览器中打开"), 12, false, QPalette::WindowText, 170));
      }
    }
  } else {
    stack->addWidget(label(QStringLiteral("没有找到可用的网络地址"), 13));
  }
  auto* copy = new QPushButton(QStringLiteral("复制配对链接（浏览器用）"));
  connect(copy, &QPushButton::clicked, this, &PairWindow::copyLink);
  stack->addWidget(copy, 0, Qt::AlignHCenter);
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
