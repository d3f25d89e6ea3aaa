#pragma once

#include <QCheckBox>
#include <QPushButton>
#include <QTableWidget>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "ui/zform.h"

namespace noravik::parameters {

// One document kind of the folio grid: where its series and last folio live in Params, its table,
// and its line count under [PARTIDAS].
struct FilaFolio {
  std::string caption;
  std::string serieField;
  std::string folioField;
  std::string table;
  std::string partidasKey;
  std::string serie;
  std::string folio;
  int partidas = 0;
};

// The rows of the grid from the Params row and the settings (the invoice and credit-note rows only
// while the SAT does not give the folios; transfers only when their line count is set and Params has
// their fields).
std::vector<FilaFolio> filasFolios(const std::filesystem::path& dataFolder);

// The highest folio of `serie` in a document table (empty when it has none or cannot be read).
std::string folioMasAlto(const std::filesystem::path& dataFolder, const std::string& table,
                         const std::string& serie);

// "Aplicar" of the grid: the line counts go to [PARTIDAS] of the main INI and into the settings at
// once; then, under the Params lock, the row is read again and only the series and folios edited since
// `opened` are written. A cell another station changed meanwhile is kept as it is now, and a folio
// below the highest of its series is written only when `confirm` agrees; both are told in the
// answer's warnings.
struct AplicaFolios {
  bool ok = false;
  std::vector<std::string> warnings;
  std::string error;
};
AplicaFolios aplicarFolios(const std::filesystem::path& dataFolder, const std::filesystem::path& mainIni,
                           const std::vector<FilaFolio>& opened, const std::vector<FilaFolio>& edited,
                           const std::function<bool(const std::string& question)>& confirm);

// "Folios": the folio grid page of the parameters window.
class TSysFolios : public ui::ZForm {
  Q_OBJECT
 public:
  explicit TSysFolios(std::filesystem::path dataFolder, std::filesystem::path mainIni,
                      QWidget* parent = nullptr);

  std::vector<FilaFolio> aPrinters;
  bool lAnyChanged = false;
  QTableWidget* oBrw;
  QPushButton* oAplicar;

  // The folio button of a row: the highest folio of the row's series in its table.
  void FolioBoton(int row);
  bool Save();

 private:
  void edited(int row, int column);
  std::filesystem::path dataFolder_;
  std::filesystem::path mainIni_;
  std::vector<FilaFolio> opened_;
  bool loading_ = true;
};

}  // namespace noravik::parameters
