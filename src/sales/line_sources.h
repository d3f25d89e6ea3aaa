#pragma once

#include <string_view>

#include "data/dataset_dbf.h"
#include "sales/sales_line.h"

namespace noravik::sales {

// The line of the current row of a stored invoice's lines (FactPar). Its stored price is also its
// minimum price; its own code goes in element 2 only with `Config_ClavePartida` on. Fields the table
// lacks keep their empty values.
SalesLine LEEFACTURAPARTIDAS(const data::TDBFDataSet& oFactPar);

// The one line that stands for a whole sales note (the current row of `oNota`) in a global invoice;
// such lines are not recalculated. `versionXML` is the CFDI version setting.
SalesLine PARTIDANOTAGLOBAL(const data::TDBFDataSet& oNota, std::string_view versionXML);

}  // namespace noravik::sales
