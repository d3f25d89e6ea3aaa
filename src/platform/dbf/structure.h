#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace noravik::dbf {

// Field types of the dBase/FoxPro family that the engine reads and writes.
// C text, N and F numbers in text form, D date "yyyymmdd", L logical, M memo (block number in the
// memo file, 10 digits or a 4-byte integer), I 32-bit integer, Y currency (64-bit, four decimals),
// T timestamp (day number and milliseconds).
enum class FieldType : char {
  Character = 'C',
  Numeric = 'N',
  Float = 'F',
  Date = 'D',
  Logical = 'L',
  Memo = 'M',
  Integer = 'I',
  Currency = 'Y',
  Timestamp = 'T',
};

// A field as the caller declares it when creating a table.
struct FieldSpec {
  std::string name;  // 1-10 characters: letters, digits, "_"; stored upper-cased
  char type = 'C';
  int length = 0;
  int decimals = 0;
};

// A field of an open table: its declaration plus where it lies in the record.
struct Field {
  std::string name;  // upper case as stored
  FieldType type = FieldType::Character;
  int length = 0;
  int decimals = 0;
  int offset = 0;  // from the start of the record (byte 0 is the deleted flag)
};

// The fixed part of a table file: what comes before the first record.
struct Header {
  uint8_t version = 0x03;
  uint32_t recordCount = 0;
  uint16_t headerLength = 0;
  uint16_t recordLength = 0;
  uint8_t codePage = 0x03;
  std::vector<Field> fields;

  bool hasMemo() const;
  uint64_t recordOffset(uint32_t recno) const { return headerLength + uint64_t{recordLength} * (recno - 1); }
  // Byte length of a file holding recordCount records and its end-of-file mark.
  uint64_t dataEnd() const { return headerLength + uint64_t{recordLength} * recordCount; }
};

inline constexpr size_t kHeaderFixedSize = 32;
inline constexpr size_t kFieldDescriptorSize = 32;
// The back link Visual FoxPro keeps after the descriptors' terminator.
inline constexpr size_t kBackLinkSize = 263;
inline constexpr char kEofMark = 0x1A;
// The widest N or F field of the format (digits, sign and point).
inline constexpr int kMaxNumericWidth = 20;

// Checks a field declaration; throws DbfError naming the field when it is not valid.
void validateFieldSpec(const FieldSpec& spec);

// Builds the header of a new table; throws DbfError on a bad declaration or a repeated name.
Header buildHeader(const std::vector<FieldSpec>& specs);
// The bytes of a header (fixed part, descriptors, terminator).
std::string encodeHeader(const Header& header, int year, int month, int day);

// Parses the bytes before the first record. `fileSize` is the table file's length, to check the
// record count against it. Throws DbfError with a clear message on every inconsistency.
Header parseHeader(std::string_view bytes, uint64_t fileSize, std::string_view fileName);

// How many header bytes must be read to parse a header: reads bytes 8-9 of the fixed part.
uint16_t headerLengthOf(std::string_view fixedPart);

}  // namespace noravik::dbf
