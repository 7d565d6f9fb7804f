/*
 * Converts file names between raw bytes and QString so that any byte sequence survives the trip.
 * Valid UTF-8 decodes normally, and each byte that starts no valid sequence becomes the code unit
 * 0xDC00 plus that byte. A lead byte below 0x80 is always valid, so escapes fall in
 * U+DC80..U+DCFF, exactly the range IsEscape tests. NativePath turns escapes back into their bytes
 * and DisplayPath hides them. AbsolutePath joins and cleans paths as text and leaves them
 * untouched.
 */
#include "NativePath.h"

#include <unistd.h>

#include <QStringList>
#include <vector>

namespace {

constexpr char16_t EscapeBase = 0xDC00;

bool IsEscape(char16_t c) { return c >= 0xDC80 && c <= 0xDCFF; }

// Length of the valid UTF-8 sequence at bytes[i], or 0. Overlong forms,
// encoded surrogates and code points past U+10FFFF count as invalid, so an
// escaped byte can never be confused with a character.
int ValidSequenceAt(QByteArrayView bytes, qsizetype i, char32_t& code) {
  const auto at = [&](qsizetype k) { return static_cast<unsigned char>(bytes[k]); };
  const unsigned char lead = at(i);
  int length;
  if (lead < 0x80) {
    code = lead;
    return 1;
  } else if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    code = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    code = lead & 0x0F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    code = lead & 0x07;
  } else {
    return 0;
  }
  // A sequence cut off by the end of the input is invalid, and then only its lead byte is escaped;
  // each following byte is tried again as a lead.
  if (i + length > bytes.size()) return 0;
  for (int k = 1; k < length; ++k) {
    const unsigned char next = at(i + k);
    if ((next & 0xC0) != 0x80) return 0;
    code = (code << 6) | (next & 0x3F);
  }
  // Checked after decoding: E0 80 80 decodes to 0 and is rejected as overlong, and ED A0 80
  // decodes to U+D800 and is rejected, so each of its three bytes becomes an escape.
  if ((length == 3 && code < 0x800) || (length == 4 && code < 0x10000) || code > 0x10FFFF ||
      (code >= 0xD800 && code <= 0xDFFF))
    return 0;
  return length;
}

void AppendUtf8(QByteArray& out, char32_t c) {
  if (c < 0x80) {
    out.append(char(c));
  } else if (c < 0x800) {
    out.append(char(0xC0 | (c >> 6))).append(char(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.append(char(0xE0 | (c >> 12)))
        .append(char(0x80 | ((c >> 6) & 0x3F)))
        .append(char(0x80 | (c & 0x3F)));
  } else {
    out.append(char(0xF0 | (c >> 18)))
        .append(char(0x80 | ((c >> 12) & 0x3F)))
        .append(char(0x80 | ((c >> 6) & 0x3F)))
        .append(char(0x80 | (c & 0x3F)));
  }
}

}  // namespace

QString PathFromNative(QByteArrayView bytes) {
  QString out;
  out.reserve(bytes.size());
  for (qsizetype i = 0; i < bytes.size();) {
    char32_t code = 0;
    const int length = ValidSequenceAt(bytes, i, code);
    if (length == 0) {
      out.append(QChar(char16_t(EscapeBase + static_cast<unsigned char>(bytes[i]))));
      ++i;
      continue;
    }
    out.append(QString::fromUcs4(&code, 1));
    i += length;
  }
  return out;
}

QByteArray NativePath(const QString& path) {
  QByteArray out;
  out.reserve(path.size());
  for (qsizetype i = 0; i < path.size(); ++i) {
    const char16_t c = path[i].unicode();
    if (IsEscape(c)) {
      out.append(char(c - EscapeBase));
    } else if (QChar::isHighSurrogate(c) && i + 1 < path.size() &&
               QChar::isLowSurrogate(path[i + 1].unicode())) {
      AppendUtf8(out, QChar::surrogateToUcs4(c, path[i + 1].unicode()));
      ++i;
    } else if (QChar::isSurrogate(c)) {
      AppendUtf8(out, 0xFFFD);
    } else {
      AppendUtf8(out, c);
    }
  }
  return out;
}

QString DisplayPath(const QString& path) {
  QString out = path;
  for (QChar& c : out)
    if (IsEscape(c.unicode())) c = QChar(QChar::ReplacementCharacter);
  return out;
}

bool HasForeignBytes(const QString& path) {
  for (const QChar c : path)
    if (IsEscape(c.unicode())) return true;
  return false;
}

QString AbsolutePath(const QString& path) {
  QString full = path;
  if (!full.startsWith(u'/')) {
    std::vector<char> buffer(4096);
    // Doubles the buffer while getcwd fails, stopping once the buffer has reached 1 MiB.
    while (::getcwd(buffer.data(), buffer.size()) == nullptr && buffer.size() < (1u << 20))
      buffer.resize(buffer.size() * 2);
    full = PathFromNative(QByteArrayView(buffer.data())) + u'/' + full;
  }
  QStringList parts;
  // Purely textual: with /home/a as the current directory, ../b/./c becomes /home/b/c, and a ".."
  // at the root is dropped, so /.. gives /.
  for (const QString& part : full.split(u'/', Qt::SkipEmptyParts)) {
    if (part == u".") continue;
    if (part == u"..") {
      if (!parts.isEmpty()) parts.removeLast();
      continue;
    }
    parts.append(part);
  }
  return u'/' + parts.join(u'/');
}
