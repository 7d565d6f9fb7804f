// QR codes of share addresses (libqrencode), as modules for the window to
// paint and as text blocks for a terminal.
#pragma once

#include <QByteArray>
#include <QString>
#include <optional>
#include <vector>

struct TQrCode {
  int Size = 0;            // modules per side, without the quiet zone
  std::vector<bool> Dark;  // row by row
  bool At(int x, int y) const { return Dark[static_cast<std::size_t>(y) * Size + x]; }
};

// Error correction M, 8-bit mode; nullopt when the text does not fit.
std::optional<TQrCode> EncodeQr(const QByteArray& text);
// Two rows per line in half blocks (▀ ▄ █ and space) with a light quiet
// zone of 4 modules: the blocks are the light modules, so the code reads on
// a terminal's usual dark background.
QString QrTerminalText(const TQrCode& code);
