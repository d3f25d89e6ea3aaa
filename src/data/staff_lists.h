#pragma once

#include <memory>
#include <string>
#include <vector>

#include "data/datasource_dbf.h"

namespace noravik::data {

// The combo lists of the user window: an empty entry first, then one entry per active row (STATUS
// "A") in the table's first order. A table that is missing or cannot be opened gives the empty entry
// alone. Each opens its table on `source` (the company's when none is given) and closes it again.

// "<CLAVE>: <NOMBRE>" of every active seller (Vendedor).
std::vector<std::string> VENDEDORESARRAY(std::shared_ptr<TDataSource> source = nullptr);
// "<CLAVE>: <NOMBRE>" of every active cashier (Cajeros).
std::vector<std::string> CAJEROSARRAY(std::shared_ptr<TDataSource> source = nullptr);
// The CAJA of every active cash register (Cajas).
std::vector<std::string> CAJASARRAY(std::shared_ptr<TDataSource> source = nullptr);

}  // namespace noravik::data
