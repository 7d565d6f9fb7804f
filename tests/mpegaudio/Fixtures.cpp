/*
 * Builds the bytes the analyser's tests write to disk, and runs the encoders and probes those
 * tests compare against. A 32-bit header becomes four big-endian bytes, repeated every frame
 * length to make a frame stream. Put and PutBigEndian32 then patch tags or damage in at fixed
 * offsets, and operator+ joins pieces such as an ID3v2 header, its body and the frames. The file
 * helpers throw on failure, while RunCommand and Capture report a child's exit code through
 * RunProgram.
 */
#include "Fixtures.h"

#include <fstream>
#include <iostream>
#include <iterator>
#include <stdexcept>

TBytes HeaderBytes(std::uint32_t header) {
  return {static_cast<std::uint8_t>(header >> 24), static_cast<std::uint8_t>(header >> 16),
          static_cast<std::uint8_t>(header >> 8), static_cast<std::uint8_t>(header)};
}

TBytes FrameStream(std::uint32_t header, std::size_t frameLength, std::size_t totalLength) {
  TBytes bytes(totalLength, 0);
  const TBytes head = HeaderBytes(header);
  // A header starts every frameLength bytes, and the inner bound cuts off a header that would run
  // past totalLength. For example, 1000 bytes of 417-byte frames get headers at 0, 417 and 834.
  for (std::size_t at = 0; at < totalLength; at += frameLength)
    for (std::size_t i = 0; i < head.size() && at + i < totalLength; ++i) bytes[at + i] = head[i];
  return bytes;
}

TBytes Junk(std::size_t length, std::uint8_t seed) {
  TBytes bytes(length);
  std::uint32_t state = seed;
  for (auto& byte : bytes) {
    state = state * 1664525u + 1013904223u;
    // Taking the top byte modulo 0xFF keeps every value at 254 or below, so no 0xFF, and hence no
    // frame sync, can appear.
    byte = static_cast<std::uint8_t>(state >> 24) % 0xFF;
  }
  return bytes;
}

TBytes ID3v2Header(std::uint32_t bodyLength, bool footer) {
  // The size is sync-safe: seven bits per byte with the top bit clear, so 200 is stored as 0, 0,
  // 1, 72. Flag 0x10 announces a footer.
  return {'I',
          'D',
          '3',
          4,
          0,
          static_cast<std::uint8_t>(footer ? 0x10 : 0),
          static_cast<std::uint8_t>(bodyLength >> 21 & 0x7F),
          static_cast<std::uint8_t>(bodyLength >> 14 & 0x7F),
          static_cast<std::uint8_t>(bodyLength >> 7 & 0x7F),
          static_cast<std::uint8_t>(bodyLength & 0x7F)};
}

TBytes operator+(TBytes a, const TBytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

void Put(TBytes& bytes, std::size_t offset, const TBytes& part) {
  // A patch past the end grows the buffer with zeros instead of writing out of range.
  if (bytes.size() < offset + part.size()) bytes.resize(offset + part.size());
  std::copy(part.begin(), part.end(), bytes.begin() + static_cast<std::ptrdiff_t>(offset));
}

void PutBigEndian32(TBytes& bytes, std::size_t offset, std::uint32_t value) {
  Put(bytes, offset, HeaderBytes(value));
}

void WriteFile(const std::string& path, const TBytes& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + path);
}

TBytes ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path);
  return TBytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool RunCommand(const std::vector<std::string>& argv) {
  const TRun run = RunProgram(argv);
  if (run.exitCode != 0) std::cerr << run.err;
  return run.exitCode == 0;
}

TCommandResult Capture(const std::vector<std::string>& argv, const std::string& workingDir,
                       int timeoutMs) {
  TRun run = RunProgram(argv, timeoutMs, {}, workingDir);
  while (!run.out.empty() && (run.out.back() == '\n' || run.out.back() == '\r')) run.out.pop_back();
  return {run.exitCode, run.out};
}
