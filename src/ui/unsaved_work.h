#pragma once

#include <QStringList>

class QWidget;

// Work typed into a window and not yet saved is never thrown away without a question.
namespace noravik::ui {

// The question the editors ask before they close over unsaved work.
inline constexpr const char* kAbandonarDocumento = "¿ Desea Abandonar el Documento Actual ?";

// Asks it, "No" preselected: true when the user agrees to lose the work.
bool abandonarDocumento();

// What every input control inside `root` shows (texts, choices, ticks, list items), in a fixed order:
// two readings differ when the user changed something in between. A grid's open cell is read through
// its grid (typedValues).
QStringList controlValues(const QWidget& root);

// controlValues, and the cells of the grids of rows in memory inside `root` (array grids and table
// widgets; not the grids over tables): the lines of a document page among them.
QStringList typedValues(const QWidget& root);

}  // namespace noravik::ui
