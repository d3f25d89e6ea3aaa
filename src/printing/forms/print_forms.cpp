/*
 * Connects a compiled print-format program to the print engine. ZPrintDocsForm hooks the header,
 * footer and templates events so they run the program's lists. It loads a program through a shared
 * cache and runs the definition pass, which executes the command list and every body list under a
 * busy window. Depart and the DEPART and DEPARTS operations define or redefine grid columns.
 * FormatoDoctos and ZPrintCutsForm build their record objects from the record layouts, and the cut
 * object refuses report-variable operations. A single FormatWaitBox, shared by all forms, supplies
 * the busy window.
 */
#include "printing/forms/print_forms.h"

#include "foundation/files/names.h"
#include "foundation/settings/appdata.h"
#include "printing/forms/print_records.h"

namespace noravik::printing {
namespace {

using core::Value;

// Each helper reads argument i only when it exists and has the expected type. Otherwise it returns
// empty text, nullopt, false or the fallback, so a short or mistyped argument list never reads out
// of range.
std::string textArg(std::span<const Value> a, size_t i) {
  return i < a.size() && a[i].isText() ? a[i].asText() : std::string();
}
std::optional<std::string> optText(std::span<const Value> a, size_t i) {
  if (i < a.size() && a[i].isText()) return a[i].asText();
  return std::nullopt;
}
std::optional<double> optNumber(std::span<const Value> a, size_t i) {
  if (i < a.size() && a[i].isNumber()) return a[i].asNumber().toDouble();
  return std::nullopt;
}
bool logicalArg(std::span<const Value> a, size_t i) {
  return i < a.size() && a[i].isLogical() && a[i].asLogical();
}
int intArg(std::span<const Value> a, size_t i, int fallback) {
  return i < a.size() && a[i].isNumber() ? a[i].asNumber().toInt() : fallback;
}

// An unset setting gives an empty path instead of localPath of an empty text.
std::filesystem::path settingFolder(const char* name) {
  const std::string value = foundation::appdataGet<std::string>(name, "");
  return value.empty() ? std::filesystem::path() : foundation::localPath(value);
}

// A function-local static, so every form shares one box and it exists on first use, whatever the
// order of static initialisation.
FormatWaitBox& waitBox() {
  static FormatWaitBox box;
  return box;
}

// The busy window for the life of one step; closed before any problem of the step is shown.
class Waiting {
 public:
  Waiting(const std::string& title, const std::string& text) {
    if (waitBox().show) waitBox().show(title, text + "\nEspere...");
  }
  ~Waiting() { close(); }
  Waiting(const Waiting&) = delete;
  Waiting& operator=(const Waiting&) = delete;
  // Calling close twice is harmless: open_ becomes false on the first call, so an explicit close
  // followed by the destructor closes the window only once.
  void close() {
    if (open_ && waitBox().close) waitBox().close();
    open_ = false;
  }

 private:
  bool open_ = true;
};

}  // namespace

void setFormatWaitBox(FormatWaitBox box) {
  waitBox() = std::move(box);
}

FormatFolders settingsFormatFolders() {
  return {settingFolder("DIR_FORMATOS"), settingFolder("DIR_DRIVERS")};
}

ZPrintDocsForm::ZPrintDocsForm(FormatFolders f) : folders(std::move(f)) {
  hookEvents(true);
}

void ZPrintDocsForm::hookEvents(bool templates) {
  // Column numbering restarts here, so Depart numbers the non-fixed columns from 1.
  nColumn = 0;
  OnPrintHeader = [](ZPrintDocs& d) {
    if (d.oProgram) d.RunList(d.oProgram->aHeader);
  };
  OnPrintFooter = [](ZPrintDocs& d) {
    if (d.oProgram) d.RunList(d.oProgram->aFooter);
  };
  if (templates) {
    OnPrintTemplates = [](ZPrintDocs& d) {
      if (d.oProgram) d.RunList(d.oProgram->aTemplates);
    };
  } else {
    OnPrintTemplates = nullptr;
  }
}

bool ZPrintDocsForm::LoadForm(std::optional<std::string> file) {
  std::shared_ptr<const zProgram> none;
  return LoadForm(std::move(file), none);
}

bool ZPrintDocsForm::LoadForm(std::optional<std::string> file, std::shared_ptr<const zProgram>& cached) {
  // A program this object already holds takes precedence over `cached`; the cache is read only
  // when there is none.
  if (!oProgram) oProgram = cached;
  if (oProgram) {
    nError = 0;
    return true;
  }
  if (file) cFileFormat = *file;
  auto compiler = std::make_shared<zCompiler>(folders, cFileFormat);
  // The switches are copied before Load, because includes are switched while the file is read.
  compiler->aComplement = aComplement;
  {
    // The block closes the busy window as soon as loading ends, before any caller shows errors.
    Waiting wait("Formatos de Impresión", "Compilando Formato");
    compiler->Load();
  }
  nError = compiler->nError;
  aLoadErrors = compiler->aErrors;
  // This guarantees that a failed load carries at least one message.
  if (nError != 0 && aLoadErrors.empty())
    aLoadErrors.push_back("No se pudo leer el formato \"" + cFileFormat + "\".");
  oProgram = compiler;
  // Only a program that compiled is handed on: a failed load is tried again on the next print.
  if (nError == 0) cached = oProgram;
  return nError == 0;
}

void ZPrintDocsForm::CompileForm() {
  if (!oProgram) return;
  lCompile = true;
  // Load problems are added to aErrors so that ShowErrors reports them in one message together
  // with the definition pass's own errors.
  for (const auto& e : aLoadErrors) aErrors.push_back(e);
  Waiting wait("Compilador Formatos", "Generando Reporte.");
  RunList(oProgram->aCommands);
  for (int n = 1; n <= kBodyLists; ++n) RunBody(n);
  lCompile = false;
  // The window is closed before ShowErrors so it does not cover the messages.
  wait.close();
  ShowErrors();
}

GridColumn& ZPrintDocsForm::Depart(const std::string& cField, int nAlign, std::optional<std::string> cPicture,
                                   std::optional<double> nLeft, std::optional<double> nSize, bool lFix,
                                   std::optional<std::string> cHeader, bool lTotal,
                                   std::optional<Value> cWhen, std::optional<std::string> cType, int nGrid) {
  // Fixed columns keep the current number. For example, a non-fixed, a fixed and a non-fixed call
  // after hookEvents give nPos 1, 1 and 2.
  if (!lFix) ++nColumn;
  GridColumn* column = nullptr;
  const bool alwaysNew = cField == "CR" || cField == "FN" || cField == "ST" || cField == "SZ";
  if (!alwaysNew) {
    // A grid that GetStru rejects with core::Error is treated as having no matching column, so a
    // new one is added.
    try {
      for (auto& c : GetStru(nGrid))
        if (c.cField == cField) {
          column = &c;
          break;
        }
    } catch (const core::Error&) {
      column = nullptr;
    }
  }
  if (!column) column = &AddCol(nGrid);
  GridColumn& c = *column;
  c.cField = cField;
  if (cHeader) c.cHeader = *cHeader;
  c.nAlign = nAlign;
  c.nPos = nColumn;
  if (cPicture) c.cPicture = *cPicture;
  if (nLeft) c.nLeft = *nLeft;
  if (nSize) {
    c.nSize = *nSize;
    c.nWidth = *nSize;
  }
  // An absent or nil condition becomes ".T.". A non-text value is used as its display text, and an
  // empty text becomes ".t.".
  if (!cWhen || cWhen->isNil()) {
    c.bWhen = ".T.";
  } else {
    const std::string when = cWhen->isText() ? cWhen->asText() : cWhen->toDisplay();
    c.bWhen = when.empty() ? ".t." : when;
  }
  c.lTotal = lTotal;
  c.lFix = lFix;
  if (cType) c.cType = *cType;
  return c;
}

std::optional<Value> ZPrintDocsForm::operation(const std::string& name, std::span<const Value> a,
                                               bool message) {
  if (name == "DEPART" || name == "DEPARTS") {
    // Departs names the grid first.
    const size_t at = name == "DEPARTS" ? 1 : 0;
    const int grid = name == "DEPARTS" ? intArg(a, 0, 1) : intArg(a, at + 10, 1);
    std::optional<Value> when;
    if (at + 8 < a.size() && !a[at + 8].isNil()) when = a[at + 8];
    GridColumn& c = Depart(textArg(a, at), intArg(a, at + 1, 0), optText(a, at + 2), optNumber(a, at + 3),
                           optNumber(a, at + 4), logicalArg(a, at + 5), optText(a, at + 6),
                           logicalArg(a, at + 7), when, optText(a, at + 9), grid);
    return Value(c.nPos);
  }
  return ZPrintDocs::operation(name, a, message);
}

FormatoDoctos::FormatoDoctos(FormatFolders f) : ZPrintDocsForm(std::move(f)) {
  createRecords(records(), documentRecords());
  // These records are declared as empty values with no members, so a format can still name them.
  for (const char* declared :
       {"oRepartidor", "oEmpleado", "oNomina", "oDocGanadero", "oCPOrigen", "oCPDestino", "oMercancias"})
    records().set(declared, Value());
}

core::Object& FormatoDoctos::record(std::string_view name) {
  return records().get(name).asObject();
}

ZPrintCutsForm::ZPrintCutsForm(FormatFolders f) : ZPrintDocsForm(std::move(f)) {
  // The base constructor hooked the templates event; the cut form re-hooks everything without it.
  hookEvents(false);
  createRecords(records(), cutRecords());
}

core::Object& ZPrintCutsForm::record(std::string_view name) {
  return records().get(name).asObject();
}

std::optional<Value> ZPrintCutsForm::operation(const std::string& name, std::span<const Value> a,
                                               bool message) {
  // The cut has no report variables: a format that uses them gets "command error".
  if (name == "OVARS" || name.starts_with("VAR")) return std::nullopt;
  return ZPrintDocsForm::operation(name, a, message);
}

}  // namespace noravik::printing
