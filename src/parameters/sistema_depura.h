#pragma once

#include <QCheckBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <filesystem>
#include <functional>
#include <string>

#include "ui/tform.h"

namespace noravik::parameters {

// What the purge window asks of its surroundings; tests give their own.
struct DepuraHooks {
  std::function<int()> usersOnLine;                   // default: ZUSERLOGGED
  std::function<void(const std::string&)> actionLog;  // default: the user's log
  int lockSeconds = 5;
};

// "Depuración Sistema": removes a past year of cash payments with what depends on them, packs the
// shared tables, and deletes the users' action logs, the sealed files of stamped documents and the
// temporary files. Supervisors holding right 142 only.
class TSistemaDepura : public ui::TForm {
  Q_OBJECT
 public:
  explicit TSistemaDepura(QWidget* parent = nullptr, DepuraHooks hooks = {});

  QCheckBox* oChkCaja;
  QSpinBox* oYear;
  QCheckBox* oChkPapeleras;
  QCheckBox* oChkBitacoras;
  QCheckBox* oChkPreCfd;
  QPlainTextEdit* oMemo;
  QPushButton* oBtnProceder;
  QPushButton* oBtnCerrar;

  // False when the window must close (no right).
  bool FormInitialize();
  void AceptarClick();

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void memo(const std::string& text);
  void log(const std::string& text) const;
  // Stops with the message when other users are logged in.
  bool othersOnLine() const;

  DepuraHooks hooks_;
  bool initialized_ = false;
};

}  // namespace noravik::parameters
