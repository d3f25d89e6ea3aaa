#include "platform/index/page_file.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>

#include "platform/core/error.h"
#include "platform/dbf/file_io.h"

namespace noravik::index {

namespace {

constexpr uint64_t kChunkBytes = uint64_t{PageFile::kChunkPages} * kPageSize;
// Lock bytes lie far beyond any page.
constexpr off_t kWriterLockByte = off_t{1} << 40;

[[noreturn]] void systemError(const std::string& what, const std::filesystem::path& path) {
  throw core::Error(what + " " + path.string() + ": " + dbf::systemErrorText(errno), "Índice",
                    {path.string()});
}

}  // namespace

PageFile::PageFile(const std::filesystem::path& path, size_t maxMappedPages, bool readOnly)
    : path_(path), maxChunks_(std::max<size_t>(16, maxMappedPages / kChunkPages)), readOnly_(readOnly) {
  fd_ = readOnly ? ::open(path.c_str(), O_RDONLY | O_CLOEXEC)
                 : ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
  if (fd_ < 0) systemError("No se pudo abrir el índice", path);
}

PageFile::~PageFile() {
  if (writerLocked_) unlockWriter();
  for (auto& [n, c] : chunks_) ::munmap(c.base, kChunkBytes);
  if (header_) ::munmap(header_, kPageSize);
  if (fd_ >= 0) ::close(fd_);
}

uint32_t PageFile::pagesOnDisk() {
  struct stat st {};
  if (::fstat(fd_, &st) != 0) systemError("No se pudo leer el índice", path_);
  knownSize_ = static_cast<uint64_t>(st.st_size);
  return static_cast<uint32_t>(knownSize_ / kPageSize);
}

char* PageFile::header() {
  if (header_) return header_;
  if (pagesOnDisk() == 0) {
    if (readOnly_) throw Inconsistent{};
    growTo(1);
  }
  void* p = ::mmap(nullptr, kPageSize, protection(), MAP_SHARED, fd_, 0);
  if (p == MAP_FAILED) systemError("No se pudo leer el índice", path_);
  header_ = static_cast<char*>(p);
  return header_;
}

char* PageFile::page(uint32_t number) {
  const uint32_t chunk = number / kChunkPages;
  if (chunk == lastChunk_) return lastBase_ + uint64_t{number % kChunkPages} * kPageSize;
  char* base;
  auto it = chunks_.find(chunk);
  if (it != chunks_.end()) {
    lru_.splice(lru_.begin(), lru_, it->second.lru);
    base = it->second.base;
  } else {
    base = mapChunk(chunk);
  }
  lastChunk_ = chunk;
  lastBase_ = base;
  return base + uint64_t{number % kChunkPages} * kPageSize;
}

int PageFile::protection() const {
  return readOnly_ ? PROT_READ : PROT_READ | PROT_WRITE;
}

char* PageFile::mapChunk(uint32_t chunk) {
  const uint64_t end = (uint64_t{chunk} + 1) * kChunkBytes;
  if (end > knownSize_ && (pagesOnDisk(), end > knownSize_)) throw Inconsistent{};
  if (chunks_.size() >= maxChunks_) unmapOldest();
  void* p = ::mmap(nullptr, kChunkBytes, protection(), MAP_SHARED, fd_,
                   static_cast<off_t>(uint64_t{chunk} * kChunkBytes));
  if (p == MAP_FAILED) systemError("No se pudo leer el índice", path_);
  lru_.push_front(chunk);
  chunks_[chunk] = Chunk{static_cast<char*>(p), lru_.begin()};
  return static_cast<char*>(p);
}

void PageFile::unmapOldest() {
  const uint32_t chunk = lru_.back();
  lru_.pop_back();
  auto it = chunks_.find(chunk);
  ::munmap(it->second.base, kChunkBytes);
  chunks_.erase(it);
  if (lastChunk_ == chunk) {
    lastChunk_ = UINT32_MAX;
    lastBase_ = nullptr;
  }
}

void PageFile::growTo(uint32_t pages) {
  const uint64_t wanted = (uint64_t{pages} + kChunkPages - 1) / kChunkPages * kChunkBytes;
  if (wanted <= knownSize_) return;  // the file never shrinks while open
  if (readOnly_) throw Inconsistent{};
  pagesOnDisk();
  if (wanted <= knownSize_) return;
  // Grow in steps of an eighth of the file, so that growing a large index is rare.
  const uint64_t step = std::max<uint64_t>(wanted, knownSize_ + (knownSize_ / 8) / kChunkBytes * kChunkBytes);
  if (::ftruncate(fd_, static_cast<off_t>(step)) != 0) systemError("No se pudo ampliar el índice", path_);
  knownSize_ = step;
}

void PageFile::sync() {
  if (header_) ::msync(header_, kPageSize, MS_ASYNC);
  for (auto& [n, c] : chunks_) ::msync(c.base, kChunkBytes, MS_ASYNC);
}

bool PageFile::tryLockWriter() {
  if (writerLocked_) return true;
  struct flock fl {};
  fl.l_type = readOnly_ ? F_RDLCK : F_WRLCK;
  fl.l_whence = SEEK_SET;
  fl.l_start = kWriterLockByte;
  fl.l_len = 1;
  if (::fcntl(fd_, F_OFD_SETLK, &fl) == 0) {
    writerLocked_ = true;
    return true;
  }
  if (errno != EAGAIN && errno != EACCES && errno != EINTR)
    systemError("No se pudo bloquear el índice", path_);
  return false;
}

bool PageFile::lockWriter(std::chrono::milliseconds limit) {
  const auto until = std::chrono::steady_clock::now() + limit;
  for (int attempt = 0;; ++attempt) {
    if (tryLockWriter()) return true;
    if (std::chrono::steady_clock::now() >= until) return false;
    // Index updates are short: spin briefly, then back off.
    if (attempt < 50)
      std::this_thread::yield();
    else
      std::this_thread::sleep_for(std::chrono::microseconds(attempt < 200 ? 50 : 1000));
  }
}

void PageFile::unlockWriter() {
  if (!writerLocked_) return;
  struct flock fl {};
  fl.l_type = F_UNLCK;
  fl.l_whence = SEEK_SET;
  fl.l_start = kWriterLockByte;
  fl.l_len = 1;
  ::fcntl(fd_, F_OFD_SETLK, &fl);
  writerLocked_ = false;
}

}  // namespace noravik::index
