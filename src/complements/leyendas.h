#pragma once

#include <string>
#include <vector>

#include "complements/complement_rows.h"

// The fiscal legends of an invoice (CFDLeynd, one row per legend).
namespace noravik::complements {

struct Leyenda {
  std::string texto{};        // TEXTO, required
  std::string norma{};        // NORMA, optional
  std::string disposicion{};  // DISPFISCAL, optional
};

// One rule for the dialog and the save: a legend is kept when it has a text; a row with nothing
// typed is ignored; a row with a rule or a provision but no text is a problem.
std::string leyendasValiDatos(const std::vector<Leyenda>& leyendas);
std::vector<Leyenda> leyendasAGrabar(const std::vector<Leyenda>& leyendas);

std::vector<Leyenda> leerLeyendas(data::TDBFDataSet& cfdLeynd, const DocumentoClave& clave);
// Replaces the stored legends of the document by the kept ones. Errors throw.
void grabarLeyendas(data::TDBFDataSet& cfdLeynd, const DocumentoClave& clave,
                    const std::vector<Leyenda>& leyendas);

}  // namespace noravik::complements
