#pragma once

#include "platform/expr/functions.h"

namespace noravik::printing {

// The functions print formats may call ("#name" statements and expressions): the table engine's
// functions plus the formatting ones of documents (ZTRANSFORM, ZNTOSTR, ZSTR, ...). None reaches a
// file, a program or the network.
const expr::FunctionRegistry& printFunctions();

}  // namespace noravik::printing
