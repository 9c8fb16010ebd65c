#pragma once
#include <QImage>
#include <QString>
#include <optional>

namespace vemo {

// A size x size QR code (error correction M) of the UTF-8 text, with a white
// quiet zone; none when the text cannot be encoded.
std::optional<QImage> qrImage(const QString& text, int size);

}  // namespace vemo
