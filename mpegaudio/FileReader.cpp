/*
 * Reads a regular file through one buffer that holds a window of it starting at bufferStart_. Seek
 * only moves position_. Peek refills the window with pread whenever position_ falls outside it,
 * and Read and ReadWordAt copy from what Peek shows.
 */
#include "FileReader.h"

#include <fcntl.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <cstring>

namespace {
constexpr std::int64_t LargestBuffer = 256 * 1024;
}

TFileReader::~TFileReader() {
  if (fd_ >= 0) ::close(fd_);
}

int TFileReader::Open(const std::string& path) {
  int fd;
  do {
    fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return errno;
  struct stat status {};
  if (::fstat(fd, &status) != 0) {
    const int error = errno;
    ::close(fd);
    return error;
  }
  if (!S_ISREG(status.st_mode)) {
    ::close(fd);
    // Only regular files are kept: a directory gives EISDIR, any other kind gives ENODEV, and the
    // descriptor is closed in both cases.
    return S_ISDIR(status.st_mode) ? EISDIR : ENODEV;
  }
  fd_ = fd;
  status_ = status;
  position_ = 0;
  // The buffer is as long as the file, up to 256 KiB and at least one byte, so a 100-byte file
  // gets a 100-byte buffer.
  bufferCapacity_ =
      static_cast<std::size_t>(std::clamp<std::int64_t>(status.st_size, 1, LargestBuffer));
  buffer_ = std::make_unique_for_overwrite<std::uint8_t[]>(bufferCapacity_);
  bufferLength_ = 0;
  bufferStart_ = 0;
  return 0;
}

void TFileReader::Seek(std::int64_t position) { position_ = std::max<std::int64_t>(position, 0); }

bool TFileReader::Fill() {
  std::size_t filled = 0;
  while (filled < bufferCapacity_) {
    const ssize_t got = ::pread(fd_, buffer_.get() + filled, bufferCapacity_ - filled,
                                static_cast<off_t>(position_ + static_cast<std::int64_t>(filled)));
    if (got < 0 && errno == EINTR) continue;
    // End of file or an error stops the loop, and the window then holds whatever was read so far.
    if (got <= 0) break;
    filled += static_cast<std::size_t>(got);
  }
  bufferLength_ = filled;
  bufferStart_ = position_;
  return filled > 0;
}

std::span<const std::uint8_t> TFileReader::Peek() {
  const std::int64_t end = bufferStart_ + static_cast<std::int64_t>(bufferLength_);
  if (position_ < bufferStart_ || position_ >= end) {
    if (fd_ < 0 || !Fill()) return {};
  }
  const auto offset = static_cast<std::size_t>(position_ - bufferStart_);
  return {buffer_.get() + offset, bufferLength_ - offset};
}

bool TFileReader::Read(void* target, std::size_t count) {
  auto* out = static_cast<std::uint8_t*>(target);
  while (count > 0) {
    const auto available = Peek();
    // At end of file Read fails, though any bytes already copied stay in target.
    if (available.empty()) return false;
    const std::size_t take = std::min(count, available.size());
    std::memcpy(out, available.data(), take);
    out += take;
    count -= take;
    Skip(take);
  }
  return true;
}

std::optional<std::uint32_t> ReadWordAt(TFileReader& file, std::int64_t at) {
  std::uint8_t bytes[4];
  file.Seek(at);
  if (!file.Read(bytes, sizeof bytes)) return std::nullopt;
  // The bytes are joined most significant first, so the first byte read becomes the top eight bits
  // of the word.
  return std::uint32_t{bytes[0]} << 24 | std::uint32_t{bytes[1]} << 16 |
         std::uint32_t{bytes[2]} << 8 | bytes[3];
}
