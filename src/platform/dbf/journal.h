#pragma once

#include <cstdint>

#include "platform/dbf/file_io.h"

namespace noravik::dbf {

// What a file of a transaction is, so that recovery knows how to undo growth that others built on.
enum class FileKind : uint8_t { Table = 1, Memo = 2, Other = 3 };

// Receives the writes a table or memo file is about to make, before it makes them, so that a
// transaction can keep their before-images. Index files use the same hooks for their own pages.
class WriteJournal {
 public:
  virtual ~WriteJournal() = default;
  // The range [offset, offset + len) of `file` is about to be overwritten.
  virtual void beforeWrite(RawFile& file, FileKind kind, uint64_t offset, size_t len) = 0;
  // `file` is about to grow from oldLength to newLength (the caller holds the lock that serialises
  // growth of that file, and keeps it until the transaction ends).
  virtual void beforeExtend(RawFile& file, FileKind kind, uint64_t oldLength, uint64_t newLength) = 0;
  // Record `recno` of the table `file` was added by the transaction.
  virtual void appendedRecord(RawFile& file, uint32_t recno) = 0;
};

}  // namespace noravik::dbf
