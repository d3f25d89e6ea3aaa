#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "foundation/ftp/signed_list.h"
#include "foundation/ftp/transfer.h"

// Fetches the SAT catalog list, the catalogs and the SAT stylesheets from the distribution server and
// puts each file in place only once it has arrived whole and passed its checks. Its origin: every
// file must have the size and SHA-256 that the maker's signed list ("catalogos.upz", signed in
// "catalogos.upz.sig", see foundation/ftp/signed_list.h) gives for it, except that a stylesheet may
// instead be one of the SAT's that the program ships the digest of. Its form: a catalog must import
// with its schema's columns, a stylesheet must compile. A file that fails leaves the one on disk as it
// was, and its failure says why.
namespace noravik::data {

struct CatalogListRow {
  bool selected = false;
  std::string description;
  std::string file;
  std::string state{};  // the local file's, as satFileState tells it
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

// The start of the failure a run notes when the server cannot be reached; the server's own words
// (which carry how long the attempt took) follow it.
inline constexpr const char* kSinServidor = "No se pudo conectar con el servidor de distribución";

// Adds to `said` the `failures` it does not hold yet; a server that cannot be reached counts once,
// whatever each attempt's words.
void addFailuresOnce(std::vector<std::string>& said, const std::vector<std::string>& failures);

class CatalogDownloadService {
 public:
  // Remote folders on the server.
  static constexpr const char* kListFolder = "Novelta/catSAT/";
  static constexpr const char* kCatalogFolder = "Novelta/catSAT/Catalogos/";
  static constexpr const char* kStylesheetFolder = "Novelta/catSAT/XSLT/";
  // The maker's signed list of every file above (remote paths from the server's root), and its
  // signature (that name + ".sig").
  static constexpr const char* kSignedList = "Novelta/catSAT/catalogos.upz";

  CatalogDownloadService(const foundation::DistributionServer& server, CatalogFolders folders,
                         StylesheetManifest manifest = shippedStylesheetManifest(),
                         std::string makerKeyPem = foundation::makerPublicKey());
  ~CatalogDownloadService();

  // Called before each step with its number and the text to show; answering false stops the run.
  using Progress = std::function<bool(int step, const std::string& text)>;

  // Downloads "catalogos.txt" and its "schema.ini" into the drivers folder. False when either failed
  // (the old files stay). Nothing is put in place without the maker's signed list.
  bool downloadList();
  // The catalog ("C") and stylesheet ("E") rows of the list on disk, none selected, each with the
  // state of its local file; names that may not name a file are left out and noted in the debug
  // output. Without a list on disk (none downloaded yet), the program's own list: every catalog it
  // ships or reads and every stylesheet it ships.
  void readList(std::vector<CatalogListRow>& catalogs, std::vector<CatalogListRow>& stylesheets) const;

  // Downloads the catalogs' "schema.ini" and then each selected row, clearing its mark once it is in
  // place. Returns the number of files put in place; a failed row is noted and the run goes on.
  // Without the maker's signed list no catalog is put in place; a stylesheet then only when the
  // program knows its digest.
  int downloadCatalogs(std::vector<CatalogListRow>& rows, const Progress& progress = {});
  int downloadStylesheets(std::vector<CatalogListRow>& rows, const Progress& progress = {});

  // Stops a running transfer (from any thread).
  void cancel();
  // The connection, for its events (progress of the bytes of each file).
  foundation::zFTPCommands& connection() { return ftp_.otolvFTP(); }
  // The failures of the last run, one line each, for the user.
  const std::vector<std::string>& failures() const { return failures_; }

 private:
  void readRows(std::vector<CatalogListRow>& catalogs, std::vector<CatalogListRow>& stylesheets) const;
  bool connect();
  bool fetch(const std::string& remote, const std::filesystem::path& temp);
  // Fetches the signed list and checks its signature; false (noted) when it is missing or not the
  // maker's, and then no file passes `signedByMaker`.
  bool fetchSignedList();
  // True when `temp`, fetched from `remote`, is the file the maker's list gives; otherwise noted.
  bool fromMaker(const std::string& remote, const std::filesystem::path& temp, bool note = true);
  bool place(const std::filesystem::path& temp, const std::filesystem::path& target);
  void fail(const std::string& what);
  // Gives `each` the position of every selected row in turn, `progress` told of every row first; a
  // name that may not name a local file is noted and passed over. Stops at a cancel or when
  // `progress` answers false.
  void forSelected(const std::vector<CatalogListRow>& rows, const Progress& progress, bool stylesheets,
                   const std::function<void(size_t)>& each);

  foundation::ftpTolvane ftp_;
  CatalogFolders folders_;
  StylesheetManifest manifest_;
  std::string makerKey_;
  std::map<std::string, foundation::SignedFile> signed_;  // by remote path in lower case
  std::vector<std::string> failures_;
  std::atomic<bool> cancelled_{false};
};

}  // namespace noravik::data
