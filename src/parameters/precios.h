#pragma once

#include <QComboBox>
#include <QLineEdit>
#include <array>
#include <filesystem>
#include <string>

#include "parameters/parametros.h"

namespace noravik::parameters {

// The prices of the Params row: six captions with their margins, and the price the sales documents
// use. A field the table lacks shows its default caption and is never written.
struct PreciosParams {
  struct Precio {
    const char* captionField;
    const char* marginField;
    const char* omision;  // the caption shown when the field is empty or missing
    bool existe = false;
    std::string caption{};
    std::string margen{};  // the margin as typed ("30.5")
  };
  std::array<Precio, 6> precios{{{"PRECIO1", "UTIL1", "Precio 1"},
                                 {"PRECIO2", "UTIL2", "Precio 2"},
                                 {"PRECIO3", "UTIL3", "Precio 3"},
                                 {"PRECIO4", "UTIL4", "Precio 4"},
                                 {"PRECIO5", "UTIL5", "Precio 5"},
                                 {"PRECIOMIN", "UTILMINIMO", "Precio Min"}}};
  bool vtaExiste = false;
  int precioVta = 1;  // 1 to 6

  // The caption the list and the row show.
  std::string mostrado(size_t i) const;
};

PreciosParams leerPrecios(const std::filesystem::path& dataFolder);

// "Aplicar" of the prices: under the Params lock the row is read again and only the fields changed
// since `opened` are written, so folios and counters another station moved meanwhile stay as they are.
// Empty text when done, else why nothing was written.
std::string aplicarPrecios(const std::filesystem::path& dataFolder, const PreciosParams& opened,
                           const PreciosParams& edited);

// "Precios": the INI entries of its rows and the prices of Params. The Params controls are
// disabled for a user of level General.
class TSysPrecios : public TSysPagina {
  Q_OBJECT
 public:
  TSysPrecios(const PaginaParametros& page, std::filesystem::path mainIni, std::filesystem::path satIni,
              std::filesystem::path dataFolder, QWidget* parent = nullptr);

  std::array<QLineEdit*, 6> oCaptions{};
  std::array<QLineEdit*, 6> oMargins{};
  QComboBox* oPrecioVta = nullptr;

  bool Save() override;

 private:
  void fillList();
  PreciosParams shownPrecios() const;

  std::filesystem::path dataFolder_;
  PreciosParams opened_;
};

}  // namespace noravik::parameters
