/*
 * Wraps one POSIX descriptor with a position and a length kept in the object, so every read and
 * write goes through pread or pwrite at pos_ rather than the descriptor's own offset. openWith is
 * the only place a descriptor is obtained: it opens the file, takes a non-blocking flock chosen
 * from the mode's share bits and takes len_ from fstat. Readers go through readExact and writers
 * through writeAt, which advance pos_ and grow len_. Inserting or deleting bytes reads the whole
 * file, edits it in memory, replaces the file on disk and reopens it.
 */
#include "foundation/files/zfile.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>
#include <vector>

#include "foundation/files/atomic.h"
#include "platform/core/durable_file.h"
#include "platform/core/error.h"

namespace noravik::foundation {
namespace {

// Only the two low bits choose access; a value of 3 falls back to read-only, like 0.
int accessFlags(int mode) {
  switch (mode & 3) {
    case 1:
      return O_WRONLY;
    case 2:
      return O_RDWR;
    default:
      return O_RDONLY;
  }
}

// Any "deny" share mode holds the file alone; "deny none" and the compatibility mode share it.
int lockFor(int mode) {
  int share = mode & 0x70;
  return (share == 0x10 || share == 0x20 || share == 0x30) ? LOCK_EX : LOCK_SH;
}

// letterCase 1 folds lower case to upper, 2 folds upper to lower, and any other value leaves the
// byte; 0xD7 and 0xF7 lie inside those ranges but are left alone.
unsigned char foldByte(unsigned char c, int letterCase) {
  // Windows-1252 letters: ASCII, and the Latin-1 block where upper and lower case are 0x20 apart.
  bool lowerLatin = (c >= 0xE0 && c <= 0xFE && c != 0xF7);
  bool upperLatin = (c >= 0xC0 && c <= 0xDE && c != 0xD7);
  if (letterCase == 1 && ((c >= 'a' && c <= 'z') || lowerLatin)) return c - 0x20;
  if (letterCase == 2 && ((c >= 'A' && c <= 'Z') || upperLatin)) return c + 0x20;
  return c;
}

}  // namespace

// A failed open for any reason other than a missing file keeps error_ and leaves the object
// closed. For a missing file, O_EXCL creates it only if nobody created it in between, and it is
// then opened read-write whatever the mode asks.
zFile::zFile(std::filesystem::path name, int mode) : name_(std::move(name)), mode_(mode) {
  if (openWith(accessFlags(mode))) return;
  if (error_ == ENOENT) openWith(O_RDWR | O_CREAT | O_EXCL);
}

zFile zFile::Create(std::filesystem::path name, int mode) {
  zFile f;
  f.name_ = std::move(name);
  f.mode_ = mode;
  // Truncating only after the lock is held keeps an exclusive holder's file intact.
  if (f.openWith(O_RDWR | O_CREAT)) {
    // A failed ftruncate closes the file and keeps its errno; len_ is reset either way, so that
    // failure returns a closed object of length 0.
    if (::ftruncate(f.fd_, 0) != 0) {
      f.error_ = errno;
      f.Close();
    }
    f.len_ = 0;
  }
  return f;
}

// The source's descriptor becomes -1, so its destructor does not close the file that is now owned
// here.
zFile::zFile(zFile&& o) noexcept
    : name_(std::move(o.name_)),
      fd_(std::exchange(o.fd_, -1)),
      len_(o.len_),
      pos_(o.pos_),
      mode_(o.mode_),
      error_(o.error_) {}

zFile& zFile::operator=(zFile&& o) noexcept {
  if (this != &o) {
    // Releases this object's own descriptor, and with it its flock, before taking over the
    // other's.
    Close();
    name_ = std::move(o.name_);
    fd_ = std::exchange(o.fd_, -1);
    len_ = o.len_;
    pos_ = o.pos_;
    mode_ = o.mode_;
    error_ = o.error_;
  }
  return *this;
}

zFile::~zFile() {
  Close();
}

// Closing first means a reopen drops the old lock. LOCK_NB makes a conflicting lock fail at once,
// with the reason in error_, instead of waiting. On success the position returns to 0.
bool zFile::openWith(int flags) {
  Close();
  int fd = ::open(name_.c_str(), flags | O_CLOEXEC, 0666);
  if (fd < 0) {
    error_ = errno;
    return false;
  }
  if (::flock(fd, lockFor(mode_) | LOCK_NB) != 0) {
    error_ = errno;
    ::close(fd);
    return false;
  }
  struct stat st {};
  ::fstat(fd, &st);
  fd_ = fd;
  // len_ is the length at open time; only GoBottom and the writers refresh it later.
  len_ = st.st_size;
  pos_ = 0;
  error_ = 0;
  return true;
}

void zFile::Close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

// Even with no descriptor, or when fstat fails, pos_ still moves to the last known len_.
void zFile::GoBottom() {
  struct stat st {};
  if (fd_ >= 0 && ::fstat(fd_, &st) == 0) len_ = st.st_size;
  pos_ = len_;
}

// Either all n bytes or nothing: a request past len_ or a short read gives nullopt and leaves pos_
// where it was. Example: len_ 10, pos_ 9, n 2 gives nullopt.
std::optional<std::string> zFile::readExact(int n) {
  if (fd_ < 0 || n < 0 || pos_ + n > len_) return std::nullopt;
  std::string s(static_cast<size_t>(n), '\0');
  ssize_t got = ::pread(fd_, s.data(), s.size(), pos_);
  if (got != n) return std::nullopt;
  pos_ += n;
  return s;
}

int zFile::nGetByte() {
  auto s = readExact(1);
  return s ? static_cast<unsigned char>((*s)[0]) : -1;
}

int zFile::nGetWord() {
  auto s = readExact(2);
  if (!s) return -1;
  auto b = reinterpret_cast<const unsigned char*>(s->data());
  // Example: bytes 34 12 give 0x1234, which is 4660; bytes 00 80 give -32768 through the int16_t
  // cast.
  return static_cast<int16_t>(b[0] | (b[1] << 8));
}

int64_t zFile::nGetDWord() {
  auto s = readExact(4);
  if (!s) return -1;
  auto b = reinterpret_cast<const unsigned char*>(s->data());
  // The int32_t cast makes every value from 0x80000000 up negative, so a stored 0xFFFFFFFF also
  // reads as -1.
  return static_cast<int32_t>(uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 |
                              uint32_t(b[3]) << 24);
}

int64_t zFile::nGetQWord() {
  auto s = readExact(8);
  if (!s) return -1;
  uint64_t v = 0;
  // Walking from the last byte to the first shifts byte 0 into the lowest place, giving the
  // little-endian value.
  for (int i = 7; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>((*s)[i]);
  return static_cast<int64_t>(v);
}

std::optional<std::string> zFile::nGetLong(int n) {
  return readExact(n);
}

std::string zFile::cGetStr(int n) {
  if (fd_ < 0 || n <= 0 || pos_ >= len_) return {};
  // take never exceeds len_ - pos_, so readExact's range check passes. Example: len_ 10, pos_ 7, n
  // 5 reads 3 bytes.
  int64_t take = std::min<int64_t>(n, len_ - pos_);
  return *readExact(static_cast<int>(take));
}

// pwrite may write less than asked, so the loop carries on with the rest and retries after a
// signal (EINTR). A zero or negative count stops it with errno in error_; bytes already written
// stay on disk and pos_ does not move. After success pos_ sits just past the bytes, and len_ grows
// when the write went beyond the old end.
bool zFile::writeAt(int64_t at, std::string_view bytes) {
  if (fd_ < 0) return false;
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::pwrite(fd_, bytes.data() + done, bytes.size() - done, at + static_cast<int64_t>(done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      error_ = errno;
      return false;
    }
    done += static_cast<size_t>(n);
  }
  pos_ = at + static_cast<int64_t>(bytes.size());
  len_ = std::max(len_, pos_);
  return true;
}

namespace {
// Low byte first, the order nGetWord reads; bits above 16 are dropped.
std::string wordBytes(int n) {
  return {static_cast<char>(n & 0xFF), static_cast<char>((n >> 8) & 0xFF)};
}
}  // namespace

bool zFile::PutByte(int n) {
  return writeAt(pos_, std::string(1, static_cast<char>(n & 0xFF)));
}
bool zFile::PutWord(int n) {
  return writeAt(pos_, wordBytes(n));
}
bool zFile::PutStr(std::string_view bytes) {
  return writeAt(pos_, bytes);
}
bool zFile::AppByte(int n) {
  return AppStr(std::string(1, static_cast<char>(n & 0xFF)));
}
bool zFile::AppWord(int n) {
  return AppStr(wordBytes(n));
}
bool zFile::AppStr(std::string_view bytes) {
  // Re-reading the length from disk first means bytes another holder appended are not overwritten.
  GoBottom();
  return writeAt(len_, bytes);
}

// Reads blocks of up to kBufferLen from pos_. On a CR the position jumps two bytes past the line's
// start of that CR, clamped to len_, without checking that the second byte is LF. With no CR the
// line runs to the end and pos_ ends at len_.
std::string zFile::ReadLine() {
  std::string line;
  if (fd_ < 0) return line;
  char buffer[kBufferLen];
  while (pos_ < len_) {
    ssize_t got = ::pread(fd_, buffer, static_cast<size_t>(std::min<int64_t>(kBufferLen, len_ - pos_)), pos_);
    if (got <= 0) break;
    for (ssize_t i = 0; i < got; ++i) {
      if (buffer[i] == '\r') {
        pos_ = std::min<int64_t>(pos_ + i + 2, len_);
        return line;
      }
      line += buffer[i];
    }
    pos_ += got;
  }
  return line;
}

// Searches a sliding window: after each block only the last separator length minus one bytes are
// kept, so a separator split across two blocks is still found, and found only once. nextAllowed
// skips matches that overlap one already counted, so "aaa" holds "aa" once. Reads from offset 0
// with pread and never touches pos_.
int64_t zFile::Count(std::string_view separator) {
  if (fd_ < 0 || separator.empty()) return 0;
  int64_t count = 0;
  int64_t nextAllowed = 0;  // occurrences do not overlap
  std::string window;       // the last separator length - 1 bytes of the previous block, then the block
  int64_t windowStart = 0;
  char buffer[kBufferLen];
  for (int64_t at = 0; at < len_;) {
    ssize_t got = ::pread(fd_, buffer, static_cast<size_t>(std::min<int64_t>(kBufferLen, len_ - at)), at);
    if (got <= 0) break;
    window.append(buffer, static_cast<size_t>(got));
    for (size_t p = window.find(separator); p != std::string::npos; p = window.find(separator, p + 1)) {
      int64_t absolute = windowStart + static_cast<int64_t>(p);
      if (absolute < nextAllowed) continue;
      ++count;
      nextAllowed = absolute + static_cast<int64_t>(separator.size());
    }
    at += got;
    size_t keep = std::min(window.size(), separator.size() - 1);
    windowStart += static_cast<int64_t>(window.size() - keep);
    window.erase(0, window.size() - keep);
  }
  return count;
}

bool zFile::Seek(std::string_view text, int direction, int letterCase) {
  if (fd_ < 0 || text.empty()) return false;
  // A backward search scans forward from the start of the file and keeps the last match that
  // begins before pos_.
  const int64_t from = direction == 1 ? 0 : pos_;
  std::optional<int64_t> found;
  std::string window;
  int64_t windowStart = from;
  char buffer[kBufferLen];
  for (int64_t at = from; at < len_;) {
    ssize_t got = ::pread(fd_, buffer, static_cast<size_t>(std::min<int64_t>(kBufferLen, len_ - at)), at);
    if (got <= 0) break;
    for (ssize_t i = 0; i < got; ++i)
      window += static_cast<char>(letterCase ? foldByte(static_cast<unsigned char>(buffer[i]), letterCase)
                                             : buffer[i]);
    for (size_t p = window.find(text); p != std::string::npos; p = window.find(text, p + 1)) {
      int64_t absolute = windowStart + static_cast<int64_t>(p);
      if (direction == 1) {
        if (absolute < pos_) found = absolute;
      } else if (!found) {
        found = absolute;
      }
    }
    if (direction != 1 && found) break;
    // Once the kept window starts at or past pos_, no later match can begin before it, so the
    // backward scan stops.
    if (direction == 1 && windowStart >= pos_) break;
    at += got;
    size_t keep = std::min(window.size(), text.size() - 1);
    windowStart += static_cast<int64_t>(window.size() - keep);
    window.erase(0, window.size() - keep);
  }
  if (!found) return false;
  pos_ = *found;
  return true;
}

// Holds the whole file in memory, splices it and writes it back with replaceFileDurably. The
// descriptor then reopens the new file; the result is whether that reopen worked, and pos_ is set
// to cutAt either way.
bool zFile::rewrite(int64_t cutAt, int64_t removeCount, std::string_view insert) {
  if (fd_ < 0) return false;
  GoBottom();
  std::string content(static_cast<size_t>(len_), '\0');
  // A short read gives up before anything on disk changes.
  if (len_ > 0 && ::pread(fd_, content.data(), content.size(), 0) != len_) return false;
  content.replace(static_cast<size_t>(cutAt), static_cast<size_t>(removeCount), insert);
  try {
    core::replaceFileDurably(name_, content);
  } catch (const core::Error&) {
    return false;
  }
  // openWith picks the lock from mode_, so setting it first makes the reopened file hold LOCK_EX.
  mode_ = kReadWriteExclusive;
  openWith(O_RDWR);
  pos_ = cutAt;
  return Open();
}

bool zFile::InsBytes(int64_t n) {
  if (n <= 0 || fd_ < 0) return false;
  // pos_ is saved because GoBottom moves it. At or past the end the blanks are appended and pos_
  // lands after them; otherwise the file is rewritten with n spaces at the saved position.
  int64_t at = pos_;
  GoBottom();
  if (at >= len_) return AppStr(std::string(static_cast<size_t>(n), ' '));
  return rewrite(at, 0, std::string(static_cast<size_t>(n), ' '));
}

// n is capped at the bytes left: pos_ 8, len_ 10, n 5 removes 2. At or past the end nothing
// changes and the old position is put back.
bool zFile::DelBytes(int64_t n) {
  if (n <= 0 || fd_ < 0) return false;
  int64_t at = pos_;
  GoBottom();
  if (at >= len_) {
    pos_ = at;
    return false;
  }
  return rewrite(at, std::min(n, len_ - at), {});
}

// Any core::Error thrown by replaceFileDurably becomes false.
bool FWRITETEXT(const std::filesystem::path& file, std::string_view text) {
  try {
    core::replaceFileDurably(file, text);
    return true;
  } catch (const core::Error&) {
    return false;
  }
}

}  // namespace noravik::foundation
