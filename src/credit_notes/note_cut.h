#pragma once

#include <string>

#include "documents/document_cut.h"
#include "foundation/settings/appdata.h"

// The credit notes' daily cut: the documents' cut over the notes' own table.
namespace noravik::credit_notes {

inline constexpr const char* kNoteCutCaption = "Corte Diario de Notas de Crédito";
inline constexpr const char* kNoteCutTitle = "Corte de Notas de Crédito";

// NotaCred by its date, its condition DOCTOCONDI, its lines NCredPar keyed by series and folio.
inline documents::CutKind noteCutKind() {
  documents::CutKind k;
  k.table = "NotaCred";
  k.condicion = "DOCTOCONDI";
  k.lines = "NCredPar";
  k.linesByWarehouse = false;
  k.jobName = kNoteCutTitle;
  return k;
}

// The cut's print format: the first item of FORMS_NCreditoCorte, else the shipped one.
inline std::string noteCutFormatName() {
  const std::string setting = foundation::appdataGet<std::string>("FORMS_NCreditoCorte", "");
  std::string first = setting.substr(0, setting.find(';'));
  while (!first.empty() && first.back() == ' ') first.pop_back();
  return first.empty() ? std::string("NotaCredito-CorteDiario.z") : first;
}

}  // namespace noravik::credit_notes
