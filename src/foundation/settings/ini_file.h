#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/value.h"

namespace noravik::foundation {

// A private-profile INI file: "[section]" lines and "key=value" lines, Windows-1252 on disk and
// UTF-8 in the program. Section and key look-ups ignore letter case; sections and keys are listed in
// file order; entry texts are returned as written (only the blanks around them are dropped). Lines
// may end in CR LF, LF or CR; the file is written back with CR LF. Comments (";") and every line
// the object does not touch stay as they were.
//
// Every `set` re-reads the file, changes that one entry and replaces the whole file atomically, so
// a crash or another workstation writing at the same moment never leaves a half-written file.
class TIni {
 public:
  // Reads the file when it exists (the name is looked up ignoring letter case); a missing or
  // unreadable file is an empty INI until something is written to it.
  explicit TIni(std::filesystem::path file);
  // An INI read from bytes already in memory, as if they were the file's content.
  static TIni fromBytes(std::string_view bytes, std::filesystem::path file = {});

  const std::filesystem::path& file() const { return file_; }
  bool exists() const { return exists_; }

  // Section names in file order (the first spelling of each).
  std::vector<std::string> sections() const;
  // Keys of a section in file order; empty when the section does not exist.
  std::vector<std::string> entries(std::string_view section) const;
  // The entry's text, or nothing when the section or key is missing.
  std::optional<std::string> entry(std::string_view section, std::string_view key) const;

  // The entry converted to the type of `fallback`: a number default reads the entry as a number,
  // a date default as dd/mm/yyyy, a logical default as .T./.F.; any other default gives the text.
  // A missing entry gives `fallback` itself.
  core::Value get(std::string_view section, std::string_view key, const core::Value& fallback = "") const;

  // Writes the value's text form, trimmed (logicals as ".T." / ".F.", dates as dd/mm/yyyy) and
  // replaces the file. Throws core::EncodingError for a character Windows-1252 cannot hold and
  // core::Error for a name or value that would break the file's lines, or when the file cannot be
  // written; in every case the file on disk is left as it was.
  void set(std::string_view section, std::string_view key, const core::Value& value);
  // Several entries of one section in one replace of the file, as `set` writes one: a reader (or a
  // crash) sees all of them or none.
  void set(std::string_view section, const std::vector<std::pair<std::string, core::Value>>& values);
  // Entries of several sections in one replace of the file.
  using SectionValues = std::pair<std::string, std::vector<std::pair<std::string, core::Value>>>;
  void set(const std::vector<SectionValues>& sections);

  // Deletes one entry, or with an empty key the whole section with its entries, and replaces the
  // file as `set` does. Nothing is written when there is nothing to delete.
  void remove(std::string_view section, std::string_view key = {});

  // True when the file has a section of exactly this name (letter case counts).
  bool IsSection(std::string_view section) const;

  // Releases what the object holds; it reads as an empty INI afterwards.
  void end();

 private:
  struct Entry {
    std::string key;
    std::string value;
    size_t line;
  };
  struct Section {
    std::string name;
    size_t line;
    std::vector<Entry> entries;
  };

  TIni() = default;
  void load();
  void parse(const std::string& text);
  // Takes `lines` as the loaded contents.
  void take(const std::vector<std::string>& lines);
  // Writes `lines` as the whole file and takes them as the loaded contents (on failure the loaded
  // contents stay as they were).
  void rewrite(const std::vector<std::string>& lines);
  const Section* findSection(std::string_view name) const;
  Section* findSection(std::string_view name);

  std::filesystem::path file_;
  bool exists_ = false;
  std::vector<std::string> lines_;
  std::vector<Section> sections_;
};

// Letter case folded for the look-ups of INI sections and keys and settings names (ASCII and the
// Latin letters of Windows-1252).
std::string foldCase(std::string_view utf8);

}  // namespace noravik::foundation
