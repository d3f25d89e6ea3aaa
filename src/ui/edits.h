#pragma once

#include <QLineEdit>
#include <functional>
#include <string>

#include "foundation/text/input_picture.h"
#include "platform/core/value.h"

namespace noravik::ui {

// The program's single-line edit: focus colours and frame, Up/Down between fields, the amount-field
// look of a `Cargo` beginning with "%".
class TEdit : public QLineEdit {
  Q_OBJECT
 public:
  explicit TEdit(QWidget* parent = nullptr);

  bool lAutoSelect = true;
  core::Value nDefaultValue;
  int nClrPaneFocus = 16436871;  // light sky blue
  int nClrTextFocus = 0;         // black
  int nClrBorder = 16711680;     // blue
  bool lChanged = false;
  std::function<void(TEdit&)> OnChange;

  // The control's cargo; a text beginning with "%" makes it an amount field.
  const QString& Cargo() const { return cargo_; }
  virtual void SetCargo(const QString& cargo);
  bool IsAmountField() const { return cargo_.startsWith(QLatin1Char('%')); }

  // Marks the edit changed and fires OnChange.
  void Change();
  // Puts the default value back.
  void Blank();
  // Shows the value as text (trimmed unless keepBlanks). Only a keepBlanks change fires OnChange.
  virtual void SetValue(const core::Value& value, bool keepBlanks = false);

 protected:
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  bool focusLook() const { return focusLook_; }

 private:
  void applyLook();

  QString cargo_;
  bool focusLook_ = false;
  QPalette normal_;
};

// An edit with a look-up button: F3 or the button runs the look-up.
class TEditBtn : public TEdit {
  Q_OBJECT
 public:
  explicit TEditBtn(QWidget* parent = nullptr);

  // Gets the current value; a returned value (not nil) becomes the control's value.
  std::function<core::Value(TEditBtn&, const core::Value&)> OnBtnClickF3;
  void ClickF3();

 protected:
  void keyPressEvent(QKeyEvent* event) override;
};

// A numeric edit with an xBase picture; numbers are exact decimals. Amount fields take Ctrl with "+"
// or "-" to let their handlers change the value.
class TMaskEdit : public TEdit {
  Q_OBJECT
 public:
  explicit TMaskEdit(QWidget* parent = nullptr);

  // Each handler gets the value; a numeric result becomes the value. An error in a handler leaves the
  // value as it was.
  std::function<core::Value(TMaskEdit&, const core::Decimal&)> OnCtrlPlus;
  std::function<core::Value(TMaskEdit&, const core::Decimal&)> OnCtrlMinus;

  void SetPicture(const std::string& picture);
  const std::string& Picture() const { return picture_; }
  void SetCargo(const QString& cargo) override;
  core::Decimal Value() const;
  // Takes what was typed as the value. A number that cannot be read the way the program writes
  // numbers (the point for the decimals, the comma between thousands) is refused with a message and
  // never taken as another number: the field keeps its value. False when refused.
  bool TakeTyped();
  // Throws core::NumericError when the value does not fit the picture.
  void SetNumber(const core::Decimal& value);
  void SetValue(const core::Value& value, bool keepBlanks = false) override;
  // Never narrower than the widest number its picture writes: a squeezed row keeps the amount whole.
  QSize minimumSizeHint() const override;
  QSize sizeHint() const override;

 protected:
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void show(const core::Decimal& value);
  void rebuildPicture();

  std::string picture_;
  foundation::NumericPicture parsed_;
  core::Decimal value_;
};

// A read-only edit that looks like a label.
class TNoEdit : public QLineEdit {
  Q_OBJECT
 public:
  explicit TNoEdit(QWidget* parent = nullptr);
  int nClrText = 0;
  int nBorderStyle = 0;
  bool lBorder = false;
};

}  // namespace noravik::ui
