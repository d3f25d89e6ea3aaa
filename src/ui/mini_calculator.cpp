/*
 * A frameless modal pocket calculator where every button caption and every typed key ends up in
 * Process. Process either edits nDisplay digit by digit or passes an operator to operate. operate
 * folds the shown number into nAcumulator using the pending cOperation, and remembers the last
 * binary operation in cLastOper and nValue for a repeated "=". Each key ends with refresh, which
 * redraws the display through cPicture and sets the memory marker. OK closes the dialog with
 * accept, and the caller then reads Result.
 */
#include "ui/mini_calculator.h"

#include <QApplication>
#include <QClipboard>
#include <QGridLayout>
#include <QKeyEvent>
#include <QLocale>
#include <QScreen>

#include "platform/core/value.h"
#include "ui/browse_common.h"

namespace noravik::ui {

namespace {

// The integer part stops taking digits once its text is 18 characters long, and decimals are
// accepted only while nDecPos is at most 4, so at most four decimal places can be typed.
constexpr int kMaxDigits = 18;
constexpr int kMaxDecimals = 4;

// An operator that is not one of the four, such as the ' ' or '=' left pending, returns the new
// operand b. Division by zero gives 0.
core::Decimal apply(char op, const core::Decimal& a, const core::Decimal& b) {
  switch (op) {
    case '+':
      return a + b;
    case '-':
      return a - b;
    case '*':
      return a * b;
    case '/':
      return core::Decimal::divideOrZero(a, b);
    default:
      return b;
  }
}

}  // namespace

// The buttons take no focus, so every key press reaches keyPressEvent. "OFF" rejects, "OK"
// accepts, and any other caption is passed to Process as the key name, copied into the lambda.
TMiniCalculator::TMiniCalculator(QWidget* parent, const core::Decimal& start) : QDialog(parent) {
  setWindowTitle(QStringLiteral("Calculadora"));
  setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
  setModal(true);
  auto* grid = new QGridLayout(this);
  grid->setSpacing(2);
  grid->setContentsMargins(3, 3, 3, 3);
  memory_ = new QLabel(this);
  memory_->setObjectName(QStringLiteral("memory"));
  display_ = new QLabel(this);
  display_->setObjectName(QStringLiteral("display"));
  display_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  display_->setFrameShape(QFrame::Box);
  grid->addWidget(memory_, 0, 0);
  grid->addWidget(display_, 0, 1, 1, 4);
  const char* layout[5][5] = {{"OFF", "MC", "MR", "MS", "M+"},
                              {"7", "8", "9", "/", "C"},
                              {"4", "5", "6", "*", "CE"},
                              {"1", "2", "3", "-", "%"},
                              {"0", ".", "=", "+", "OK"}};
  for (int r = 0; r < 5; ++r)
    for (int c = 0; c < 5; ++c) {
      const std::string key = layout[r][c];
      auto* button = new QPushButton(QString::fromStdString(key), this);
      button->setObjectName(QString::fromStdString(key));
      button->setFocusPolicy(Qt::NoFocus);
      grid->addWidget(button, r + 1, c);
      connect(button, &QPushButton::clicked, this, [this, key] {
        if (key == "OFF")
          reject();
        else if (key == "OK")
          accept();
        else
          Process(key);
      });
    }
  // lClear starts true, so the first digit typed replaces the start value instead of adding to it.
  SetDisplay(start);
}

QString TMiniCalculator::DisplayText() const {
  return gridCellText(core::Value(nDisplay), cPicture);
}

void TMiniCalculator::SetDisplay(const core::Decimal& value) {
  nDisplay = value;
  refresh();
}

void TMiniCalculator::refresh() {
  display_->setText(DisplayText());
  // The "M" marker shows only while memory is not zero; storing a zero makes it disappear.
  memory_->setText(nMemory.isZero() ? QString() : QStringLiteral("M"));
}

void TMiniCalculator::operate(char op) {
  const core::Decimal value = nDisplay;
  // Example: 5 + 3 = leaves 8, with cLastOper '+' and nValue 3; a second "=" gives apply('+', 8,
  // 3) = 11, and each further "=" adds 3 again.
  if (op == '=' && cOperation == '=') {
    // "=" again repeats the last operation with its operand.
    nAcumulator = apply(cLastOper, nAcumulator, nValue);
  } else if (op == '%') {
    // part is the display taken as a percentage of the accumulator. Examples: 200 + 10 % gives
    // part 20 and then 220; 200 * 10 % gives 20; 50 / 200 % gives 50 / 200 * 100 = 25.
    const core::Decimal part = core::Decimal::divideOrZero(nAcumulator * value, core::Decimal(100));
    switch (cOperation) {
      case '+':
        nAcumulator = nAcumulator + part;
        break;
      case '-':
        nAcumulator = nAcumulator - part;
        break;
      case '*':
        nAcumulator = part;
        break;
      case '/':
        nAcumulator = core::Decimal::divideOrZero(nAcumulator, value) * core::Decimal(100);
        break;
      default:
        nAcumulator = value;
    }
  } else {
    // With no binary operation pending, the shown number simply becomes the accumulator.
    if (cOperation == ' ' || cOperation == '=' || cOperation == '%')
      nAcumulator = value;
    else
      nAcumulator = apply(cOperation, nAcumulator, value);
    // Only binary operations are remembered, so "=" after "%" or after "=" still repeats the
    // earlier + - * or /.
    if (cOperation != ' ' && cOperation != '=' && cOperation != '%') {
      cLastOper = cOperation;
      nValue = value;
    }
  }
  cOperation = op;
  nDisplay = nAcumulator;
  // Decimal entry is reset and lClear is set, so the next digit starts a new number under the
  // result.
  nDecPos = 0;
  lClear = true;
}

void TMiniCalculator::Process(const std::string& key) {
  // CE and Delete clear only the entry; the accumulator and the pending operation stay. BackSpace
  // does the same right after a result.
  if (key == "Delete" || (key == "BackSpace" && lClear) || key == "CE") {
    nDisplay = core::Decimal();
    nDecPos = 0;
    lClear = true;
  } else if (key == "BackSpace") {
    // nDecPos is one more than the decimals already typed. Example: 1.25 has nDecPos 3; BackSpace
    // makes it 2 and truncates to one decimal, giving 1.2. When only the point was typed (nDecPos
    // 1), the point is dropped; with no point, the last integer digit goes (125 becomes 12).
    if (nDecPos > 1) {
      --nDecPos;
      nDisplay = nDisplay.truncate(nDecPos - 1);
    } else if (nDecPos == 1) {
      nDecPos = 0;
    } else {
      nDisplay = (nDisplay / core::Decimal(10)).truncate(0);
    }
  } else if (key.size() == 1 && key[0] >= '0' && key[0] <= '9') {
    if (lClear) {
      nDisplay = core::Decimal();
      nDecPos = 0;
      lClear = false;
    }
    const core::Decimal digit(key[0] - '0');
    // The digit takes the display's sign, so typing 3 after -12 gives -123, not -117.
    const core::Decimal signedDigit = nDisplay.isNegative() ? -digit : digit;
    if (nDecPos == 0) {
      if (static_cast<int>(nDisplay.truncate(0).toString().size()) < kMaxDigits)
        nDisplay = nDisplay * core::Decimal(10) + signedDigit;
    } else if (nDecPos <= kMaxDecimals) {
      // The digit is added at the nDecPos-th decimal place. Example: with 1.2 shown and nDecPos 2,
      // typing 5 gives 1.25.
      nDisplay = nDisplay + core::Decimal::fromParts(static_cast<__int128>(signedDigit.toInt64()), nDecPos);
      ++nDecPos;
    }
  } else if (key == "." || key == ",") {
    if (lClear) {
      nDisplay = core::Decimal();
      lClear = false;
    }
    // A second point does nothing once decimals have started.
    if (nDecPos == 0) nDecPos = 1;
  } else if (key.size() == 1 && std::string_view("+-*/=%").find(key[0]) != std::string_view::npos) {
    operate(key[0]);
  } else if (key == "C") {
    // C clears the entry, the accumulator and both operations, but not memory.
    nDisplay = nValue = nAcumulator = core::Decimal();
    nDecPos = 0;
    cOperation = cLastOper = ' ';
    lClear = true;
  } else if (key == "MC") {
    nMemory = core::Decimal();
  } else if (key == "MR") {
    if (!nMemory.isZero()) {
      nDisplay = nMemory;
      lClear = true;
    }
  } else if (key == "MS") {
    nMemory = nDisplay;
  } else if (key == "M+") {
    nMemory = nMemory + nDisplay;
  }
  refresh();
}

void TMiniCalculator::keyPressEvent(QKeyEvent* event) {
  const bool ctrl = event->modifiers() & Qt::ControlModifier;
  const int key = event->key();
  if (ctrl && key == Qt::Key_C) {
    // Copies with four fixed decimals, using the system decimal point in place of '.'.
    QString text = QString::fromStdString(nDisplay.toFixed(4));
    text.replace(QStringLiteral("."), QLocale::system().decimalPoint());
    QApplication::clipboard()->setText(text);
    return;
  }
  if (ctrl && key == Qt::Key_V) {
    QString text = QApplication::clipboard()->text().trimmed();
    // Group separators are removed and the system decimal point becomes '.'. Example: with ',' as
    // the decimal point, "1.234,5" becomes "1234.5". Text that does not parse leaves the display
    // unchanged.
    text.remove(QLocale::system().groupSeparator());
    text.replace(QLocale::system().decimalPoint(), QStringLiteral("."));
    if (const auto number = core::Decimal::parse(text.toStdString())) {
      nDisplay = *number;
      lClear = true;
      refresh();
    }
    return;
  }
  // Enter alone means "=" (handled below). F12 or Ctrl+Enter accept.
  if (key == Qt::Key_F12 || (ctrl && (key == Qt::Key_Return || key == Qt::Key_Enter))) return accept();
  if (key == Qt::Key_Escape) return reject();
  // Qt's Left, Up, Right and Down key codes are consecutive. An arrow moves the window 20 px, or
  // with Ctrl all the way to that edge of the screen's available area.
  if (key >= Qt::Key_Left && key <= Qt::Key_Down) {
    const QRect area = screen() ? screen()->availableGeometry() : QRect();
    QPoint to = pos();
    const int step = 20;
    if (key == Qt::Key_Left) to.rx() = ctrl ? area.left() : to.x() - step;
    if (key == Qt::Key_Right) to.rx() = ctrl ? area.right() - width() : to.x() + step;
    if (key == Qt::Key_Up) to.ry() = ctrl ? area.top() : to.y() - step;
    if (key == Qt::Key_Down) to.ry() = ctrl ? area.bottom() - height() : to.y() + step;
    moveInside(to);
    return;
  }
  switch (key) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
      return Process("=");
    case Qt::Key_Delete:
      return Process("Delete");
    case Qt::Key_Backspace:
      return Process("BackSpace");
    default:
      break;
  }
  // Typed text is uppercased so "c" acts as C. Keys not handled here go to QDialog.
  const QString text = event->text().toUpper();
  if (text.size() == 1 && QStringLiteral("0123456789.,+-*/=%C").contains(text))
    return Process(text.toStdString());
  QDialog::keyPressEvent(event);
}

void TMiniCalculator::mousePressEvent(QMouseEvent* event) {
  // The window has no frame, so it is dragged by its body: the grab offset is recorded on press
  // and kept while the left button moves.
  dragFrom_ = event->globalPosition().toPoint() - pos();
}

void TMiniCalculator::mouseMoveEvent(QMouseEvent* event) {
  if (event->buttons() & Qt::LeftButton) moveInside(event->globalPosition().toPoint() - dragFrom_);
}

void TMiniCalculator::moveInside(QPoint to) {
  if (const QScreen* s = screen()) {
    const QRect area = s->availableGeometry();
    // std::max keeps the upper bound at or above the lower one when the window is larger than the
    // area, so it then sticks to the left or top edge.
    to.setX(std::clamp(to.x(), area.left(), std::max(area.left(), area.right() - width())));
    to.setY(std::clamp(to.y(), area.top(), std::max(area.top(), area.bottom() - height())));
  }
  move(to);
}

}  // namespace noravik::ui
