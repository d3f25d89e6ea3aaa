#pragma once

#include <QWidget>
#include <cstdint>
#include <vector>

#include "cfdi_services/cfdi_source.h"

// The registers' repairs of a document's stamped files, with their questions and messages: what the
// items "Asignar XML", "Corregir XML" and "Exportar XML" run on the register's document.
namespace noravik::cfdi_services {

// "Asignar XML": the folder picker when the document's own file is not in its place, then the
// outcome.
void asignarXml(CfdiSource& doc, QWidget* parent = nullptr);
// "Corregir XML".
void corregirXml(CfdiSource& doc, QWidget* parent = nullptr);
// "Exportar XML": the rows (the grid's selection when it has more than one row, else the current
// one) go through the export dialog, their files are copied, and the count is shown.
void exportarXmls(CfdiSource& doc, const std::vector<uint32_t>& rows, QWidget* parent = nullptr);

}  // namespace noravik::cfdi_services
