#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace noravik::foundation {

// A file read and written at a position of our own: little-endian numbers, raw byte strings, lines,
// counts and searches. Open modes are those of the original run time: the low bits choose read (0),
// write (1) or read-write (2); 16 denies others any access, 64 denies them nothing. Other processes
// see the sharing through advisory whole-file locks: an exclusive open fails while anybody holds the
// file, and any open fails while somebody holds it exclusively (a user counts as logged in while a
// workstation holds that user's file).
class zFile {
 public:
  static constexpr int kRead = 0;
  static constexpr int kReadWrite = 2;
  static constexpr int kExclusive = 16;
  static constexpr int kReadWriteExclusive = 18;
  static constexpr int kShared = 64;

  // Opens the file with `mode`, or creates it empty when it does not exist. nError() holds the
  // system's error code of a failed open (Open() is then false).
  explicit zFile(std::filesystem::path name, int mode = kRead);
  // Empties the file (or creates it) and opens it, honouring others' exclusive holds.
  static zFile Create(std::filesystem::path name, int mode = kRead);
  zFile(zFile&& other) noexcept;
  zFile& operator=(zFile&& other) noexcept;
  zFile(const zFile&) = delete;
  zFile& operator=(const zFile&) = delete;
  ~zFile();

  const std::filesystem::path& cName() const { return name_; }
  int hFile() const { return fd_ < 0 ? 0 : fd_; }
  int64_t nLen() const { return len_; }
  int nBufferLen() const { return kBufferLen; }
  int nMode() const { return mode_; }
  int nError() const { return error_; }

  bool Open() const { return fd_ >= 0; }
  void Close();
  void End() { Close(); }

  void Skip(int64_t n) { GoTo(pos_ + n); }
  void GoTo(int64_t n) { pos_ = n < 0 ? 0 : n; }
  void GoTop() { pos_ = 0; }
  // Goes to the end, taking the length from the disk (another process may have appended).
  void GoBottom();
  bool lEoF() const { return pos_ >= len_; }
  bool lBoF() const { return pos_ == 0; }
  int64_t nRecNo() const { return pos_; }

  // Readers give -1 (nothing for the texts) when fewer bytes than needed remain; a word 0xFFFF
  // therefore also reads as -1.
  int nGetByte();
  int nGetWord();       // signed 16-bit little-endian
  int64_t nGetDWord();  // signed 32-bit little-endian
  int64_t nGetQWord();  // 64-bit little-endian (low double word first)
  std::optional<std::string> nGetLong(int n = 8);
  std::string cGetStr(int n);  // up to n bytes, fewer at the end

  bool PutByte(int n);
  bool PutWord(int n);
  bool PutStr(std::string_view bytes);
  bool AppByte(int n);
  bool AppWord(int n);
  bool AppStr(std::string_view bytes);

  // The bytes up to the next CR; the byte after the CR (normally LF) is skipped. A file whose lines
  // end with bare LF reads as one line.
  std::string ReadLine();
  // Occurrences of `separator` in the whole file; the position is kept.
  int64_t Count(std::string_view separator = "\r\n");
  // Finds `text` forward from the position (direction 0) or the last one before it (1). With
  // letterCase 1 the file's letters are compared in upper case, 2 in lower case (the text itself is
  // taken as given). Found: positioned on its first byte. Not found: position kept, false.
  bool Seek(std::string_view text, int direction = 0, int letterCase = 0);
  // Insert n blanks at / remove n bytes from the position. The new content is written to a side
  // file and renamed over the old one, so a crash leaves the old file or the new one; afterwards
  // the file is open read-write exclusive.
  bool InsBytes(int64_t n);
  bool DelBytes(int64_t n);

  static constexpr int kBufferLen = 2048;

 private:
  zFile() = default;
  bool openWith(int flags);
  bool writeAt(int64_t at, std::string_view bytes);
  std::optional<std::string> readExact(int n);
  bool rewrite(int64_t cutAt, int64_t removeCount, std::string_view insert);

  std::filesystem::path name_;
  int fd_ = -1;
  int64_t len_ = 0;
  int64_t pos_ = 0;
  int mode_ = kRead;
  int error_ = 0;
};

// Creates (or empties) the file and writes the text into it; false when it cannot.
bool FWRITETEXT(const std::filesystem::path& file, std::string_view text);

}  // namespace noravik::foundation
