#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/core/error.h"
#include "platform/core/value.h"

namespace noravik::data {

// The company's key widths that replace the width letters of the structure file.
struct KeyWidths {
  int folio = 6;    // "Z": nFolioDigs
  int serie = 10;   // "X": nSerieDigs
  int cliente = 5;  // "K": nClienteDigs
};

// The widths the settings object holds: members nFolioDigs, nSerieDigs and nClienteDigs (start-up
// takes nClienteDigs from DEFAULT_DigitosCliente when that setting exists). A member that is missing or
// not a positive number keeps its default.
KeyWidths keyWidthsOf(const core::Object& settings);

// Which letter, if any, gave a field its width.
enum class WidthCode { None, Folio, Serie, Cliente };

struct FieldDef {
  std::string name;  // as written in the file (upper case by convention)
  char type = 'C';   // C N D L M
  int length = 0;    // resolved width
  int decimals = 0;
  WidthCode widthCode = WidthCode::None;

  // Folio and customer keys are zero-filled when their width grows; series are not (they are letters).
  bool zeroFilled() const { return widthCode == WidthCode::Folio || widthCode == WidthCode::Cliente; }
  // Same name (without regard to case), type, width and decimals.
  bool sameShape(const FieldDef& other) const;
};

struct TableDef {
  std::string name;
  std::vector<FieldDef> fields;
  // Initial rows, one UTF-8 text per field in field order (missing trailing values are empty).
  std::vector<std::vector<std::string>> initialRows;
  int line = 0;  // line of the file where the table's name stands

  // The field of that name, compared without regard to case, or nullptr.
  const FieldDef* field(std::string_view name) const;
  int fieldIndex(std::string_view name) const;  // -1 when missing
};

// Extra fields the system adds to a table at run time; appended to the file's field list.
struct ExtraFields {
  std::string table;
  std::vector<FieldDef> fields;
};

struct FieldRenames {
  std::string table;
  std::vector<std::pair<std::string, std::string>> renames;  // {old, new}
};

struct StructureFile {
  std::vector<TableDef> tables;
  // Legacy conversion only: file renames {old, new} and field renames per table.
  std::vector<std::pair<std::string, std::string>> fileRenames;
  std::vector<FieldRenames> fieldRenames;

  // The table of that name, compared without regard to case, or nullptr.
  const TableDef* table(std::string_view name) const;
  // Appends each extra field to its table (tables missing from the file are ignored). A field whose
  // name the table already has is an error.
  void addExtraFields(const std::vector<ExtraFields>& extras);
};

// A structure file that cannot be read or is malformed; the message names the file and the line.
class StructureError : public core::Error {
 public:
  using core::Error::Error;
};

// The name of the structure file in the drivers folder.
inline constexpr const char* kStructureFileName = "Instalar.Tolv";

// Parses the text of a structure file (Windows-1252, lines ending in CR LF; a first line of 78
// characters is a header). `source` names the file in messages. Throws StructureError.
StructureFile parseStructure(std::string_view bytes, const KeyWidths& widths,
                             std::string_view source = kStructureFileName);

// Reads and parses a structure file. Throws StructureError when it is missing or malformed.
StructureFile readStructureFile(const std::filesystem::path& path, const KeyWidths& widths);

// An initial-row text as the value the field stores: numbers from the text (empty = 0), dates as
// dd/mm/yyyy (empty = the empty date), logicals true when the text starts with "T" (any case),
// texts as given. Throws StructureError when the text does not suit the field.
core::Value initialValue(const FieldDef& field, std::string_view text);

}  // namespace noravik::data
