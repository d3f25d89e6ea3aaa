#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "printing/engine/zprint_docs.h"

namespace noravik::printing::testing {

// A document print as the document forms set it up: the format's program, then every body list;
// templates, header and footer from the format's lists. "Depart" adds a column the way the forms do.
class FormDocs : public ZPrintDocs {
 public:
  FormDocs(const std::filesystem::path& folder, const std::string& format) {
    auto compiler = std::make_shared<zCompiler>(FormatFolders{folder, folder}, format);
    loaded = compiler->Load();
    errors = compiler->aErrors;
    oProgram = compiler;
    RunList(compiler->aCommands);
    for (int n = 1; n <= kBodyLists; ++n) RunBody(n);
    OnPrintTemplates = [](ZPrintDocs& d) { d.RunList(d.oProgram->aTemplates); };
    OnPrintHeader = [](ZPrintDocs& d) { d.RunList(d.oProgram->aHeader); };
    OnPrintFooter = [](ZPrintDocs& d) { d.RunList(d.oProgram->aFooter); };
  }

  std::optional<core::Value> operation(const std::string& name, std::span<const core::Value> a,
                                       bool message) override {
    if (name != "DEPART") return ZPrintDocs::operation(name, a, message);
    GridColumn& c = AddCol(a.size() > 0 && a[0].isNumber() ? a[0].asNumber().toInt() : 1);
    auto textAt = [&](size_t i) { return i < a.size() && a[i].isText() ? a[i].asText() : std::string(); };
    c.cField = textAt(1);
    c.cHeader = textAt(2);
    c.nLeft = a.size() > 3 && a[3].isNumber() ? a[3].asNumber().toDouble() : 0;
    c.cPicture = textAt(4);
    c.lTotal = a.size() > 5 && a[5].isLogical() && a[5].asLogical();
    if (!textAt(6).empty()) c.cType = textAt(6);
    c.lFix = false;
    return core::Value(c.nPos);
  }

  // Lines "Línea 1" .. "Línea count" with amounts 1 .. count.
  void addLines(int count) {
    for (int i = 1; i <= count; ++i) {
      core::Value row = AddData(1);
      row.asObject().set("cDescrip", "Línea " + std::to_string(i));
      row.asObject().set("nImporte", core::Decimal(i));
    }
  }

  bool loaded = false;
  std::vector<std::string> errors;
};

}  // namespace noravik::printing::testing
