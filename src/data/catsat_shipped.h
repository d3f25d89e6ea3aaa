#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

// The SAT material the program carries, so that a new company issues its first CFDI with nothing
// from outside: the catalogs of CFDI 4.0, Carta Porte 3.1 and foreign trade 2.0 (with the
// "schema.ini" that declares them), and the stylesheets of the cadena original of CFDI 4.0 with every
// complement they include, and of the stamp (TimbreFiscalDigital 1.1). The catalog download replaces
// them with newer ones.
namespace noravik::data {

// The shipped file names, in name order.
std::vector<std::string> shippedCatalogFiles();  // "schema.ini" among them
std::vector<std::string> shippedStylesheetFiles();
// The bytes of a shipped file (empty when there is no such file).
std::string shippedCatalogBytes(const std::string& name);
std::string shippedStylesheetBytes(const std::string& name);
// The bytes of a shipped SAT schema by its path in the SAT's tree under "cfd/" ("4/cfdv40.xsd",
// "catalogos/catCFDI.xsd"); empty when the program has none of that path.
std::string shippedSchemaBytes(const std::string& path);

struct ShippedSatCopy {
  std::vector<std::filesystem::path> copied;
  std::vector<std::string> errors;  // one line each, for the user
};

// Copies every shipped catalog and stylesheet that its folder lacks (names compared ignoring letter
// case); a file already there, a downloaded one perhaps newer, is never replaced. Every shipped
// catalog in the folder (placed now, or still as shipped) gets its own section in the folder's
// "schema.ini", added or in place of the one a download left; the other sections stay as they are.
// Folders are made when missing; an empty folder path leaves that kind of file alone.
ShippedSatCopy installShippedSatFiles(const std::filesystem::path& catalogs,
                                      const std::filesystem::path& stylesheets);
// After a download: the shipped catalogs it did not replace get their own sections back in the
// "schema.ini" it brought (nothing is placed).
ShippedSatCopy keepShippedCatalogSections(const std::filesystem::path& catalogs);
// The same into the folders of the settings (catalogFolder(), xsltFolder()).
ShippedSatCopy installShippedSatFiles();
// The same into a new company's folders below its root: "SAT/Catalogos" and "SAT/XSLT", where its
// settings look for them.
ShippedSatCopy installCompanySatFiles(const std::filesystem::path& root);

// What a user sees of a catalog or stylesheet file in its folder: "No instalado", "Incluido con el
// programa" (still the shipped file) or "Descargado el dd/mm/aaaa" (another file, dated when it was
// put there).
std::string satFileState(const std::filesystem::path& folder, const std::string& name, bool stylesheet);

// The catalogs too large to ship (products and services, postal codes, colonias): what they hold,
// for messages, and the digits of their keys.
struct UnshippedCatalog {
  const char* what;  // "productos y servicios"
  size_t digits;
};
// Null for a catalog the program ships or one of no fixed form ("catClaveProdServicio.txt" or
// without ".txt", letter case ignored).
const UnshippedCatalog* unshippedCatalog(std::string_view file);

// Whether the catalog file is in the catalog folder ("catClaveProdServicio" or with ".txt").
bool satCatalogInstalled(const std::string& catalog);

// What a postal-code look-up tells the user when the catalogs it reads (postal codes, colonias) are
// not installed, or an empty text when they are.
std::string postalCatalogsMissingText();

// Whether a key has the form of its catalog's keys, for the unshipped catalogs (`digits` digits);
// any key for the other catalogs.
bool satKeyWellFormed(std::string_view file, std::string_view key);

}  // namespace noravik::data
