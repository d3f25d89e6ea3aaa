/*
 * Builds the program's modal boxes with Qt widgets: option boxes (buttons or a drop-down list), an
 * input box for one value, a date-range box and a list box over rows in memory. Each public box
 * first offers its request to the innermost ScopedMsgAnswers scope and returns that answer without
 * building a window. Otherwise it builds the box and runs it through runMsgDialog, so a driving
 * scope can act on it. Option-box size comes from msgOptionsGeometry, which measures text and
 * captions with the box fonts and narrows to the screen. installMessageBoxHook routes the message,
 * warning and question hooks to these boxes, sending calls from other threads to the GUI thread.
 */
#include "foundation/boxes/message_box.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QDialog>
#include <QGuiApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QPushButton>
#include <QScreen>
#include <QTableWidget>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <cmath>

#include "foundation/boxes/answers.h"
#include "foundation/boxes/fonts.h"
#include "foundation/boxes/style.h"
#include "foundation/logs/message_hook.h"
#include "foundation/text/input_picture.h"
#include "foundation/text/input_validator.h"

namespace noravik::foundation {

namespace {

QString q(const std::string& s) {
  return QString::fromStdString(s);
}

// Removes single "&" mnemonic markers but keeps a doubled "&&" as one literal "&", so "Save &&
// &Exit" becomes "Save & Exit". The \x01 placeholder shields the doubled ampersands from the
// removal.
QString withoutMnemonic(QString caption) {
  caption.replace(QStringLiteral("&&"), QStringLiteral("\x01"));
  caption.remove(QLatin1Char('&'));
  caption.replace(QStringLiteral("\x01"), QStringLiteral("&"));
  return caption;
}

// The buttons' font, smaller where a box narrowed to the screen gives a button less width than its
// caption takes, so that the caption still shows whole.
QFont captionFont(const QString& caption, int buttonWidth) {
  QFont font = msgButtonFont();
  const QString shown = withoutMnemonic(caption);
  // Shrinks the font one point at a time, never below 8 points, until the caption fits with 12
  // pixels to spare.
  while (font.pointSizeF() > 8 && QFontMetrics(font).horizontalAdvance(shown) > buttonWidth - 12)
    font.setPointSizeF(font.pointSizeF() - 1);
  return font;
}

// The text's lines, each cut into pieces of at most 79 characters at word breaks.
std::vector<QString> wrapLines(const QString& text) {
  QString normal = text;
  // Line breaks of any kind become "\n" first. Trailing blank lines are dropped, so the "\r\n" the
  // Z boxes append adds no empty line.
  normal.replace(QStringLiteral("\r\n"), QStringLiteral("\n")).replace(QLatin1Char('\r'), QLatin1Char('\n'));
  QStringList raw = normal.split(QLatin1Char('\n'));
  while (raw.size() > 1 && raw.back().trimmed().isEmpty()) raw.removeLast();
  std::vector<QString> lines;
  constexpr int kWidth = 79;
  for (QString line : raw) {
    while (line.size() > kWidth) {
      // Cuts at the last space at or before position 79. A piece with no such space is cut hard at
      // 79, and the rest is trimmed before the next piece.
      int cut = line.lastIndexOf(QLatin1Char(' '), kWidth);
      if (cut <= 0) cut = kWidth;
      lines.push_back(line.left(cut));
      line = line.mid(cut).trimmed();
    }
    lines.push_back(line);
  }
  return lines;
}

QSize screenSize() {
  if (QScreen* screen = QGuiApplication::primaryScreen()) return screen->availableGeometry().size();
  // Without a primary screen, the boxes size themselves for 800 by 600.
  return {800, 600};
}

QWidget* ownerWindow() {
  // Boxes are parented to whichever window is active, which may be none.
  return QApplication::activeWindow();
}

QLabel* makeBanner(QWidget* parent, const QString& text, const MsgColours& colours, const QFont& font) {
  auto* banner = new QLabel(text, parent);
  banner->setObjectName(QStringLiteral("banner"));
  banner->setAlignment(Qt::AlignCenter);
  banner->setWordWrap(true);
  banner->setFont(font);
  banner->setStyleSheet(bannerStyle(colours));
  return banner;
}

class OptionsBox : public QDialog {
 public:
  OptionsBox(const std::vector<std::string>& options, const std::string& text, const std::string& title,
             const std::string& image, int nDefault, int nSeconds, int nScheme, bool asList)
      : QDialog(ownerWindow()), default_(nDefault), remaining_(nSeconds - 1) {
    setWindowTitle(q(title));
    setObjectName(QStringLiteral("MSGOPTIONS"));
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowCloseButtonHint |
                   Qt::WindowTitleHint);
    // The box first takes the computed size; the list variant may grow it below to fit its
    // controls.
    MsgOptionsGeometry g = msgOptionsGeometry(options, text, title, !image.empty(), screenSize());
    setFixedSize(g.width, g.height);
    QString joined;
    for (const auto& l : g.lines) joined += (joined.isEmpty() ? QString() : QStringLiteral("\n")) + q(l);
    // With an image, the text goes into a plain label beside a 40x40 picture. Without one, it
    // fills a banner in the scheme's colours across the top.
    if (!image.empty()) {
      auto* picture = new QLabel(this);
      picture->setPixmap(QPixmap(q(image)).scaled(40, 40, Qt::KeepAspectRatio, Qt::SmoothTransformation));
      picture->setGeometry(10, 20, 40, 40);
      auto* label = new QLabel(joined, this);
      label->setObjectName(QStringLiteral("text"));
      label->setFont(msgTextFont());
      label->setAlignment(Qt::AlignCenter);
      label->setWordWrap(true);
      label->setGeometry(55, 10, g.textWidth, g.textHeight);
    } else {
      QLabel* banner = makeBanner(this, joined, msgColours(nScheme), msgTextFont());
      banner->setGeometry(0, 0, g.width, g.textHeight);
    }
    const int n = static_cast<int>(options.size());
    if (asList) {
      list_ = new QComboBox(this);
      list_->setObjectName(QStringLiteral("list"));
      list_->setFont(programFont("MS Sans Serif", 12));
      for (const auto& o : options) list_->addItem(withoutMnemonic(q(o).trimmed()));
      // A default outside 1..n leaves the list on its first item.
      if (nDefault >= 1 && nDefault <= n) list_->setCurrentIndex(nDefault - 1);
      list_->setGeometry(g.buttonsLeft, g.buttonsTop, g.buttonWidth, 30);
      auto* ok = makeOkButton(this, okCaption(), msgInputButtonFont());
      auto* cancel = makeCancelButton(this, cancelCaption(), msgInputButtonFont());
      ok->setGeometry(g.buttonsLeft, g.buttonsTop + 35, 140, 45);
      cancel->setGeometry(g.buttonsLeft + 150, g.buttonsTop + 35, 140, 45);
      setFixedSize(g.width, std::max(g.height, g.buttonsTop + 35 + 45 + 10));
      // The list box answers the chosen item's position counted from 1, or 0 on cancel.
      connect(ok, &QPushButton::clicked, this, [this] { done(list_->currentIndex() + 1); });
      connect(cancel, &QPushButton::clicked, this, [this] { done(0); });
      defaultButton_ = ok;
      defaultCaption_ = ok->text();
    } else {
      for (int i = 0; i < n; ++i) {
        auto* button = new QPushButton(q(options[i]).trimmed(), this);
        button->setObjectName(QStringLiteral("option%1").arg(i + 1));
        button->setFont(captionFont(button->text(), g.buttonWidth));
        button->setStyleSheet(glassStyle(QColor(128, 128, 128), Qt::black));
        button->setCursor(Qt::PointingHandCursor);
        // Buttons sit side by side with a one-pixel gap, each answering its position counted from
        // 1. With autoDefault off, focus on another button does not take over the default.
        button->setGeometry(g.buttonsLeft + i * (g.buttonWidth + 1), g.buttonsTop, g.buttonWidth, 50);
        button->setAutoDefault(false);
        connect(button, &QPushButton::clicked, this, [this, i] { done(i + 1); });
        if (i + 1 == nDefault) {
          defaultButton_ = button;
          defaultCaption_ = button->text();
        }
      }
    }
    // With nDefault outside 1..n no button is default and the countdown is shown nowhere, though
    // its expiry still answers nDefault as given.
    if (defaultButton_) {
      defaultButton_->setDefault(true);
      defaultButton_->setFocus();
    }
    if (nSeconds > 0) {
      showRemaining();
      countdown_.setInterval(static_cast<int>(msgTick().count()));
      connect(&countdown_, &QTimer::timeout, this, [this] {
        // remaining_ starts one below nSeconds because the first count is shown at once. With
        // nSeconds 3 the button reads (2), (1), (0), and the next tick closes the box with the
        // default or the list's item.
        if (--remaining_ < 0) {
          countdown_.stop();
          done(list_ ? list_->currentIndex() + 1 : default_);
          return;
        }
        showRemaining();
      });
      countdown_.start();
    }
  }

 protected:
  // Escape or the window's close button end the box with 0 and stop the countdown.
  void reject() override {
    countdown_.stop();
    QDialog::done(0);
  }
  void done(int r) override {
    countdown_.stop();
    QDialog::done(r);
  }

 private:
  void showRemaining() {
    if (defaultButton_) defaultButton_->setText(defaultCaption_ + QStringLiteral(" (%1)").arg(remaining_));
  }

  int default_;
  int remaining_;
  QTimer countdown_;
  QPushButton* defaultButton_ = nullptr;
  QString defaultCaption_;
  QComboBox* list_ = nullptr;
};

int optionsBox(MsgKind kind, const std::vector<std::string>& options, const std::string& text,
               const std::string& title, const std::string& image, int nDefault, int nSeconds, int nScheme) {
  MsgRequest request{kind, title, text, options, nDefault, nSeconds, nScheme, {}};
  MsgAnswer answer;
  // An answering scope records the request, and its option is returned as given.
  if (ScopedMsgAnswers* scope = ScopedMsgAnswers::current(); scope && scope->answer(request, answer))
    return answer.option;
  OptionsBox box(options, text, title, image, nDefault, nSeconds, nScheme, kind == MsgKind::OptionsList);
  // A countdown keeps a driven box open until it expires.
  return runMsgDialog(box, nSeconds > 0);
}

}  // namespace

MsgColours msgColours(int scheme) {
  // Schemes 2 and 3 serve warnings and stops; any other number falls back to the scheme 1 colours.
  switch (scheme) {
    case 2:
      return {QColor(0, 0, 0), QColor(255, 255, 0), QColor(128, 128, 0)};
    case 3:
      return {QColor(255, 255, 255), QColor(128, 0, 0), QColor(255, 0, 0)};
    default:
      return {QColor(255, 255, 255), QColor(0, 0, 128), QColor(0, 0, 255)};
  }
}

QFont msgTextFont() {
  return programFont("Arial", 12);
}
QFont msgButtonFont() {
  return programFont("Arial", 18, 500);
}
QFont msgInputFont() {
  return programFont("Arial Narrow", 12);
}
QFont msgInputButtonFont() {
  return programFont("Arial Narrow", 18);
}

// Example: two text lines of height 18 give t = max(100, 2.5*18*1.2 = 54) = 100 and h = max(180,
// 100+97) = 197. For a 400-wide box with two short captions, b = (400-20-1)/2 = 189 and r =
// 2*189+2+4 = 384, so the buttons start at (400-384-5)/2+1 = 6.
MsgOptionsGeometry msgOptionsGeometry(const std::vector<std::string>& options, const std::string& text,
                                      const std::string& title, bool withImage, QSize screen) {
  MsgOptionsGeometry g;
  QFontMetrics textMetrics(msgTextFont());
  QFontMetrics buttonMetrics(msgButtonFont());
  const int image = withImage ? 45 : 0;
  std::vector<QString> lines = wrapLines(q(text));
  // The width starts from the title plus 30 and grows to the widest trimmed line plus 60.
  int w = textMetrics.horizontalAdvance(q(title)) + 30;
  for (const QString& line : lines) {
    w = std::max(w, textMetrics.horizontalAdvance(line.trimmed()) + 60);
    g.lines.push_back(line.toStdString());
  }
  const int count = static_cast<int>(lines.size());
  int t = std::max(100, static_cast<int>((count + 0.5) * textMetrics.height() * 1.2));
  int h = std::max(180, t + 10 + 50 + 37);
  int f = std::max(400, w + 10 + image);
  const int n = std::max<int>(1, static_cast<int>(options.size()));
  int b = 0;
  for (const auto& o : options)
    b = std::max(b, static_cast<int>(buttonMetrics.horizontalAdvance(withoutMnemonic(q(o).trimmed())) * 1.2));
  b = std::max(b, (f - 20 - (n - 1)) / n);
  int r = n * b + n + 4;
  // When the buttons overflow, the box first widens by 60 plus a pixel per gap, then to at least
  // the buttons' row plus the image.
  if (f < r) f += 60 + (n - 1);
  f = std::max(f, r + image);
  // The box is capped at 80% of the screen's height and 90% of its width, and the text area at 80%
  // of the box's height.
  h = std::min(h, screen.height() * 8 / 10);
  f = std::min(f, screen.width() * 9 / 10);
  t = std::min(t, h * 8 / 10);
  // Buttons that no longer fit share the narrowed box.
  if (r > f) {
    // Buttons then share the capped width equally, at least one pixel each; captionFont shrinks
    // captions that no longer fit.
    b = std::max(1, (f - n - 4) / n);
    r = n * b + n + 4;
  }
  g.width = f;
  g.height = h;
  g.textHeight = t;
  g.buttonWidth = b;
  g.buttonsLeft = static_cast<int>((f - r - 5) / 2.0 + 1);
  g.buttonsTop = t + 10;
  g.textWidth = f - 20 - (withImage ? 45 : 5);
  return g;
}

int MSGOPTIONS(const std::vector<std::string>& options, const std::string& text, const std::string& title,
               const std::string& image, int nDefault, int nSeconds, int nScheme) {
  return optionsBox(MsgKind::Options, options, text, title, image, nDefault, nSeconds, nScheme);
}

int MSGOPTIONSLIST(const std::vector<std::string>& options, const std::string& text, const std::string& title,
                   const std::string& image, int nDefault, int nSeconds, int nScheme) {
  return optionsBox(MsgKind::OptionsList, options, text, title, image, nDefault, nSeconds, nScheme);
}

void ZMSGINFO(const std::string& text, const std::string& title, int nSeconds) {
  // ZMSGINFO and ZMSGSTOP differ only in colour scheme, 1 and 3; both may close by countdown.
  MSGOPTIONS({"&Aceptar"}, text + "\r\n", title, {}, 1, nSeconds, 1);
}

void ZMSGSTOP(const std::string& text, const std::string& title, int nSeconds) {
  MSGOPTIONS({"&Aceptar"}, text + "\r\n", title, {}, 1, nSeconds, 3);
}

void ZMSGWARNING(const std::string& text, const std::string& title) {
  MSGOPTIONS({"&Aceptar"}, text + "\r\n", title, {}, 1, 0, 2);
}

bool ZMSGYESNO(const std::string& text, const std::string& title, int nDefault) {
  // True only for "Sí"; "No", closing the box, or a scope answer other than 1 gives false.
  // nDefault 2 makes "No" the default.
  return MSGOPTIONS({"&Sí", "&No"}, text + "\r\n", title, {}, nDefault, 0, 1) == 1;
}

// ---------------------------------------------------------------------------------------------
// Input box

namespace {

class EditBox : public QDialog {
 public:
  EditBox(const core::Value& value, const MsgEditOptions& o)
      : QDialog(ownerWindow()), options_(o), value_(value) {
    setObjectName(QStringLiteral("MSGEDIT"));
    setWindowTitle(q(o.title));
    setFixedSize(320, 190);
    setFont(msgInputFont());
    auto* prompt = new QLabel(q(o.prompt), this);
    prompt->setObjectName(QStringLiteral("prompt"));
    prompt->setWordWrap(true);
    // The editor is chosen in this order: a list when items are given, then by the value's type
    // (text, number, date or logical), as MSGEDIT has already checked.
    if (!o.items.empty()) {
      prompt->setGeometry(10, 1, 295, 40);
      combo_ = new QComboBox(this);
      combo_->setObjectName(QStringLiteral("editor"));
      for (const auto& item : o.items) combo_->addItem(q(item));
      combo_->setCurrentIndex(0);
      combo_->setGeometry(10, 42, 295, 30);
      combo_->setFocus();
    } else if (value.isText()) {
      prompt->setGeometry(10, 1, 295, 40);
      line_ = new QLineEdit(q(value.asText()), this);
      line_->setObjectName(QStringLiteral("editor"));
      // A text is as long as the value given; an empty one (nothing to measure) takes any length.
      if (!value.asText().empty()) line_->setMaxLength(static_cast<int>(q(value.asText()).size()));
      if (o.password) line_->setEchoMode(QLineEdit::Password);
      // A picture containing "@!" upper-cases each edit and keeps the cursor where it was.
      if (o.picture.find("@!") != std::string::npos) {
        connect(line_, &QLineEdit::textEdited, line_, [this](const QString& t) {
          int pos = line_->cursorPosition();
          line_->setText(t.toUpper());
          line_->setCursorPosition(pos);
        });
      }
      line_->setGeometry(10, 42, 295, 26);
      line_->setFocus();
    } else if (value.isNumber()) {
      prompt->setGeometry(10, 1, 295, 40);
      // The picture both formats the starting number and feeds the validator. confirm reads the
      // typed text back through the same picture.
      picture_ = NumericPicture(o.picture);
      line_ = new QLineEdit(q(picture_.editText(value.asNumber())), this);
      line_->setObjectName(QStringLiteral("editor"));
      line_->setAlignment(Qt::AlignRight);
      line_->setGeometry(105, 42, 120, 26);
      line_->setValidator(new NumericPictureValidator(picture_, line_));
      line_->setFocus();
    } else if (value.isDate()) {
      prompt->setGeometry(30, 15, 140, 45);
      date_ = new QDateEdit(this);
      date_->setObjectName(QStringLiteral("editor"));
      date_->setDisplayFormat(QStringLiteral("dd/MM/yyyy"));
      date_->setCalendarPopup(true);
      // An empty date starts the editor on today.
      const core::Date d = value.asDate().isEmpty() ? core::Date::today() : value.asDate();
      date_->setDate(QDate(d.year(), d.month(), d.day()));
      date_->setGeometry(170, 25, 95, 26);
      date_->setFocus();
    } else if (value.isLogical()) {
      check_ = new QCheckBox(this);
      check_->setObjectName(QStringLiteral("editor"));
      check_->setChecked(value.asLogical());
      check_->move(15, 35);
      prompt->setGeometry(40, 22, 260, 50);
      check_->setFocus();
    }
    if (!o.image.empty()) {
      auto* picture = new QLabel(this);
      picture->setPixmap(QPixmap(q(o.image)).scaled(45, 45, Qt::KeepAspectRatio, Qt::SmoothTransformation));
      picture->setGeometry(10, 70, 45, 45);
    }
    auto* panel = new QWidget(this);
    panel->setGeometry(0, 190 - 65, 320, 65);
    auto* ok = makeOkButton(panel, okCaption(), msgInputButtonFont());
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, this, [this] { confirm(); });
    // With onlyOk there is a single centred accept button; closing the window still rejects.
    if (o.onlyOk) {
      ok->setGeometry(120, 10, 85, 45);
    } else {
      ok->setGeometry(10, 10, 140, 45);
      auto* cancel = makeCancelButton(panel, cancelCaption(), msgInputButtonFont());
      cancel->setGeometry(160, 10, 140, 45);
      connect(cancel, &QPushButton::clicked, this, [this] { reject(); });
    }
  }

  const core::Value& result() const { return value_; }

 private:
  void confirm() {
    core::Value v;
    if (combo_) {
      int index = combo_->currentIndex();
      // With the password option, a list answers the chosen item's position counted from 1 instead
      // of its text.
      v = options_.password ? core::Value(index + 1)
                            : core::Value(index >= 0 ? combo_->currentText().toStdString() : std::string());
    } else if (line_ && value_.isText()) {
      v = line_->text().toStdString();
    } else if (line_) {
      auto number = picture_.read(line_->text().toStdString());
      // An unreadable number shows refusedNumberMessage and keeps the box open. A number that
      // `valid` refuses also keeps it open, leaving any message to `valid`.
      if (!number) {
        ZMSGSTOP(refusedNumberMessage(line_->text().trimmed().toStdString()));
        line_->setFocus();
        return;
      }
      v = *number;
      if (options_.valid && !options_.valid(v)) {
        line_->setFocus();
        return;
      }
    } else if (date_) {
      QDate d = date_->date();
      v = core::Date(d.year(), d.month(), d.day());
    } else if (check_) {
      v = check_->isChecked();
    }
    // value_ changes only on confirmation, so result() after a cancel is still the starting value.
    value_ = v;
    accept();
  }

  MsgEditOptions options_;
  core::Value value_;
  NumericPicture picture_;
  QComboBox* combo_ = nullptr;
  QLineEdit* line_ = nullptr;
  QDateEdit* date_ = nullptr;
  QCheckBox* check_ = nullptr;
};

}  // namespace

bool MSGEDIT(core::Value& value, const MsgEditOptions& o) {
  // Values of any other type are refused with a message before any scope is asked.
  if (o.items.empty() && !value.isText() && !value.isNumber() && !value.isDate() && !value.isLogical()) {
    ZMSGINFO("No se puede editar un valor de tipo " + std::string(1, value.typeLetter()));
    return false;
  }
  MsgRequest request{MsgKind::Edit, o.title, o.prompt, o.items, 1, 0, 1, value};
  MsgAnswer answer;
  if (ScopedMsgAnswers* scope = ScopedMsgAnswers::current(); scope && scope->answer(request, answer)) {
    // A scope accepts with option 1; anything else is a cancel that leaves value untouched.
    if (answer.option != 1) return false;
    value = answer.value;
    return true;
  }
  EditBox box(value, o);
  if (runMsgDialog(box, false) != QDialog::Accepted) return false;
  value = box.result();
  return true;
}

bool MSGEDITVALID(const core::Value& x, const core::Value& min, const core::Value& max) {
  // Values of different or unordered types never compare as less, so they pass both limits; a nil
  // limit is not checked.
  auto less = [](const core::Value& a, const core::Value& b) {
    if (a.isNumber() && b.isNumber()) return a.asNumber() < b.asNumber();
    if (a.isDate() && b.isDate()) return a.asDate() < b.asDate();
    if (a.isText() && b.isText()) return a.asText() < b.asText();
    return false;
  };
  // Example: x 5 with min 10 shows the lower limit and answers false.
  if (!min.isNil() && less(x, min)) {
    ZMSGINFO("El límite inferior es " + min.toDisplay(), "Valor incorrecto");
    return false;
  }
  if (!max.isNil() && less(max, x)) {
    ZMSGINFO("El límite superior es " + max.toDisplay(), "Valor incorrecto");
    return false;
  }
  return true;
}

// ---------------------------------------------------------------------------------------------
// Date-range box

bool MSGDATE(core::Date& from, core::Date& to, const MsgDateOptions& o) {
  MsgRequest request{MsgKind::Date, o.title, o.banner, {}, 1, 0, 1, core::Value::array({from, to})};
  MsgAnswer answer;
  if (ScopedMsgAnswers* scope = ScopedMsgAnswers::current(); scope && scope->answer(request, answer)) {
    if (answer.option != 1) return false;
    // An accepting answer without a two-element array still returns true and leaves both dates as
    // they were.
    if (answer.value.isArray() && answer.value.asArray().size() == 2) {
      from = answer.value.asArray()[0].asDate();
      to = answer.value.asArray()[1].asDate();
    }
    return true;
  }
  QDialog box(ownerWindow());
  box.setObjectName(QStringLiteral("MSGDATE"));
  box.setWindowTitle(q(o.title));
  box.setFixedSize(320, 200);
  QLabel* banner = makeBanner(&box, q(o.banner), msgColours(1), programFont("MS Sans Serif", 14));
  banner->setGeometry(0, 0, 320, 40);
  auto* fromLabel = new QLabel(q(o.fromLabel), &box);
  fromLabel->move(30, 53);
  auto* toLabel = new QLabel(q(o.toLabel), &box);
  toLabel->move(30, 83);
  auto makeDate = [&box](const core::Date& d, const char* name, int top) {
    auto* edit = new QDateEdit(&box);
    edit->setObjectName(QLatin1String(name));
    edit->setDisplayFormat(QStringLiteral("dd/MM/yyyy"));
    edit->setCalendarPopup(true);
    // An empty date starts on today, so accepting it returns today's date rather than an empty
    // one.
    const core::Date shown = d.isEmpty() ? core::Date::today() : d;
    edit->setDate(QDate(shown.year(), shown.month(), shown.day()));
    edit->setGeometry(170, top, 110, 26);
    return edit;
  };
  QDateEdit* fromEdit = makeDate(from, "from", 50);
  QDateEdit* toEdit = makeDate(to, "to", 80);
  QPushButton* ok = makeOkButton(&box, QStringLiteral("Aceptar"), msgInputButtonFont());
  ok->setDefault(true);
  QObject::connect(ok, &QPushButton::clicked, &box, &QDialog::accept);
  // With `panel` the box has no cancel button; closing the window still rejects.
  if (o.panel) {
    ok->setGeometry(30, 150, 140, 45);
  } else {
    ok->setGeometry(20, 120, 130, 45);
    QPushButton* cancel = makeCancelButton(&box, QStringLiteral("Cancelar"), msgInputButtonFont());
    cancel->setGeometry(160, 120, 130, 45);
    QObject::connect(cancel, &QPushButton::clicked, &box, &QDialog::reject);
  }
  if (runMsgDialog(box, false) != QDialog::Accepted) return false;
  QDate f = fromEdit->date(), t = toEdit->date();
  from = core::Date(f.year(), f.month(), f.day());
  to = core::Date(t.year(), t.month(), t.day());
  return true;
}

// ---------------------------------------------------------------------------------------------
// List box over rows in memory

namespace {

// The rows' table, one item per cell bound to its row's position, sortable, the first row chosen;
// `firstRowLength` is the first row's text length.
QTableWidget* arrayTable(QDialog& box, const core::Array& rows, const std::vector<std::string>& headers,
                         int& firstRowLength) {
  // A row that is not an array shows as a one-cell row. The table has as many columns as the
  // widest row, so shorter rows have cells with no item.
  auto cellsOf = [](const core::Value& row) { return row.isArray() ? row.asArray() : core::Array{row}; };
  int columns = 0;
  for (const auto& row : rows) columns = std::max(columns, static_cast<int>(cellsOf(row).size()));
  auto* table = new QTableWidget(static_cast<int>(rows.size()), columns, &box);
  table->setObjectName(QStringLiteral("rows"));
  table->verticalHeader()->hide();
  table->setSelectionBehavior(QAbstractItemView::SelectRows);
  table->setSelectionMode(QAbstractItemView::SingleSelection);
  table->setEditTriggers(QAbstractItemView::NoEditTriggers);
  table->setAlternatingRowColors(true);
  QPalette palette = table->palette();
  palette.setColor(QPalette::AlternateBase, QColor(192, 192, 192));
  table->setPalette(palette);
  if (headers.empty()) {
    table->horizontalHeader()->hide();
  } else {
    QStringList labels;
    for (const auto& h : headers) labels << q(h);
    table->setHorizontalHeaderLabels(labels);
  }
  for (int r = 0; r < static_cast<int>(rows.size()); ++r) {
    core::Array cells = cellsOf(rows[r]);
    for (int c = 0; c < static_cast<int>(cells.size()); ++c) {
      auto* item = new QTableWidgetItem(q(cells[c].isText() ? cells[c].asText() : cells[c].toDisplay()));
      item->setData(Qt::UserRole, r + 1);  // the row's position in the data, whatever the order shown
      if (cells[c].isNumber()) item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
      table->setItem(r, c, item);
      // Counts the characters in the first row's cells, which MSGARRAY uses to size the box.
      if (r == 0) firstRowLength += static_cast<int>(item->text().size());
    }
  }
  // Sorting is turned on only after every item is placed, because a sorting QTableWidget moves
  // rows while they are being filled.
  table->setSortingEnabled(true);
  table->selectRow(0);
  return table;
}

// "Permitir búsquedas por filtro" and the filter it shows, at `top`; the top under them.
int arrayFilter(QDialog& box, QTableWidget* table, int top, int width) {
  auto* allow = new QCheckBox(QStringLiteral("Permitir búsquedas por filtro"), &box);
  allow->setObjectName(QStringLiteral("filterSwitch"));
  allow->setGeometry(10, top, width - 20, 22);
  auto* filterEdit = new QLineEdit(&box);
  filterEdit->setObjectName(QStringLiteral("filter"));
  filterEdit->setGeometry(10, top + 24, width - 20, 24);
  filterEdit->hide();
  top += 50;
  // Unchecking hides and clears the filter, and the emptied text shows every row again through
  // textChanged.
  QObject::connect(allow, &QCheckBox::toggled, filterEdit, [filterEdit](bool on) {
    filterEdit->setVisible(on);
    if (!on) filterEdit->clear();
  });
  // The typed text is compared as plain text with each cell, never evaluated.
  QObject::connect(filterEdit, &QLineEdit::textChanged, table, [table](const QString& text) {
    for (int r = 0; r < table->rowCount(); ++r) {
      // A row stays visible when any cell contains the text, ignoring case; an empty text shows
      // all rows.
      bool match = text.isEmpty();
      for (int c = 0; c < table->columnCount() && !match; ++c)
        if (QTableWidgetItem* item = table->item(r, c))
          match = item->text().contains(text, Qt::CaseInsensitive);
      table->setRowHidden(r, !match);
    }
  });
  return top;
}

}  // namespace

int MSGARRAY(const core::Value& data, const MsgArrayOptions& o) {
  // Non-array or empty data shows a stop box and answers 0 without asking any scope.
  if (!data.isArray()) {
    ZMSGSTOP("Imposible mostrar datos...\r\n\r\nTipo de datos " + std::string(1, data.typeLetter()));
    return 0;
  }
  const core::Array& rows = data.asArray();
  if (rows.empty()) {
    ZMSGSTOP("No hay datos a mostrar...");
    return 0;
  }
  MsgRequest request{MsgKind::Array, o.title, o.banner, o.headers, 1, 0, 1, data};
  MsgAnswer answer;
  if (ScopedMsgAnswers* scope = ScopedMsgAnswers::current(); scope && scope->answer(request, answer))
    return (answer.option >= 1 && answer.option <= static_cast<int>(rows.size())) ? answer.option : 0;

  QApplication::setOverrideCursor(Qt::WaitCursor);
  QDialog box(ownerWindow());
  box.setObjectName(QStringLiteral("MSGARRAY"));
  box.setWindowTitle(q(o.title));
  int firstRowLength = 0;
  QTableWidget* table = arrayTable(box, rows, o.headers, firstRowLength);
  QFontMetrics metrics(box.font());
  // The width is the width of "B" times the longer of the first row's text and the banner, plus
  // 50. With headers it is at least the header length plus 40, and it is capped at 90% of the
  // screen.
  int width = metrics.horizontalAdvance(QLatin1Char('B')) *
                  std::max<int>(firstRowLength, static_cast<int>(q(o.banner).size())) +
              50;
  const int visible = std::min<int>(15, static_cast<int>(rows.size()));
  // At most 15 rows are shown: 40 rows give 15*20+172 = 472 pixels.
  int height = visible * 20 + 172;
  if (!o.headers.empty()) {
    table->resizeColumnsToContents();
    width = std::max(width, table->horizontalHeader()->length() + 40);
  }
  width = std::min(width, screenSize().width() * 9 / 10);
  box.resize(width, height);
  // The banner is always built but hidden when empty, so the table then starts at the top.
  QLabel* banner = makeBanner(&box, q(o.banner), msgColours(1), programFont("MS Sans Serif", 10));
  int top = 0;
  if (!o.banner.empty()) {
    banner->setGeometry(0, 0, width, 30);
    top = 32;
  } else {
    banner->hide();
  }
  if (o.filter) top = arrayFilter(box, table, top, width);
  table->setGeometry(5, top + 5, width - 10, height - top - 70);
  // The answer is the data position stored in the item, so sorting or filtering does not change
  // which row is returned. With no current item the row's first cell is used, and if there is none
  // the answer is 0.
  auto chosen = [table]() {
    QTableWidgetItem* item = table->currentItem();
    if (!item) item = table->item(table->currentRow(), 0);
    return item ? item->data(Qt::UserRole).toInt() : 0;
  };
  QPushButton* ok = makeOkButton(&box, okCaption(), msgInputButtonFont());
  ok->setDefault(true);
  ok->setGeometry(o.cancel ? width / 2 - 145 : width / 2 - 70, height - 58, 140, 50);
  QObject::connect(ok, &QPushButton::clicked, &box, [&box, chosen] { box.done(chosen()); });
  QObject::connect(table, &QTableWidget::cellDoubleClicked, &box, [&box, chosen] { box.done(chosen()); });
  if (o.cancel) {
    QPushButton* cancel = makeCancelButton(&box, cancelCaption(), msgInputButtonFont());
    cancel->setGeometry(width / 2 + 5, height - 58, 140, 50);
    QObject::connect(cancel, &QPushButton::clicked, &box, [&box] { box.done(0); });
  }
  // The wait cursor covers only the building of the box and is lifted before it runs.
  QApplication::restoreOverrideCursor();
  table->setFocus();
  int result = runMsgDialog(box, false);
  // Results below zero become 0.
  return result < 0 ? 0 : result;
}

namespace {

bool offGuiThread() {
  // This is false before a QCoreApplication exists, so hooks then show their boxes on the calling
  // thread.
  return QCoreApplication::instance() && QThread::currentThread() != QCoreApplication::instance()->thread();
}

// A message from another thread is shown on the GUI thread, without waiting for it to be read.
MessageHook boxHook(void (*box)(const std::string& text, const std::string& title)) {
  // The hook receives title then text while the boxes take text then title; the copies let the
  // queued call outlive the hook's views.
  return [box](std::string_view title, std::string_view text) {
    std::string t(title), m(text);
    if (offGuiThread()) {
      QMetaObject::invokeMethod(
          QCoreApplication::instance(), [box, t, m] { box(m, t); }, Qt::QueuedConnection);
      return;
    }
    box(m, t);
  };
}

}  // namespace

void installMessageBoxHook() {
  setMessageHook(boxHook([](const std::string& text, const std::string& title) { ZMSGSTOP(text, title); }));
  setWarningHook(
      boxHook([](const std::string& text, const std::string& title) { ZMSGWARNING(text, title); }));
  // A question from another thread waits for the answer on the GUI thread.
  setQuestionHook([](std::string_view title, std::string_view text, bool defaultYes) {
    std::string t(title), m(text);
    // defaultYes makes "Sí" the default button, otherwise "No".
    auto ask = [t, m, defaultYes] { return ZMSGYESNO(m, t, defaultYes ? 1 : 2); };
    // A blocking queued call made from the GUI thread itself would never return, so that thread
    // asks directly.
    if (!offGuiThread()) return ask();
    bool answer = defaultYes;
    // This thread blocks until the GUI thread has asked, then returns the answer it gave.
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [&answer, ask] { answer = ask(); }, Qt::BlockingQueuedConnection);
    return answer;
  });
}

}  // namespace noravik::foundation
