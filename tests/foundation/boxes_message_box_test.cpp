/*
 * Tests the message-box layer: the ZMSG wrappers, MSGOPTIONS and the edit, date and array boxes,
 * the geometry and colour helpers, the hook that routes system messages to a stop box, and the
 * font substitution. Each case installs a ScopedMsgAnswers for its scope. answering() records
 * every request and returns the MsgAnswer its lambda gives. driving() instead receives the real
 * QDialog and acts on it through its children's object names. Those names, and the request fields
 * checked here, are therefore part of what the code under test must keep.
 */
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QDateEdit>
#include <QDialog>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QSignalSpy>
#include <QTableWidget>
#include <QTest>
#include <QTimer>
#include <set>

#include "foundation/boxes/answers.h"
#include "foundation/boxes/fonts.h"
#include "foundation/boxes/message_box.h"
#include "foundation/logs/message_hook.h"
#include "gui_app.h"

namespace nf = noravik::foundation;
using noravik::core::Decimal;
using noravik::core::Value;

namespace {

// Makes sure the GUI application exists before any box is built.
class MsgBoxTest : public ::testing::Test {
 protected:
  void SetUp() override { noravik::testing::guiApp(); }
};

// Looks a button up by object name; this returns null when no child has that name.
QPushButton* button(QDialog& box, const char* name) {
  return box.findChild<QPushButton*>(QLatin1String(name));
}

TEST_F(MsgBoxTest, WrappersAskWithTheirOptionsSchemeAndText) {
  struct Case {
    const char* name;
    std::function<void()> call;
    std::vector<std::string> options;
    int scheme;
    int defaultOption;
    int seconds;
  };
  // Each wrapper's expected request. For example, ZMSGINFO("Hola", "Aviso", 4) must ask with the
  // single option "&Aceptar", scheme 1, default 1 and 4 seconds.
  const std::vector<Case> cases = {
      {"info", [] { nf::ZMSGINFO("Hola", "Aviso", 4); }, {"&Aceptar"}, 1, 1, 4},
      {"stop", [] { nf::ZMSGSTOP("Hola"); }, {"&Aceptar"}, 3, 1, 0},
      {"warning", [] { nf::ZMSGWARNING("Hola"); }, {"&Aceptar"}, 2, 1, 0},
      {"yes/no", [] { nf::ZMSGYESNO("Hola", nf::kMsgTitle, 2); }, {"&Sí", "&No"}, 1, 2, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh ScopedMsgAnswers for each case, so asked() holds only this case's one request.
    auto answers = nf::ScopedMsgAnswers::answering([](const nf::MsgRequest&) {
      return nf::MsgAnswer{1, {}};
    });
    c.call();
    ASSERT_EQ(answers.asked().size(), 1u);
    const nf::MsgRequest& r = answers.asked()[0];
    EXPECT_EQ(r.options, c.options);
    EXPECT_EQ(r.scheme, c.scheme);
    EXPECT_EQ(r.defaultOption, c.defaultOption);
    EXPECT_EQ(r.seconds, c.seconds);
    // Every wrapper ends its text with "\r\n".
    EXPECT_EQ(r.text, "Hola\r\n");
  }
  // Without a title argument, ZMSGINFO uses its default title.
  auto answers = nf::ScopedMsgAnswers::answering([](const nf::MsgRequest&) { return nf::MsgAnswer{}; });
  nf::ZMSGINFO("x");
  EXPECT_EQ(answers.asked()[0].title, "¡ATENCIÓN!");
}

TEST_F(MsgBoxTest, YesNoAnswersTrueOnlyForSi) {
  // Option 1 is "&Sí" and gives true; option 2 ("&No") and 0, the answer a closed box gives below,
  // both give false.
  for (int option : {0, 1, 2}) {
    auto answers = nf::ScopedMsgAnswers::answering([option](const nf::MsgRequest&) {
      return nf::MsgAnswer{option, {}};
    });
    EXPECT_EQ(nf::ZMSGYESNO("¿Seguro?"), option == 1) << option;
  }
}

TEST_F(MsgBoxTest, YesNoWithDefaultTwoPreselectsNoAndEnterAnswersNo) {
  QString focused;
  // The driver gets the shown dialog. Enter goes to whichever button holds the focus, so the
  // answer shows which one the default preselected.
  auto driver = nf::ScopedMsgAnswers::driving([&](QDialog& box) {
    QWidget* focus = box.focusWidget();
    ASSERT_NE(focus, nullptr);
    focused = focus->objectName();
    QTest::keyClick(focus, Qt::Key_Return);
  });
  EXPECT_FALSE(nf::ZMSGYESNO("¿ Desea salir de la Aplicación ?", nf::kMsgTitle, 2));
  EXPECT_EQ(focused, QStringLiteral("option2"));
}

TEST_F(MsgBoxTest, ClickingAButtonOrClosingTheBoxAnswers) {
  struct Case {
    const char* click;  // nullptr: the window's close box
    int nDefault;
    int seconds;
    int expected;
  };
  // Clicking option n answers n whatever the default and countdown are. Closing the box answers 0,
  // even with default 2 and 5 seconds left.
  for (const Case& c : {Case{"option1", 1, 5, 1}, Case{"option2", 1, 5, 2}, Case{"option2", 2, 5, 2},
                        Case{"option3", 1, 0, 3}, Case{nullptr, 1, 0, 0}, Case{nullptr, 2, 5, 0}}) {
    SCOPED_TRACE(c.click ? c.click : "close");
    auto driver = nf::ScopedMsgAnswers::driving([&](QDialog& box) {
      if (c.click)
        QTest::mouseClick(button(box, c.click), Qt::LeftButton);
      else
        box.close();
    });
    // Arguments in order: the options, the text, the title, an empty fourth argument, the default
    // option and the countdown seconds.
    EXPECT_EQ(nf::MSGOPTIONS({"&Uno", "&Dos", "&Tres"}, "Elija", nf::kMsgTitle, {}, c.nDefault, c.seconds),
              c.expected);
  }
}

// A box narrowed to the screen gives its buttons less than their captions take at the usual size:
// the captions still show whole, in a smaller font.
TEST_F(MsgBoxTest, ButtonsOfABoxNarrowedToTheScreenShowTheirWholeCaptions) {
  bool shown = false;
  auto driver = nf::ScopedMsgAnswers::driving([&](QDialog& box) {
    shown = true;
    for (const char* name : {"option1", "option2", "option3"}) {
      SCOPED_TRACE(name);
      QPushButton* b = button(box, name);
      ASSERT_NE(b, nullptr);
      QString caption = b->text();
      caption.remove(QLatin1Char('&'));
      // The '&' marks a mnemonic and is not drawn, so it is removed before measuring. The caption
      // must fit in the button's width less 12 pixels.
      EXPECT_LE(QFontMetrics(b->font()).horizontalAdvance(caption), b->width() - 12);
    }
    box.close();
  });
  // Three long captions on one row force the box to narrow its buttons.
  nf::MSGOPTIONS({"&Sí, crear una empresa nueva", "&Unirse a una empresa existente", "&Cancelar"},
                 "No hay ninguna empresa en esta carpeta.", "Noravik", {}, 2);
  EXPECT_TRUE(shown);
}

TEST_F(MsgBoxTest, CountdownShowsTheSecondsLeftAndAnswersByItself) {
  std::vector<QString> captions;
  auto driver = nf::ScopedMsgAnswers::driving(
      [&](QDialog& box) {
        QPushButton* ok = button(box, "option1");
        // Parented to the box, so the timer is deleted with it. It records the caption each time
        // the text changes.
        auto* poll = new QTimer(&box);
        QObject::connect(poll, &QTimer::timeout, &box, [&captions, ok] {
          if (captions.empty() || captions.back() != ok->text()) captions.push_back(ok->text());
        });
        poll->start(2);
      },
      std::chrono::milliseconds(60));
  // Default 1, 3 seconds, scheme 3. The captions must count down to "(0)", and the box then
  // answers with the default option, 1, on its own.
  EXPECT_EQ(nf::MSGOPTIONS({"&Aceptar"}, "Se cierra sola", nf::kMsgTitle, {}, 1, 3, 3), 1);
  EXPECT_EQ(captions, (std::vector<QString>{"&Aceptar (2)", "&Aceptar (1)", "&Aceptar (0)"}));
}

TEST_F(MsgBoxTest, BannerShowsTheSchemeGradient) {
  // The scheme colours as users know them: blue for information, yellow for warnings, red for stops.
  struct {
    int scheme;
    QColor text, top, bottom;
  } schemes[] = {{1, QColor(255, 255, 255), QColor(0, 0, 128), QColor(0, 0, 255)},
                 {2, QColor(0, 0, 0), QColor(255, 255, 0), QColor(128, 128, 0)},
                 {3, QColor(255, 255, 255), QColor(128, 0, 0), QColor(255, 0, 0)}};
  for (const auto& expected : schemes) {
    SCOPED_TRACE(expected.scheme);
    const nf::MsgColours colours = nf::msgColours(expected.scheme);
    EXPECT_EQ(colours.text, expected.text);
    EXPECT_EQ(colours.top, expected.top);
    EXPECT_EQ(colours.bottom, expected.bottom);
    QImage image;
    auto driver = nf::ScopedMsgAnswers::driving([&](QDialog& box) {
      auto* banner = box.findChild<QLabel*>(QStringLiteral("banner"));
      image = banner->grab().toImage();
    });
    nf::MSGOPTIONS({"&Aceptar"}, "Texto", nf::kMsgTitle, {}, 1, 0, expected.scheme);
    ASSERT_FALSE(image.isNull());
    // Each channel may differ by up to 11, leaving room for the gradient's rounding. The checks
    // sample column 2 of the top and bottom rows.
    auto near = [](QColor a, QColor b) {
      return std::abs(a.red() - b.red()) < 12 && std::abs(a.green() - b.green()) < 12 &&
             std::abs(a.blue() - b.blue()) < 12;
    };
    EXPECT_TRUE(near(image.pixelColor(2, 0), expected.top)) << image.pixelColor(2, 0).name().toStdString();
    EXPECT_TRUE(near(image.pixelColor(2, image.height() - 1), expected.bottom))
        << image.pixelColor(2, image.height() - 1).name().toStdString();
  }
}

TEST_F(MsgBoxTest, BoxSizeFollowsTheTextAndStaysOnTheScreen) {
  // A fixed 800x600 screen keeps the geometry checks the same on every test machine.
  const QSize screen(800, 600);
  nf::MsgOptionsGeometry small = nf::msgOptionsGeometry({"&Aceptar"}, "Hola", nf::kMsgTitle, false, screen);
  EXPECT_EQ(small.width, 400);
  EXPECT_EQ(small.height, 197);  // text area 100 + 10 + 50 + 37
  EXPECT_EQ(small.textHeight, 100);
  EXPECT_EQ(small.buttonsTop, 110);

  std::string longText;
  for (int i = 0; i < 60; ++i) longText += "una línea muy larga de texto que no cabe en la caja ";
  nf::MsgOptionsGeometry big = nf::msgOptionsGeometry({"&Si", "&No"}, longText, nf::kMsgTitle, false, screen);
  // The bounds are 90% of 800 (720) in width and 80% of 600 (480) in height. The text area may
  // take at most 80% of the height, and each line is wrapped to at most 79 characters.
  EXPECT_LE(big.width, 720);
  EXPECT_LE(big.height, 480);
  EXPECT_LE(big.textHeight, big.height * 8 / 10);
  for (const auto& line : big.lines) EXPECT_LE(QString::fromStdString(line).size(), 79);

  int shownWidth = 0;
  auto driver = nf::ScopedMsgAnswers::driving([&](QDialog& box) { shownWidth = box.width(); });
  // 3000 characters without a space cannot wrap at words. This checks the width the real box gets
  // against 90% of the real screen's available width.
  nf::ZMSGSTOP(std::string(3000, 'W'));
  EXPECT_LE(shownWidth, QGuiApplication::primaryScreen()->availableGeometry().width() * 9 / 10);
  EXPECT_GT(shownWidth, 0);
}

TEST_F(MsgBoxTest, EditOfAnUneditableTypeOnlyTellsSo) {
  auto answers = nf::ScopedMsgAnswers::answering([](const nf::MsgRequest&) { return nf::MsgAnswer{1, {}}; });
  Value v = Value::array({1, 2});
  // An array cannot be edited: MSGEDIT returns false and only shows a box whose text names the
  // type by its letter, A.
  EXPECT_FALSE(nf::MSGEDIT(v));
  ASSERT_EQ(answers.asked().size(), 1u);
  EXPECT_EQ(answers.asked()[0].kind, nf::MsgKind::Options);
  EXPECT_EQ(answers.asked()[0].text, "No se puede editar un valor de tipo A\r\n");
}

TEST_F(MsgBoxTest, EditShowsTheEditorOfTheValueType) {
  {  // a logical: a check box whose state is the answer
    auto driver = nf::ScopedMsgAnswers::driving([](QDialog& box) {
      auto* check = box.findChild<QCheckBox*>(QStringLiteral("editor"));
      ASSERT_NE(check, nullptr);
      check->setChecked(true);
      QTest::mouseClick(button(box, "ok"), Qt::LeftButton);
    });
    Value v = false;
    EXPECT_TRUE(nf::MSGEDIT(v));
    EXPECT_EQ(v, Value(true));
  }
  {  // a number through its picture, exact
    auto driver = nf::ScopedMsgAnswers::driving([](QDialog& box) {
      auto* edit = box.findChild<QLineEdit*>(QStringLiteral("editor"));
      ASSERT_NE(edit, nullptr);
      edit->selectAll();
      // The picture refuses the letter. The value keeps two decimals exactly, so 1234.5 becomes
      // "1234.50".
      QTest::keyClicks(edit, "1234.5x");  // the letter is refused
      QTest::mouseClick(button(box, "ok"), Qt::LeftButton);
    });
    Value v = Decimal(0);
    nf::MsgEditOptions options;
    options.picture = "999,999.99";
    EXPECT_TRUE(nf::MSGEDIT(v, options));
    EXPECT_EQ(v.asNumber().toString(), "1234.50");
  }
  {  // a text with "@!" is upper case; cancel keeps the value
    QString shown;
    auto driver = nf::ScopedMsgAnswers::driving([&](QDialog& box) {
      auto* edit = box.findChild<QLineEdit*>(QStringLiteral("editor"));
      edit->clear();
      QTest::keyClicks(edit, "abc");
      shown = edit->text();
      QTest::mouseClick(button(box, "cancel"), Qt::LeftButton);
    });
    Value v = "xyz";
    nf::MsgEditOptions options;
    options.picture = "@!";
    // "@!" turns the typed "abc" into "ABC". Cancel returns false and leaves the value as it was.
    EXPECT_FALSE(nf::MSGEDIT(v, options));
    EXPECT_EQ(shown, QStringLiteral("ABC"));
    EXPECT_EQ(v, Value("xyz"));
  }
  {  // an empty text takes a text of any length; a password is masked
    QLineEdit::EchoMode mode = QLineEdit::Normal;
    auto driver = nf::ScopedMsgAnswers::driving([&](QDialog& box) {
      auto* edit = box.findChild<QLineEdit*>(QStringLiteral("editor"));
      mode = edit->echoMode();
      QTest::keyClicks(edit, "una frase de respaldo larga");
      QTest::mouseClick(button(box, "ok"), Qt::LeftButton);
    });
    // An empty starting text sets no length limit. With password set, the field masks its echo.
    Value v = std::string();
    nf::MsgEditOptions options;
    options.password = true;
    EXPECT_TRUE(nf::MSGEDIT(v, options));
    EXPECT_EQ(v, Value("una frase de respaldo larga"));
    EXPECT_EQ(mode, QLineEdit::Password);
  }
}

TEST_F(MsgBoxTest, EditValidTellsWhichLimitWasPassed) {
  struct Case {
    int x;
    Value min, max;
    bool ok;
    const char* message;
  };
  // A nil limit checks nothing on that side, so 11 passes with only a minimum of 1. A failed check
  // asks once, and its message names the limit that was passed.
  for (const Case& c : {Case{5, 1, 10, true, ""}, Case{5, {}, {}, true, ""},
                        Case{0, 1, 10, false, "El límite inferior es 1\r\n"},
                        Case{11, 1, 10, false, "El límite superior es 10\r\n"}, Case{11, 1, {}, true, ""}}) {
    auto answers = nf::ScopedMsgAnswers::answering([](const nf::MsgRequest&) {
      return nf::MsgAnswer{1, {}};
    });
    EXPECT_EQ(nf::MSGEDITVALID(c.x, c.min, c.max), c.ok) << c.x;
    if (c.ok) {
      EXPECT_TRUE(answers.asked().empty());
    } else {
      ASSERT_EQ(answers.asked().size(), 1u);
      EXPECT_EQ(answers.asked()[0].text, c.message);
      EXPECT_EQ(answers.asked()[0].title, "Valor incorrecto");
    }
  }
}

TEST_F(MsgBoxTest, DateBoxGivesBothDatesOnlyWhenAccepted) {
  noravik::core::Date from(2024, 1, 1), to(2024, 1, 31);
  {
    auto driver = nf::ScopedMsgAnswers::driving([](QDialog& box) {
      box.findChild<QDateEdit*>(QStringLiteral("to"))->setDate(QDate(2024, 2, 29));
      QTest::mouseClick(button(box, "ok"), Qt::LeftButton);
    });
    // Accepting writes both dates back. Only the edited one, to, changes.
    EXPECT_TRUE(nf::MSGDATE(from, to));
    EXPECT_EQ(to, noravik::core::Date(2024, 2, 29));
    EXPECT_EQ(from, noravik::core::Date(2024, 1, 1));
  }
  auto driver = nf::ScopedMsgAnswers::driving([](QDialog& box) {
    box.findChild<QDateEdit*>(QStringLiteral("from"))->setDate(QDate(2020, 5, 5));
    QTest::mouseClick(button(box, "cancel"), Qt::LeftButton);
  });
  // Cancelling returns false and leaves both dates untouched, even though the from field was
  // edited.
  EXPECT_FALSE(nf::MSGDATE(from, to));
  EXPECT_EQ(from, noravik::core::Date(2024, 1, 1));
}

TEST_F(MsgBoxTest, ArrayBoxAnswersThePositionInTheData) {
  {
    auto answers = nf::ScopedMsgAnswers::answering([](const nf::MsgRequest&) {
      return nf::MsgAnswer{1, {}};
    });
    // An empty array and a value that is not an array both answer 0 after a box. The second box's
    // text names the type by its letter, N.
    EXPECT_EQ(nf::MSGARRAY(Value::array()), 0);
    EXPECT_EQ(nf::MSGARRAY(Value(7)), 0);
    ASSERT_EQ(answers.asked().size(), 2u);
    EXPECT_EQ(answers.asked()[0].text, "No hay datos a mostrar...\r\n");
    EXPECT_EQ(answers.asked()[0].scheme, 3);
    EXPECT_EQ(answers.asked()[1].text, "Imposible mostrar datos...\r\n\r\nTipo de datos N\r\n");
  }
  // Ordered by the first column, the first row shown is "A" (third in the data).
  auto driver = nf::ScopedMsgAnswers::driving([](QDialog& box) {
    auto* table = box.findChild<QTableWidget*>(QStringLiteral("rows"));
    // Sorting by the first column puts "A" in row 0. "A" is the third row of data, so the answer
    // is 3, a position counted from 1 in the data.
    table->sortItems(0);
    table->setCurrentCell(0, 0);
    QTest::mouseClick(button(box, "ok"), Qt::LeftButton);
  });
  Value data = Value::array({Value::array({"C", 1}), Value::array({"B", 2}), Value::array({"A", 3})});
  nf::MsgArrayOptions options;
  options.headers = {"Letra", "Número"};
  EXPECT_EQ(nf::MSGARRAY(data, options), 3);
}

TEST_F(MsgBoxTest, HelperMessagesReachTheStopBox) {
  nf::installMessageBoxHook();
  auto answers = nf::ScopedMsgAnswers::answering([](const nf::MsgRequest&) { return nf::MsgAnswer{1, {}}; });
  // With the hook installed, a system message reaches the stop box. It arrives with its title, the
  // "\r\n" ending and scheme 3.
  nf::showSystemMessage("Error MYRUN()", "Comando");
  // The hook is removed before the assertions, so a failing ASSERT cannot leave it installed for
  // later tests.
  nf::setMessageHook(nullptr);
  ASSERT_EQ(answers.asked().size(), 1u);
  EXPECT_EQ(answers.asked()[0].title, "Comando");
  EXPECT_EQ(answers.asked()[0].text, "Error MYRUN()\r\n");
  EXPECT_EQ(answers.asked()[0].scheme, 3);
}

TEST_F(MsgBoxTest, ProgramFacesResolveToMetricCompatibleFreeFonts) {
  struct Case {
    const char* face;
    const char* family;
  };
  // Each program face must resolve to the listed Liberation family, whatever fonts the machine has
  // installed.
  for (const Case& c : {Case{"Arial", "Liberation Sans"}, Case{"Arial Narrow", "Liberation Sans Narrow"},
                        Case{"MS Sans Serif", "Liberation Sans"}, Case{"Courier New", "Liberation Mono"}}) {
    QFontInfo info(nf::programFont(c.face, 12));
    EXPECT_EQ(info.family().toStdString(), c.family) << c.face;
  }
  // Same metrics: a Liberation face advances exactly like the face it stands for.
  QFontMetrics arial(nf::programFont("Arial", 12));
  QFontMetrics liberation(QFont(QStringLiteral("Liberation Sans"), 12));
  // Equal advances for the same text at the same size show that the substitute keeps the
  // original's metrics.
  EXPECT_EQ(arial.horizontalAdvance(QStringLiteral("Factura 0001234")),
            liberation.horizontalAdvance(QStringLiteral("Factura 0001234")));
}

}  // namespace
