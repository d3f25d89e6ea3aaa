#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/error.h"

// The SAT catalog text files and the "schema.ini" that declares their format, in the dialect of the
// old text driver the files were written for.
namespace noravik::data {

// A catalog that cannot be read: missing file or column, malformed format or statement.
class CatalogError : public core::Error {
 public:
  using core::Error::Error;
};

enum class CatalogColumnType { Text, Integer, Real, Date };

struct CatalogColumnSpec {
  std::string name;
  CatalogColumnType type = CatalogColumnType::Text;
  bool declared = false;  // false: no type given, it is guessed from the rows
  int width = 0;          // fixed-length files
};

// One file's section of "schema.ini".
struct CatalogTextFormat {
  enum class Layout { Delimited, FixedLength };
  bool header = true;
  Layout layout = Layout::Delimited;
  char delimiter = ',';
  char quote = '"';  // 0: no text delimiter
  std::string characterSet = "ANSI";
  std::string dateFormat = "dd/mm/yyyy";
  int maxScanRows = 25;  // 0: every row
  std::vector<CatalogColumnSpec> columns;
};

// Sections keyed by the file name in ASCII lower case. Unknown keys are ignored; a malformed value of
// a known key throws CatalogError naming the file and key.
std::map<std::string, CatalogTextFormat> parseSchemaIni(std::string_view bytes);

// Format of `fileName` in the parsed schema, or the driver's default (CSV with a header, ANSI).
CatalogTextFormat formatFor(const std::map<std::string, CatalogTextFormat>& schema,
                            const std::string& fileName);

// File bytes in the declared character set to UTF-8 (ANSI: Windows-1252; OEM: code page 850; 65001:
// UTF-8; a number: that code page). Throws CatalogError for an unknown set or undecodable bytes.
std::string decodeCatalogText(std::string_view bytes, const std::string& characterSet);

// A decoded catalog: its column names and types, and the rows as UTF-8 texts (short rows padded).
struct CatalogTable {
  std::vector<CatalogColumnSpec> columns;
  std::vector<std::vector<std::string>> rows;
};

// Splits and types a catalog file. Undeclared columns take the type the driver guessed from the first
// MaxScanRows rows: Integer when every non-blank value is a whole number, Real for decimals, Date for
// dates in the DateTimeFormat, Text otherwise.
CatalogTable readCatalogText(std::string_view bytes, const CatalogTextFormat& format);

// A date text in the format ("dd/mm/yyyy", "yyyy-mm-dd", "mm/dd/yyyy" ...) as ISO "yyyy-mm-dd"; empty
// when blank or not a date.
std::string catalogDateToIso(std::string_view text, const std::string& dateFormat);

}  // namespace noravik::data
