#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "foundation/ftp/transfer.h"

// Fetches the SAT catalog list, the catalogs and the SAT stylesheets from the distribution server and
// puts each file in place only once it has arrived whole and passed its check: a catalog must import
// with its schema's columns, a stylesheet must be one of the SAT's (its SHA-256 in the manifest the
// program ships) and compile. A file that fails leaves the one on disk as it was.
namespace noravik::data {

struct CatalogListRow {
  bool selected = false;
  std::string description;
  std::string file;
  std::string state;  // the local file's, as satFileState tells it
};

struct CatalogFolders {
  std::filesystem::path drivers;   // "catalogos.txt" and its "schema.ini"
  std::filesystem::path catalogs;  // the catalogs and their "schema.ini"
  std::filesystem::path xslt;      // the SAT stylesheets
};

// Name -> lower-case hexadecimal SHA-256 of the stylesheets the program accepts.
using StylesheetManifest = std::map<std::string, std::string>;
StylesheetManifest shippedStylesheetManifest();
StylesheetManifest parseStylesheetManifest(const std::string& text);

// True when a name from "catalogos.txt" may name a local file: a plain name (no separators, no "..",
// not absolute) ending in ".txt" (catalogs) or ".xslt" (stylesheets), letter case ignored.
bool acceptableCatalogFileName(const std::string& name, bool stylesheet);

class CatalogDownloadService {
 public:
  // Remote folders on the server.
  static constexpr const char* kListFolder = "Novelta/catSAT/";
  static constexpr const char* kCatalogFolder = "Novelta/catSAT/Catalogos/";
  static constexpr const char* kStylesheetFolder = "Novelta/catSAT/XSLT/";

  CatalogDownloadService(const foundation::DistributionServer& server, CatalogFolders folders,
                         StylesheetManifest manifest = shippedStylesheetManifest());
  ~CatalogDownloadService();

  // Called before each step with its number and the text to show; answering false stops the run.
  using Progress = std::function<bool(int step, const std::string& text)>;

  // Downloads "catalogos.txt" and its "schema.ini" into the drivers folder. False when either failed
  // (the old files stay).
  bool downloadList();
  // The catalog ("C") and stylesheet ("E") rows of the list on disk, none selected, each with the
  // state of its local file; names that may not name a file are left out and noted in the debug
  // output. Without a list on disk (none downloaded yet), the program's own list: every catalog it
  // ships or reads and every stylesheet it ships.
  void readList(std::vector<CatalogListRow>& catalogs, std::vector<CatalogListRow>& stylesheets) const;

  // Downloads the catalogs' "schema.ini" and then each selected row, clearing its mark once it is in
  // place. Returns the number of files put in place; a failed row is noted and the run goes on.
  int downloadCatalogs(std::vector<CatalogListRow>& rows, const Progress& progress = {});
  int downloadStylesheets(std::vector<CatalogListRow>& rows, const Progress& progress = {});

  // Stops a running transfer (from any thread).
  void cancel();
  // The connection, for its events (progress of the bytes of each file).
  foundation::zFTPCommands& connection() { return ftp_.otolvFTP(); }
  // The failures of the last run, one line each.
  const std::vector<std::string>& failures() const { return failures_; }

 private:
  void readRows(std::vector<CatalogListRow>& catalogs, std::vector<CatalogListRow>& stylesheets) const;
  bool connect();
  bool fetch(const std::string& remote, const std::filesystem::path& temp);
  bool place(const std::filesystem::path& temp, const std::filesystem::path& target);
  void fail(const std::string& what);

  foundation::ftpTolvane ftp_;
  CatalogFolders folders_;
  StylesheetManifest manifest_;
  std::vector<std::string> failures_;
  std::atomic<bool> cancelled_{false};
};

}  // namespace noravik::data
