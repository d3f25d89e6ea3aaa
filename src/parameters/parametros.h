#pragma once

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <filesystem>
#include <functional>
#include <map>
#include <string>

#include "parameters/paginas_parametros.h"
#include "shell/sys_config.h"
#include "ui/zform.h"

namespace noravik::parameters {

// One parameter page drawn from its table of rows: loads its controls from the settings in memory,
// and writes its entries only on "Aplicar", and only after a change.
class TSysPagina : public ui::ZForm {
  Q_OBJECT
 public:
  TSysPagina(const PaginaParametros& page, std::filesystem::path mainIni, std::filesystem::path satIni,
             QWidget* parent = nullptr);

  bool lAnyChanged = false;
  QPushButton* oAplicar;

  // "Aplicar": writes the page's entries when something changed; false when nothing could be written.
  virtual bool Save();
  // The control of a row, by its caption.
  QWidget* control(const std::string& caption) const;
  const PaginaParametros& pagina() const { return page_; }

 protected:
  // A control changed: the page has something to apply.
  void changed();
  bool loading_ = true;

 private:
  core::Value loaded(const FilaParametro& row) const;
  QWidget* rowControl(const FilaParametro& row, QVBoxLayout* into);
  void exclusiveBoxes();
  void followEnablers();
  core::Value shown(const FilaParametro& row, QWidget* w) const;

  PaginaParametros page_;
  std::filesystem::path mainIni_;
  std::filesystem::path satIni_;
  std::vector<QWidget*> controls_;
};

// "Parámetros": the company page and one button per parameter page. Opens only for a user holding
// right 131 (or a supervisor), whatever opened it.
class zParametros : public shell::zSysConfig {
  Q_OBJECT
 public:
  // `launch` opens a window by class name (the certificate page lives in another folder).
  explicit zParametros(std::function<void(const std::string&)> launch = {}, QWidget* parent = nullptr,
                       std::function<int()> usersOnLine = {});

  // False, after telling the user, when the user may not use the window.
  static bool Autorizado();
  // Shows the page of that class.
  TSysPagina* Pagina(const std::string& clase);

 protected:
  void showEvent(QShowEvent* event) override;
  // "Cerrar", Esc and the close box: a page with changes not applied asks before they are dropped.
  void closeEvent(QCloseEvent* event) override;
  void reject() override;

 private:
  // True when the page shown (a parameter page, the folios or the company) has nothing to apply, or the
  // user agrees to drop it.
  bool mayLeave();

  std::function<void(const std::string&)> launch_;
  bool leaving_ = false;  // the close box's question was answered
};

}  // namespace noravik::parameters
