#pragma once

#include <QLabel>
#include <QScrollArea>
#include <QVBoxLayout>
#include <functional>
#include <memory>
#include <vector>

#include "shell/company_identity.h"
#include "ui/buttons.h"
#include "ui/tform.h"
#include "ui/zform.h"

namespace noravik::shell {

// "Parámetros": a column of page buttons and the page area, which shows one configuration page at a
// time. Starts with the company page ("Empresa"); the parameter pages add their buttons after it.
class zSysConfig : public ui::TForm {
  Q_OBJECT
 public:
  // `catalogs` feeds the company page's lists; `usersOnLine` counts the users logged in, this one
  // included (default: the presence locks of the users folder).
  explicit zSysConfig(std::shared_ptr<CompanyCatalogs> catalogs, std::function<int()> usersOnLine = {},
                      QWidget* parent = nullptr);
  ~zSysConfig() override;

  QScrollArea* oBvlMain;
  QWidget* oShiftPanel1;
  ui::TGlassBtn* obtnGrabar;
  ui::TGlassBtn* oBtnCancel;
  std::vector<ui::TGlassBtn*> aGlassButtons;
  std::string cRFC;

  // Adds a page button to the column.
  ui::TGlassBtn* NewGlassButton(const QString& caption, std::function<void()> action);
  // Shows a page: one of another class (or object name) is closed first; one of the class and name
  // already shown is dropped and the shown page stays.
  void Launch(ui::ZForm* page);
  ui::ZForm* page() const { return page_; }
  // On show: warns when other users are on line (the window stays open).
  void FormShow();

 protected:
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  std::shared_ptr<CompanyCatalogs> catalogs_;
  std::function<int()> usersOnLine_;
  QVBoxLayout* buttons_;
  ui::ZForm* page_ = nullptr;
  bool shown_ = false;
};

}  // namespace noravik::shell
