#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "printing/engine/zprint_docs.h"
#include "printing/format/format_compiler.h"

namespace noravik::printing {

// The formats folder (DIR_FORMATOS) and the drivers folder (DIR_DRIVERS) of the settings.
FormatFolders settingsFormatFolders();

// The busy window shown while a format compiles and while its definition pass runs. The program
// sets it once (the windows of printing/windows); without one nothing is shown.
struct FormatWaitBox {
  std::function<void(const std::string& title, const std::string& text)> show;
  std::function<void()> close;
};
void setFormatWaitBox(FormatWaitBox box);

// The engine driven by a print-format file: loads and compiles it once, runs its definition pass
// (columns, fonts, grid geometry) and its templates, header and footer at print time.
class ZPrintDocsForm : public ZPrintDocs {
 public:
  explicit ZPrintDocsForm(FormatFolders folders = settingsFormatFolders());

  // Include switches handed to the compiler ("ComplementoCartaPorte31" on or off).
  std::vector<IncludeSwitch> aComplement;
  std::string cFileFormat;
  int nColumn = 0;
  FormatFolders folders;
  // Problems of the last load (missing format, include or command table).
  std::vector<std::string> aLoadErrors;

  // Takes `cached` when this object has no program yet; when there is still none, compiles `file`
  // (default cFileFormat) from the formats folder and hands the program back through `cached`, so a
  // register compiles its format once. nError is the compiler's.
  bool LoadForm(std::optional<std::string> file, std::shared_ptr<const zProgram>& cached);
  bool LoadForm(std::optional<std::string> file = {});
  // The definition pass: the program part, then every body list in order. Problems are gathered and
  // shown once, closing with "Corrija su archivo Formato y reintente.".
  void CompileForm();

  // Defines a detail column, or redefines the one of that field in that grid ("CR", "FN", "ST" and
  // "SZ" always add one).
  GridColumn& Depart(const std::string& cField, int nAlign = 0, std::optional<std::string> cPicture = {},
                     std::optional<double> nLeft = {}, std::optional<double> nSize = {}, bool lFix = false,
                     std::optional<std::string> cHeader = {}, bool lTotal = false,
                     std::optional<core::Value> cWhen = {}, std::optional<std::string> cType = {},
                     int nGrid = 1);

  std::optional<core::Value> operation(const std::string& upperName, std::span<const core::Value> args,
                                       bool message) override;

 protected:
  // The engine events of the format's lists.
  void hookEvents(bool templates);
};

// The print object of every sales document: the records the document modules and the stamped-XML
// readers fill, and that formats read as :oDocumento:cFolio, :oXML:cFolioFiscal and so on.
class FormatoDoctos : public ZPrintDocsForm {
 public:
  explicit FormatoDoctos(FormatFolders folders = settingsFormatFolders());

  // A record of this object (oDocumento, oXML, ...); throws core::Error when there is none.
  core::Object& record(std::string_view name);
};

// The print object of the cash cut and the daily summary: oDocumento and oTotales only, and no
// report variables.
class ZPrintCutsForm : public ZPrintDocsForm {
 public:
  explicit ZPrintCutsForm(FormatFolders folders = settingsFormatFolders());

  core::Object& record(std::string_view name);
  std::optional<core::Value> operation(const std::string& upperName, std::span<const core::Value> args,
                                       bool message) override;
};

}  // namespace noravik::printing
