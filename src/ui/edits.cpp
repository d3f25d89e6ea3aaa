/*
 * Line edits for the forms. TEdit can turn typing into capitals, marks itself changed, and swaps
 * its palette and draws a border while it has the focus. TEditBtn adds a look-up button and F3,
 * which run OnBtnClickF3 and take back its answer. TMaskEdit keeps a decimal value_ under a
 * numeric picture: it shows the editing form while focused and the formatted form otherwise, and
 * reads the typed text back on focus out or through TakeTyped. The one flag focusLook_ drives both
 * the palette and which form TMaskEdit shows. TNoEdit is a read-only display that never takes the
 * focus.
 */
#include "ui/edits.h"

#include <QAction>
#include <QKeyEvent>
#include <QPainter>
#include <QPointer>
#include <QSignalBlocker>
#include <QStyle>

#include "foundation/boxes/message_box.h"
#include "foundation/text/input_validator.h"
#include "platform/core/error.h"
#include "ui/control_settings.h"

namespace noravik::ui {

namespace {

constexpr int kAmountPaneFocus = 14599344;  // light steel blue
constexpr int kDefaultPaneFocus = 16436871;

// Text as it is, nil and empty dates as an empty string, numbers through the decimal's own text,
// anything else through its display form.
QString valueText(const core::Value& value) {
  if (value.isText()) return QString::fromStdString(value.asText());
  if (value.isNil()) return {};
  if (value.isNumber()) return QString::fromStdString(value.asNumber().toString());
  if (value.isDate())
    return value.asDate().isEmpty() ? QString() : QString::fromStdString(value.asDate().toString());
  return QString::fromStdString(value.toDisplay());
}

}  // namespace

// ---------------------------------------------------------------------------------------------
TEdit::TEdit(QWidget* parent) : QLineEdit(parent), normal_(palette()) {
  // The setting is read once, when the edit is built.
  if (upperCaseTexts()) {
    connect(this, &QLineEdit::textEdited, this, [this](const QString& text) {
      // A password is taken as typed: its letter case is part of it.
      if (echoMode() != QLineEdit::Normal) return;
      const QString upper = text.toUpper();
      if (upper == text) return;
      // setText moves the cursor to the end, so the position is put back.
      const int pos = cursorPosition();
      setText(upper);
      setModified(true);  // still the user's typing
      setCursorPosition(pos);
    });
  }
  // Connected after the capitals handler, so OnChange already sees the capitalised text in the
  // field.
  connect(this, &QLineEdit::textEdited, this, [this] { Change(); });
}

void TEdit::SetCargo(const QString& cargo) {
  cargo_ = cargo;
  // Only a pane colour still at its default becomes the amount colour; a colour set on purpose
  // stays.
  if (IsAmountField() && nClrPaneFocus == kDefaultPaneFocus) nClrPaneFocus = kAmountPaneFocus;
  applyLook();
}

void TEdit::Change() {
  lChanged = true;
  if (OnChange) OnChange(*this);
}

void TEdit::Blank() {
  SetValue(nDefaultValue);
}

// setText does not emit textEdited, so only keepBlanks marks the field changed and calls OnChange.
// The text is replaced only when it differs, which leaves the cursor and the modified flag alone
// otherwise.
void TEdit::SetValue(const core::Value& value, bool keepBlanks) {
  QString text = valueText(value);
  if (!keepBlanks) text = text.trimmed();
  if (text != this->text()) setText(text);
  if (keepBlanks) Change();
}

void TEdit::focusInEvent(QFocusEvent* event) {
  focusLook_ = true;
  applyLook();
  QLineEdit::focusInEvent(event);
  if (lAutoSelect) selectAll();
}

void TEdit::focusOutEvent(QFocusEvent* event) {
  focusLook_ = false;
  applyLook();
  QLineEdit::focusOutEvent(event);
}

void TEdit::applyLook() {
  if (focusLook_) {
    // Always built from the palette taken at construction, so focus colours never pile up and
    // leaving the field restores it whole.
    QPalette p = normal_;
    p.setColor(QPalette::Base, winColor(nClrPaneFocus));
    p.setColor(QPalette::Text, winColor(nClrTextFocus));
    setPalette(p);
  } else {
    setPalette(normal_);
  }
  update();
}

void TEdit::keyPressEvent(QKeyEvent* event) {
  // Up and Down walk the fields of the window, as Tab and Shift+Tab do.
  if ((event->key() == Qt::Key_Up || event->key() == Qt::Key_Down) &&
      !(event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::ShiftModifier))) {
    // Down moves to the next field and Up to the previous one; with Ctrl, Alt or Shift held the
    // key goes to the line edit instead.
    focusNextPrevChild(event->key() == Qt::Key_Down);
    event->accept();
    return;
  }
  QLineEdit::keyPressEvent(event);
}

void TEdit::paintEvent(QPaintEvent* event) {
  QLineEdit::paintEvent(event);
  if (!focusLook_) return;
  // Two nested one-pixel frames in the border colour.
  QPainter painter(this);
  painter.setPen(winColor(nClrBorder));
  painter.setBrush(Qt::NoBrush);
  // A one-pixel pen's drawRect covers width+1 by height+1, hence the -1 that keeps the outer frame
  // inside the widget.
  painter.drawRect(rect().adjusted(0, 0, -1, -1));
  painter.drawRect(rect().adjusted(1, 1, -2, -2));
}

// ---------------------------------------------------------------------------------------------
TEditBtn::TEditBtn(QWidget* parent) : TEdit(parent) {
  // The button is an action drawn at the trailing end of the field.
  QAction* lookUp =
      addAction(style()->standardIcon(QStyle::SP_FileDialogContentsView), QLineEdit::TrailingPosition);
  lookUp->setObjectName(QStringLiteral("lookUp"));
  lookUp->setToolTip(QStringLiteral("Consultar (F3)"));
  connect(lookUp, &QAction::triggered, this, [this] { ClickF3(); });
}

void TEditBtn::ClickF3() {
  if (!OnBtnClickF3) return;
  // The look-up may show a window whose event loop closes and deletes this edit (a grid's cell
  // editor loses its focus to it): the handler runs from a copy, and the edit is not used once gone.
  const auto handler = OnBtnClickF3;
  const QPointer<TEditBtn> self(this);
  core::Value result = handler(*this, core::Value(text().toStdString()));
  // A nil answer leaves the text as it was.
  if (self && !result.isNil()) SetValue(result);
}

void TEditBtn::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_F3 && event->modifiers() == Qt::NoModifier) {
    setFocus(Qt::ShortcutFocusReason);
    ClickF3();
    event->accept();
    return;
  }
  TEdit::keyPressEvent(event);
}

// ---------------------------------------------------------------------------------------------
TMaskEdit::TMaskEdit(QWidget* parent) : TEdit(parent) {
  setAlignment(Qt::AlignRight);
  // The default picture has two decimals.
  SetPicture("999,999,999.99");
}

void TMaskEdit::SetPicture(const std::string& picture) {
  picture_ = picture;
  rebuildPicture();
}

void TMaskEdit::SetCargo(const QString& cargo) {
  TEdit::SetCargo(cargo);
  rebuildPicture();
}

void TMaskEdit::rebuildPicture() {
  std::string picture = picture_;
  // "@9" in an amount field's cargo adds the company's decimals to the picture.
  if (IsAmountField() && Cargo().contains(QStringLiteral("@9")) && picture.find('.') == std::string::npos &&
      pictureDecimals() > 0)
    picture += "." + std::string(pictureDecimals(), '9');
  parsed_ = foundation::NumericPicture(picture);
  // The existing validator takes the new picture; otherwise a new one is made with the edit as its
  // parent.
  if (auto* validator = dynamic_cast<const foundation::NumericPictureValidator*>(this->validator()))
    const_cast<foundation::NumericPictureValidator*>(validator)->setPicture(parsed_);
  else
    setValidator(new foundation::NumericPictureValidator(parsed_, this));
  // The kept value is rounded to the new decimals and shown again.
  value_ = value_.round(parsed_.decimals());
  show(value_);
}

QSize TMaskEdit::minimumSizeHint() const {
  // The picture's digit places, separators and point, and a sign.
  QString widest = QStringLiteral("-");
  // A picture beginning with '@' that has a space is measured on what follows its last space;
  // "999,999.99" gives the sample "-000,000.00".
  const size_t function = picture_.rfind(' ');
  const std::string places =
      picture_.rfind('@', 0) == 0 && function != std::string::npos ? picture_.substr(function + 1) : picture_;
  for (const char c : places)
    if (c == '9' || c == '#')
      widest += QLatin1Char('0');
    else if (c == ',' || c == '.')
      widest += QLatin1Char(c);
  const QSize base = TEdit::minimumSizeHint();
  // Only the sign means the picture has no places, so the base hint stands.
  if (widest.size() < 2) return base;
  const int margins = contentsMargins().left() + contentsMargins().right() + textMargins().left() +
                      textMargins().right() + 2 * style()->pixelMetric(QStyle::PM_DefaultFrameWidth) + 6;
  return {std::max(base.width(), fontMetrics().horizontalAdvance(widest) + margins), base.height()};
}

QSize TMaskEdit::sizeHint() const {
  return TEdit::sizeHint().expandedTo(minimumSizeHint());
}

core::Decimal TMaskEdit::Value() const {
  // What was typed counts even when the field never had the focus (a cell editor of a window that
  // is not the active one).
  if (focusLook() || isModified()) {
    // Text that does not read falls back to the kept value.
    if (auto typed = parsed_.read(text().toStdString())) return *typed;
  }
  return value_;
}

void TMaskEdit::SetNumber(const core::Decimal& value) {
  const core::Decimal rounded = value.round(parsed_.decimals());
  // The format call is only a check: it throws before value_ changes, so a failing set leaves the
  // field as it was.
  parsed_.format(rounded);  // throws when it does not fit
  value_ = rounded;
  show(value_);
}

void TMaskEdit::SetValue(const core::Value& value, bool keepBlanks) {
  // Anything that is not a number sets zero.
  SetNumber(value.isNumber() ? value.asNumber() : core::Decimal(0));
  if (keepBlanks) Change();
}

void TMaskEdit::show(const core::Decimal& value) {
  // setText does not go through the validator, so the shown form may carry separators and blanks.
  QSignalBlocker quiet(this);
  // Signals are blocked so showing a value never counts as typing (no textEdited, no Change).
  setText(QString::fromStdString(focusLook() ? parsed_.editText(value) : parsed_.format(value)));
}

void TMaskEdit::focusInEvent(QFocusEvent* event) {
  TEdit::focusInEvent(event);
  show(value_);
  if (lAutoSelect) selectAll();
}

// On failure the field shows the kept value again and the user gets a stop message; value_ is left
// unchanged.
bool TMaskEdit::TakeTyped() {
  const QString typed = text().trimmed();
  if (const std::optional<core::Decimal> read = parsed_.read(typed.toStdString())) {
    value_ = *read;
    return true;
  }
  show(value_);
  foundation::ZMSGSTOP(foundation::refusedNumberMessage(typed.toStdString()));
  return false;
}

void TMaskEdit::focusOutEvent(QFocusEvent* event) {
  const QString typed = text().trimmed();
  const std::optional<core::Decimal> read = parsed_.read(typed.toStdString());
  if (read) value_ = *read;
  // The base focus-out clears focusLook_ first, so show writes the formatted form, and any refusal
  // message comes once the field already shows the kept value.
  TEdit::focusOutEvent(event);
  show(value_);
  if (!read) foundation::ZMSGSTOP(foundation::refusedNumberMessage(typed.toStdString()));
}

void TMaskEdit::keyPressEvent(QKeyEvent* event) {
  const bool ctrl = event->modifiers() & Qt::ControlModifier;
  const int key = event->key();
  const bool plus = key == Qt::Key_Plus || key == Qt::Key_Equal;  // "+" of the keypad or the main keyboard
  const bool minus = key == Qt::Key_Minus || key == Qt::Key_Underscore;
  if (IsAmountField() && ctrl && (plus || minus)) {
    event->accept();
    // For an amount field Ctrl with + or - is always consumed, even with no handler. A non-number
    // result is ignored, and a throw from the handler or from SetNumber is swallowed.
    const auto& handler = plus ? OnCtrlPlus : OnCtrlMinus;
    if (!handler) return;
    try {
      core::Value result = handler(*this, Value());
      if (result.isNumber()) SetNumber(result.asNumber());
    } catch (const std::exception&) {
      // A failing handler leaves the field as it was.
    }
    return;
  }
  TEdit::keyPressEvent(event);
}

// ---------------------------------------------------------------------------------------------
TNoEdit::TNoEdit(QWidget* parent) : QLineEdit(parent) {
  setReadOnly(true);
  setFrame(false);
  setFocusPolicy(Qt::NoFocus);
  QPalette p = palette();
  // The base takes the window colour, so the field reads like a label.
  p.setColor(QPalette::Base, p.color(QPalette::Window));
  p.setColor(QPalette::Text, winColor(nClrText));
  setPalette(p);
}

}  // namespace noravik::ui
