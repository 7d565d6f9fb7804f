// A read-only file with a read buffer, so that a byte-by-byte search costs a
// system call per buffer rather than per byte.
#pragma once

#include <sys/stat.h>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>

class TFileReader {
public:
  TFileReader() = default;
  ~TFileReader();
  TFileReader(const TFileReader&) = delete;
  TFileReader& operator=(const TFileReader&) = delete;

  // 0 when open, else the errno of the failure. Only regular files open:
  // a FIFO or a device could block or never end.
  int Open(const std::string& path);
  const struct stat& Status() const { return status_; }
  std::int64_t Size() const { return status_.st_size; }

  std::int64_t Position() const { return position_; }
  void Seek(std::int64_t position);
  // False when the file ends (or fails) before all count bytes are read.
  bool Read(void* target, std::size_t count);
  // The buffered bytes from the position on, refilled when none are left;
  // empty at the end of the file.
  std::span<const std::uint8_t> Peek();
  void Skip(std::size_t count) { position_ += static_cast<std::int64_t>(count); }

private:
  bool Fill();

  int fd_ = -1;
  struct stat status_ {};
  std::int64_t position_ = 0;
  std::unique_ptr<std::uint8_t[]> buffer_;
  std::size_t bufferCapacity_ = 0;
  std::size_t bufferLength_ = 0;
  std::int64_t bufferStart_ = 0;  // file offset of buffer_[0]
};

// The big-endian 32-bit word at `at`; empty where the file ends before it.
std::optional<std::uint32_t> ReadWordAt(TFileReader& file, std::int64_t at);
