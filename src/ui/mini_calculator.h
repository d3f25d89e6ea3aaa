#pragma once

#include <QDialog>
#include <QLabel>
#include <QPushButton>
#include <string>
#include <vector>

#include "platform/core/decimal.h"

namespace noravik::ui {

// The pocket calculator of amount fields ("Calculadora"): exact decimal arithmetic, memory keys, and
// the result handed back with OK. Division by zero gives 0.
class TMiniCalculator : public QDialog {
  Q_OBJECT
 public:
  explicit TMiniCalculator(QWidget* parent = nullptr, const core::Decimal& start = {});

  core::Decimal nDisplay;
  core::Decimal nValue;  // the last operand, repeated by "=" after "="
  core::Decimal nAcumulator;
  core::Decimal nMemory;
  std::string cPicture = "999,999.99";
  int nDecPos = 0;  // 0: typing the integer part; n: the next digit is the n-th decimal
  char cOperation = ' ';
  char cLastOper = ' ';
  bool lClear = true;  // the next digit starts a new entry

  // One key: "0".."9", ".", ",", "+", "-", "*", "/", "=", "%", "C", "CE", "Delete", "BackSpace", "MC",
  // "MR", "MS", "M+".
  void Process(const std::string& key);
  // Shows nDisplay through the picture (the whole number when wider).
  void SetDisplay(const core::Decimal& value);
  QString DisplayText() const;
  // The result given back by OK.
  core::Decimal Result() const { return nDisplay; }

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;

 private:
  void operate(char op);
  void refresh();
  void moveInside(QPoint to);
  QLabel* display_ = nullptr;
  QLabel* memory_ = nullptr;
  QPoint dragFrom_;
};

}  // namespace noravik::ui
