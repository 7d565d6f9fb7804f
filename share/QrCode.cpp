#include "QrCode.h"

#include <qrencode.h>

#include <memory>

namespace {

struct TQrFree {
  void operator()(QRcode* code) const { QRcode_free(code); }
};

}  // namespace

std::optional<TQrCode> EncodeQr(const QByteArray& text) {
  // encodeData rather than encodeString8bit: the text's length is given, so
  // a NUL byte cannot cut it short.
  const std::unique_ptr<QRcode, TQrFree> qr(
      QRcode_encodeData(static_cast<int>(text.size()),
                        reinterpret_cast<const unsigned char*>(text.constData()), 0, QR_ECLEVEL_M));
  if (!qr) return std::nullopt;
  TQrCode code;
  code.Size = qr->width;
  code.Dark.resize(static_cast<std::size_t>(qr->width) * qr->width);
  // Each module is a byte whose lowest bit says dark; the others describe
  // what the module belongs to.
  for (std::size_t i = 0; i < code.Dark.size(); ++i) code.Dark[i] = (qr->data[i] & 1) != 0;
  return code;
}

QString QrTerminalText(const TQrCode& code) {
  constexpr int Quiet = 4;
  const int side = code.Size + 2 * Quiet;
  // Outside the picture is the terminal's own (dark) background.
  const auto light = [&](int x, int y) {
    if (y >= side) return false;
    const int cx = x - Quiet, cy = y - Quiet;
    if (cx < 0 || cy < 0 || cx >= code.Size || cy >= code.Size) return true;
    return !code.At(cx, cy);
  };
  QString text;
  text.reserve((side + 1) * (side + 1) / 2);
  for (int y = 0; y < side; y += 2) {
    for (int x = 0; x < side; ++x) {
      const bool top = light(x, y), bottom = light(x, y + 1);
      text += top && bottom ? QChar(0x2588)  // █
              : top         ? QChar(0x2580)  // ▀
              : bottom      ? QChar(0x2584)  // ▄
                            : QChar(' ');
    }
    text += '\n';
  }
  return text;
}
