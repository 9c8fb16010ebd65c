#include "qr_image.h"

#include <qrencode.h>

#include <QPainter>
#include <memory>

namespace vemo {

std::optional<QImage> qrImage(const QString& text, int size) {
  const QByteArray bytes = text.toUtf8();
  std::unique_ptr<QRcode, decltype(&QRcode_free)> code(
      QRcode_encodeData(bytes.size(), reinterpret_cast<const unsigned char*>(bytes.constData()), 0, QR_ECLEVEL_M),
      &QRcode_free);
  if (!code || size <= 0) return std::nullopt;
  const int modules = code->width;
  const int quiet = 2;
  const int scale = size / (modules + 2 * quiet);
  if (scale < 1) return std::nullopt;
  QImage img(size, size, QImage::Format_RGB32);
  img.fill(Qt::white);
  const int offset = (size - modules * scale) / 2;  // centred: whole modules stay crisp
  QPainter p(&img);
  for (int y = 0; y < modules; ++y)
    for (int x = 0; x < modules; ++x)
      if (code->data[y * modules + x] & 1) p.fillRect(offset + x * scale, offset + y * scale, scale, scale, Qt::black);
  return img;
}

}  // namespace vemo
