// Numbers typed as Mexicans write them into every kind of numeric entry (the input box with its
// default picture and with the exchange rate's, an edit and a grid cell whose pictures carry the
// European flag): the point marks the decimals and the comma separates thousands; a number whose
// meaning is doubtful is refused with a message, never read as another number.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>
#include <QWidget>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "foundation/boxes/answers.h"
#include "foundation/boxes/message_box.h"
#include "gui_app.h"
#include "ui/array_browse.h"
#include "ui/edits.h"

namespace ui = noravik::ui;
namespace nf = noravik::foundation;
using noravik::core::Decimal;
using noravik::core::Value;

namespace {

// What an entry kept after the text was typed and left, and the stop boxes it showed meanwhile.
struct NumericEntryResult {
  std::optional<std::string> value;  // nothing: the entry gave no number (the box was cancelled)
  std::vector<std::string> stops;
};

// Answers every stop box, noting its text, for the scope's life.
struct NumericEntryStops {
  std::vector<std::string> texts;
  nf::ScopedMsgAnswers answers = nf::ScopedMsgAnswers::answering([this](const nf::MsgRequest& r) {
    texts.push_back(r.text);
    return nf::MsgAnswer{1, {}};
  });
};

// The input box over a number with `picture` (the box's own default when empty): the text typed and
// "Aceptar"; a box still open after it (the number refused) is cancelled.
NumericEntryResult typeIntoInputBox(const char* picture, const char* text) {
  NumericEntryResult result;
  auto driver = nf::ScopedMsgAnswers::driving([&](QDialog& box) {
    auto* edit = box.findChild<QLineEdit*>(QStringLiteral("editor"));
    ASSERT_NE(edit, nullptr);
    edit->selectAll();
    QTest::keyClicks(edit, QString::fromUtf8(text));
    NumericEntryStops stops;
    QTest::mouseClick(box.findChild<QPushButton*>(QStringLiteral("ok")), Qt::LeftButton);
    result.stops = stops.texts;
    if (box.isVisible())
      QTest::mouseClick(box.findChild<QPushButton*>(QStringLiteral("cancel")), Qt::LeftButton);
  });
  Value v = Decimal(3);
  nf::MsgEditOptions options;
  if (picture[0]) options.picture = picture;
  if (nf::MSGEDIT(v, options)) result.value = v.asNumber().normalized().toString();
  return result;
}

// An edit of that picture holding 3: the text typed over it, then the focus taken elsewhere.
NumericEntryResult typeIntoEdit(const char* picture, const char* text) {
  QWidget window;
  auto* layout = new QVBoxLayout(&window);
  auto* edit = new ui::TMaskEdit;
  edit->SetPicture(picture);
  edit->SetNumber(Decimal(3));
  auto* next = new ui::TEdit;
  layout->addWidget(edit);
  layout->addWidget(next);
  window.show();
  QApplication::setActiveWindow(&window);
  EXPECT_TRUE(QTest::qWaitForWindowActive(&window));
  edit->setFocus();
  edit->selectAll();
  QTest::keyClicks(edit, QString::fromUtf8(text));
  NumericEntryStops stops;
  next->setFocus();
  QApplication::processEvents();
  return {edit->Value().normalized().toString(), stops.texts};
}

// A grid cell of that picture holding 3: the text typed into it and Enter.
NumericEntryResult typeIntoGridCell(const char* picture, const char* text) {
  QWidget window;
  window.resize(400, 200);
  auto* grid = new ui::TArrayBrowse(&window);
  grid->setGeometry(0, 0, 400, 200);
  Value rows = Value::array({Value::array({"A", Decimal(3)})});
  grid->SetArray(rows);
  for (const char* header : {"Clave", "Tipo de Cambio"}) {
    ui::TArrayBrwColumn column;
    column.cHeader = QString::fromUtf8(header);
    grid->AddColumn(column);
  }
  grid->Columns()[1].cPicture = picture;
  grid->Columns()[1].lEditable = true;
  grid->lAllowEdit = true;
  grid->Refresh();
  window.show();
  QApplication::setActiveWindow(&window);
  EXPECT_TRUE(QTest::qWaitForWindowActive(&window));
  grid->setFocus();
  grid->setCurrentIndex(grid->model()->index(0, 1));
  QTest::keyClick(grid, text[0]);  // the first key opens the cell's editor, the rest go to it
  QWidget* editor = grid->CurrentEditor();
  EXPECT_NE(editor, nullptr) << "the cell does not take what is typed";
  NumericEntryStops stops;
  if (editor) {
    QTest::keyClicks(editor, QString::fromUtf8(text + 1));
    QTest::keyClick(editor, Qt::Key_Return);
  }
  QApplication::processEvents();
  return {rows.asArray()[0].asArray()[1].asNumber().normalized().toString(), stops.texts};
}

TEST(NumericEntry, ThePointMarksTheDecimalsTheCommaTheThousandsAndADoubtfulNumberIsRefused) {
  noravik::testing::guiApp();
  struct Kind {
    const char* name;
    std::function<NumericEntryResult(const char* text)> type;
  };
  const std::vector<Kind> kinds = {
      {"input box, default picture", [](const char* t) { return typeIntoInputBox("", t); }},
      {"input box, exchange rate", [](const char* t) { return typeIntoInputBox("@E 99,999.9999", t); }},
      {"edit", [](const char* t) { return typeIntoEdit("@E 99,999.9999", t); }},
      {"grid cell", [](const char* t) { return typeIntoGridCell("@E 99,999.9999", t); }},
  };
  struct Case {
    const char* typed;
    const char* value;  // nullptr: refused, the entry keeps its 3
  };
  const Case cases[] = {
      {"17.25", "17.25"}, {"17,25", nullptr}, {"1,725.50", "1725.5"}, {"0.5", "0.5"}, {".5", "0.5"}};
  for (const Kind& kind : kinds) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(kind.name) + ": " + c.typed);
      const NumericEntryResult r = kind.type(c.typed);
      if (c.value) {
        EXPECT_EQ(r.value.value_or("(none)"), c.value);
        EXPECT_TRUE(r.stops.empty()) << r.stops.front();
      } else {
        EXPECT_EQ(r.value.value_or("3"), "3");
        ASSERT_EQ(r.stops.size(), 1u) << "the refusal is told";
        EXPECT_NE(r.stops[0].find("No se acepta el número «17,25»"), std::string::npos) << r.stops[0];
      }
    }
  }
}

}  // namespace
