// What surrounds the server: the phone's name from its browser, the MIME
// types, the addresses a phone can reach, the QR codes.
#include <gtest/gtest.h>

#include <QFile>

#include "LocalAddress.h"
#include "Processes.h"
#include "QrCode.h"
#include "ShareServer.h"
#include "TempFolder.h"

namespace {

// Each case pairs a User-Agent with the name DeviceFromUserAgent must return. An empty name means
// no phone is named, as for desktop browsers, command-line clients and an empty header. The cases
// cover a model token before "Build/", a one-letter model token, a token holding control bytes,
// and a header cut off after the version; each of those last three falls back to the platform
// name.
TEST(ShareDevice, NamesThePhoneFromItsUserAgent) {
  struct Case {
    const char* userAgent;
    const char* device;
  } cases[] = {
      {"Mozilla/5.0 (iPhone; CPU iPhone OS 17_1 like Mac OS X) AppleWebKit/605.1.15 Mobile/15E148",
       "iPhone"},
      {"Mozilla/5.0 (iPad; CPU OS 16_6 like Mac OS X) AppleWebKit/605.1.15", "iPad"},
      {"Mozilla/5.0 (Linux; Android 14; Pixel 7) AppleWebKit/537.36 Chrome/120.0 Mobile",
       "Pixel 7"},
      {"Mozilla/5.0 (Linux; Android 10; K) AppleWebKit/537.36 Chrome/120.0.0.0 Mobile", "Android"},
      {"Mozilla/5.0 (Linux; Android 13; SM-S918B Build/TP1A.220624.014; wv) AppleWebKit/537.36",
       "SM-S918B"},
      {"Mozilla/5.0 (Linux; U; Android 4.0.3; ko-kr; LG-L160L Build/IML74K) AppleWebkit/534.30",
       "LG-L160L"},
      {"Mozilla/5.0 (Android 14; Mobile; rv:121.0) Gecko/121.0 Firefox/121.0", "Android"},
      {"Mozilla/5.0 (Linux; Android 14; \x01\x02evil) AppleWebKit", "Android"},
      {"Mozilla/5.0 (Linux; Android 14", "Android"},
      {"Mozilla/5.0 (X11; Linux x86_64; rv:121.0) Gecko/20100101 Firefox/121.0", ""},
      {"curl/7.88.1", ""},
      {"", ""},
  };
  // The user agent is streamed with a failure so the failing case names itself.
  for (const Case& c : cases)
    EXPECT_EQ(DeviceFromUserAgent(c.userAgent), QString::fromLatin1(c.device)) << c.userAgent;
}

// ShareMimeType goes by the last extension and ignores its case. Anything unlisted, a name with no
// dot, or a known extension followed by another one falls back to application/octet-stream.
TEST(ShareMime, FollowsTheRingtoneFormat) {
  struct Case {
    const char* name;
    const char* type;
  } cases[] = {
      {"a.mp3", "audio/mpeg"},
      {"A.MP3", "audio/mpeg"},
      {"a.amr", "audio/amr"},
      {"a.m4r", "audio/mp4"},
      {"x.y.ogg", "audio/ogg"},
      {"a.wav", "application/octet-stream"},
      {"mp3", "application/octet-stream"},
      {"a.mp3.exe", "application/octet-stream"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(ShareMimeType(QString::fromLatin1(c.name)), QString::fromLatin1(c.type)) << c.name;
}

// DefaultRouteInterface reads text laid out as the kernel's route table: a header line, then
// tab-separated fields with hexadecimal destination, flags and mask. A default route has
// destination and mask 00000000, and it only counts when its flags carry the up bit (0001); flags
// 0002 alone mean down.
TEST(ShareAddresses, DefaultRouteFromProcNetRoute) {
  // The parser has to skip this header line; given alone, it yields no interface.
  const QByteArray header =
      "Iface\tDestination\tGateway \tFlags\tRefCnt\tUse\tMetric\tMask\t\tMTU\tWindow\tIRTT\n";
  // In "lowest metric wins", enp3s0 with metric 100 beats wlp2s0 with metric 600 even though it
  // comes second. "garbage" checks that stray tabs, blank lines and a control byte yield nothing
  // rather than a misparse.
  struct Case {
    const char* what;
    QByteArray routes;
    const char* interface;
  } cases[] = {
      {"one default route",
       header + "wlp2s0\t00000000\t0102A8C0\t0003\t0\t0\t600\t00000000\t0\t0\t0\n"
                "wlp2s0\t0002A8C0\t00000000\t0001\t0\t0\t600\t00FFFFFF\t0\t0\t0\n",
       "wlp2s0"},
      {"lowest metric wins",
       header + "wlp2s0\t00000000\t0102A8C0\t0003\t0\t0\t600\t00000000\t0\t0\t0\n"
                "enp3s0\t00000000\t0101A8C0\t0003\t0\t0\t100\t00000000\t0\t0\t0\n",
       "enp3s0"},
      {"a route that is down",
       header + "eth0\t00000000\t0101A8C0\t0002\t0\t0\t0\t00000000\t0\t0\t0\n", ""},
      {"no default route", header + "eth0\t0000A8C0\t00000000\t0001\t0\t0\t0\t0000FFFF\t0\t0\t0\n",
       ""},
      {"header alone", header, ""},
      {"nothing", "", ""},
      {"garbage", "\n\n\x01 \t\t 00000000\n", ""},
  };
  for (const Case& c : cases)
    EXPECT_EQ(DefaultRouteInterface(c.routes), QString::fromLatin1(c.interface)) << c.what;
}

// The rule goes by interface name (and by address only for loopback and
// link-local), so the addresses here are from the documentation ranges; no
// test talks to them.
TEST(ShareAddresses, ChoosesWhatAPhoneOnTheNetworkCanReach) {
  // Makes one address of the machine; up defaults to true, so only the down interface has to say
  // so.
  const auto a = [](const char* name, const char* address, bool up = true) {
    return TInterfaceAddress{QString::fromLatin1(name), QHostAddress(QString::fromLatin1(address)),
                             up};
  };
  const std::vector<TInterfaceAddress> machine = {
      a("lo", "127.0.0.1"),
      a("lo", "::1"),
      a("enp3s0", "2001:db8::5"),
      a("enp3s0", "192.0.2.5"),
      a("enp3s0", "169.254.3.3"),
      a("enp3s0", "192.0.2.5"),
      a("docker0", "198.51.100.17"),
      a("br-1a2b3c", "198.51.100.18"),
      a("virbr0", "198.51.100.122"),
      a("veth12ab", "169.254.10.10"),
      a("tun0", "203.0.113.8"),
      a("wg0", "203.0.113.9"),
      a("tailscale0", "203.0.113.100"),
      a("wlp2s0", "fe80::1"),
      a("wlp2s0", "2001:db8:1::7"),
      a("wlp2s0", "192.0.2.20"),
      a("enp0s31f6", "192.0.2.55", false),
      a("zt0", "203.0.113.147"),
      a("podman0", "198.51.100.88"),
      a("lxcbr0", "198.51.100.3"),
      a("cni0", "198.51.100.22"),
      a("ppp0", "203.0.113.64"),
      a("tap0", "203.0.113.10"),
  };
  // Renders each chosen address as "interface address" so that a mismatch prints both whole lists.
  const auto names = [](const std::vector<TLocalAddress>& chosen) {
    QStringList list;
    for (const TLocalAddress& l : chosen) list << l.Interface + ' ' + l.Address.toString();
    return list;
  };
  EXPECT_EQ(names(ChoosePhoneAddresses(machine, "wlp2s0")),
            (QStringList{"wlp2s0 192.0.2.20", "enp3s0 192.0.2.5", "wlp2s0 2001:db8:1::7",
                         "enp3s0 2001:db8::5"}));
  // With enp3s0 as the default route, the same four addresses come back with enp3s0 first in each
  // family.
  EXPECT_EQ(names(ChoosePhoneAddresses(machine, "enp3s0")),
            (QStringList{"enp3s0 192.0.2.5", "wlp2s0 192.0.2.20", "enp3s0 2001:db8::5",
                         "wlp2s0 2001:db8:1::7"}));
  // A VPN's default route does not make its tunnel reachable.
  EXPECT_EQ(names(ChoosePhoneAddresses(machine, "tun0")),
            (QStringList{"enp3s0 192.0.2.5", "wlp2s0 192.0.2.20", "enp3s0 2001:db8::5",
                         "wlp2s0 2001:db8:1::7"}));
  // Loopback alone, or no addresses at all, leaves nothing a phone could reach, and an empty
  // default-route name is accepted.
  EXPECT_TRUE(ChoosePhoneAddresses({a("lo", "127.0.0.1"), a("lo", "::1")}, "").empty());
  EXPECT_TRUE(ChoosePhoneAddresses({}, "").empty());
}

// This runs against the real machine, whose list may be empty. It only checks that whatever comes
// back is not loopback and names its interface.
TEST(ShareAddresses, TheMachinesOwnAreUsable) {
  for (const TLocalAddress& local : PhoneReachableAddresses()) {
    EXPECT_FALSE(local.Address.isLoopback()) << qPrintable(local.Address.toString());
    EXPECT_FALSE(local.Interface.isEmpty());
  }
}

// A code drawn as a PGM picture, light modules white, 4 pixels a module,
// read back by zbarimg.
std::string Decoded(const std::vector<std::vector<bool>>& light, const TTempFolder& folder) {
  // Each module becomes a 4 by 4 square of pixels.
  constexpr int Scale = 4;
  const int height = static_cast<int>(light.size());
  // An empty grid gives width 0 instead of reading light[0].
  const int width = height ? static_cast<int>(light[0].size()) : 0;
  // Binary PGM (P5): width, height and maximum grey 255 in text, then one byte per pixel, 0xff for
  // light and 0 for dark.
  QByteArray pgm = "P5\n" + QByteArray::number(width * Scale) + ' ' +
                   QByteArray::number(height * Scale) + "\n255\n";
  // Pixel (x, y) takes module (x/4, y/4); for example, pixel (9, 2) takes module (2, 0).
  for (int y = 0; y < height * Scale; ++y)
    for (int x = 0; x < width * Scale; ++x) pgm += light[y / Scale][x / Scale] ? '\xff' : '\0';
  const std::string path = folder.File("code.pgm");
  QFile file(QString::fromStdString(path));
  // A failed write returns a text that can never equal an expected one, so the test fails with a
  // readable value.
  if (!file.open(QIODevice::WriteOnly) || file.write(pgm) != pgm.size()) return "(not written)";
  file.close();
  // zbarimg prints only the decoded text, quietly, with every symbology disabled except QR, and
  // gets 20 seconds.
  const TRun run =
      RunProgram({"zbarimg", "--raw", "-q", "-Sdisable", "-Sqrcode.enable", path}, 20000);
  std::string text = run.out;
  // One trailing newline of the output is dropped before comparing.
  if (!text.empty() && text.back() == '\n') text.pop_back();
  // A nonzero exit returns zbarimg's error text in brackets, which again can never equal a URL.
  return run.exitCode == 0 ? text : "(zbarimg: " + run.err + ")";
}

TEST(ShareQr, CodesDecodeToTheirText) {
  TTempFolder folder("chimora-qr");
  // An IPv4 URL with a long token, an IPv6 URL with a percent-encoded name, and a single
  // character.
  for (const QByteArray& text :
       {QByteArray("http://192.0.2.20:41234/AbCdEfGhIjKlMnOpQrStUvWxYz0123456789-_/ring.mp3"),
        QByteArray("http://[2001:db8::7]:8080/tok/%E9%93%83%E5%A3%B0.m4r"), QByteArray("x")}) {
    SCOPED_TRACE(text.constData());
    const std::optional<TQrCode> code = EncodeQr(text);
    ASSERT_TRUE(code);
    // 21 modules is the side of the smallest QR version.
    ASSERT_GE(code->Size, 21);
    // Dark holds one flag per module, Size*Size in all.
    ASSERT_EQ(code->Dark.size(), static_cast<std::size_t>(code->Size) * code->Size);
    // The picture with its quiet zone.
    const int side = code->Size + 8;
    std::vector<std::vector<bool>> light(side, std::vector<bool>(side, true));
    for (int y = 0; y < code->Size; ++y)
      for (int x = 0; x < code->Size; ++x) light[y + 4][x + 4] = !code->At(x, y);
    EXPECT_EQ(Decoded(light, folder), text.toStdString());
  }
  // 3000 bytes are more than the largest QR version holds, so EncodeQr returns nothing.
  EXPECT_FALSE(EncodeQr(QByteArray(3000, 'a')));
}

// The terminal's text turned back into modules: a block is light, a space
// dark, ▀ light above, ▄ light below; it decodes to the same text.
TEST(ShareQr, TerminalTextDecodesToo) {
  TTempFolder folder("chimora-qr");
  const QByteArray url = "http://192.0.2.5:5000/AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA/chorus.ogg";
  const std::optional<TQrCode> code = EncodeQr(url);
  ASSERT_TRUE(code);
  // Each line of text carries two rows of modules; SkipEmptyParts drops the empty piece after a
  // trailing newline.
  const QStringList lines = QrTerminalText(*code).split('\n', Qt::SkipEmptyParts);
  const int side = code->Size + 8;
  // For an odd side, for example Size 29, side is 37 and there are 19 lines, the last carrying one
  // real row above a half row.
  ASSERT_EQ(lines.size(), (side + 1) / 2);
  std::vector<std::vector<bool>> light;
  for (const QString& line : lines) {
    ASSERT_EQ(line.size(), side);
    std::vector<bool> top, bottom;
    for (const QChar c : line) {
      // Any other character would mean the rendering uses more than these four glyphs; its code
      // point is printed on failure.
      ASSERT_TRUE(QStringLiteral("█▀▄ ").contains(c)) << int(c.unicode());
      // U+2588 (full block) and U+2580 (upper half) mean the top module is light; U+2588 and
      // U+2584 (lower half) mean the bottom one is.
      top.push_back(c == QChar(0x2588) || c == QChar(0x2580));
      bottom.push_back(c == QChar(0x2588) || c == QChar(0x2584));
    }
    light.push_back(top);
    light.push_back(bottom);
  }
  light.resize(side);  // the half line below the last row is the terminal's own
  // A light quiet zone of four modules all round.
  for (int i = 0; i < side; ++i)
    for (int q = 0; q < 4; ++q) {
      // Rows and columns 0 to 3 in from every edge must be light along their whole length.
      EXPECT_TRUE(light[q][i] && light[side - 1 - q][i] && light[i][q] && light[i][side - 1 - q]);
    }
  // Decoding the rebuilt grid shows that the terminal text is a readable code for the URL.
  EXPECT_EQ(Decoded(light, folder), url.toStdString());
}

}  // namespace
