#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "platform/core/error.h"
#include "ui/grid_output.h"

namespace noravik::foundation {
class JobControl;
}

namespace noravik::ui {

// The user stopped a print or an export; nothing was written.
class OutputCancelled : public core::Error {
 public:
  OutputCancelled() : core::Error("Proceso detenido por el usuario.", "Salida de vista") {}
};

struct GridExcelOptions {
  std::string company;  // row 1
  std::string title = "Datos Exportados";
};

// Writes a grid's rows to a workbook of one sheet named after the data set ("Exportados" without
// one): the company and the title merged over the columns, the headers bold on grey with the panes
// frozen below them, then one row per grid row. Numbers are numbers ("#,##0.00"), texts are always
// texts ("00123" and "=1+1" stay as typed), dates are dates; columns are as wide as their longest
// value. Rows go to the file as they are read, so memory stays flat whatever their number; the file
// replaces `target` only once complete. Reports progress to and stops at the request of `control`
// (OutputCancelled). Answers the rows written.
uint64_t exportGridToXlsx(GridOutput& rows, const std::filesystem::path& target,
                          const GridExcelOptions& options, foundation::JobControl* control = nullptr);

}  // namespace noravik::ui
