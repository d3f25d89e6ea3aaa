/*
 * Exercises the noravik ui controls inside a running Qt application: plain and masked edits,
 * look-up edits, buttons and bars with rights handlers, option items, check boxes, combos, lists,
 * progress and status bars, the explorer bar's width rule and the tree view. The fixture calls
 * guiApp before each test so widgets are only built once the shared application is set up. Most
 * tests place their controls in a Form that is shown and made active, because focus, key clicks
 * and painting behave as on screen only in an active window. Painted colours are read back by
 * grabbing the widget. Settings changed with ZSETAPPDATA are reset inside the same test, so later
 * tests see the defaults.
 */
#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>
#include <QWidget>
#include <stdexcept>

#include "foundation/settings/appdata.h"
#include "gui_app.h"
#include "platform/core/error.h"
#include "ui/buttons.h"
#include "ui/control_settings.h"
#include "ui/edits.h"
#include "ui/lists.h"
#include "ui/panels.h"
#include "ui/tree_view.h"

namespace ui = noravik::ui;
using noravik::core::Decimal;
using noravik::core::Value;

namespace {

// Every test in this file uses this fixture, so guiApp runs before any widget of the test is
// created.
class ControlsTest : public ::testing::Test {
 protected:
  void SetUp() override { noravik::testing::guiApp(); }
};

// A shown, active window holding the controls under test, one under the other.
struct Form {
  // The window owns every control added through the layout, so the controls are destroyed with the
  // Form.
  QWidget window;
  // Built with the window as its parent, so it becomes the window's layout. It is declared after
  // the window so it is created after it.
  QVBoxLayout* layout = new QVBoxLayout(&window);
  template <typename T>
  T* add(T* widget) {
    layout->addWidget(widget);
    return widget;
  }
  void show() {
    // A fixed size keeps pixel positions and status-bar widths the same from run to run.
    window.resize(320, 240);
    window.show();
    // Focus and key events only reach a widget in the active window. The wait uses EXPECT so a
    // window that fails to activate is reported while the test still runs.
    QApplication::setActiveWindow(&window);
    EXPECT_TRUE(QTest::qWaitForWindowActive(&window));
  }
};

QColor pixel(QWidget* widget, int x, int y) {
  // grab renders the widget as it would appear on screen, and the coordinates are relative to the
  // widget.
  return widget->grab().toImage().pixelColor(x, y);
}

// A focused edit fills its inside with a pane colour and draws a two-pixel frame in the given
// blue. A plain edit and an amount edit (cargo "%") use different panes. Once focus moves to
// another field, neither pane colour is left.
TEST_F(ControlsTest, FocusedEditsShowTheirPaneAndFrame) {
  Form form;
  auto* plain = form.add(new ui::TEdit);
  auto* amount = form.add(new ui::TMaskEdit);
  amount->SetCargo(QStringLiteral("%"));
  auto* other = form.add(new ui::TEdit);
  form.show();

  struct Case {
    const char* name;
    QWidget* edit;
    QColor pane;
  };
  for (const Case& c :
       {Case{"plain edit", plain, QColor(135, 206, 250)}, Case{"amount", amount, QColor(176, 196, 222)}}) {
    SCOPED_TRACE(c.name);
    c.edit->setFocus();
    // Lets the focus change and the repaint it triggers be handled before the pixels are read.
    QApplication::processEvents();
    ASSERT_TRUE(c.edit->hasFocus());
    const int h = c.edit->height();
    // x = 6 lies inside the two-pixel frame, and half the height keeps the sample away from the
    // top and bottom edges.
    EXPECT_EQ(pixel(c.edit, 6, h / 2), c.pane);
    EXPECT_EQ(pixel(c.edit, 0, h / 2), QColor(0, 0, 255));  // the frame
    EXPECT_EQ(pixel(c.edit, 1, h / 2), QColor(0, 0, 255));
  }
  other->setFocus();
  QApplication::processEvents();
  // The casts are needed because a braced list needs one element type, and plain and amount have
  // different pointer types.
  for (QWidget* edit : {static_cast<QWidget*>(plain), static_cast<QWidget*>(amount)}) {
    EXPECT_NE(pixel(edit, 6, edit->height() / 2), QColor(135, 206, 250));
    EXPECT_NE(pixel(edit, 6, edit->height() / 2), QColor(176, 196, 222));
  }
}

// Down moves focus to the next field in layout order and Up moves it back. This holds across all
// three edit kinds.
TEST_F(ControlsTest, UpAndDownWalkTheFields) {
  Form form;
  auto* first = form.add(new ui::TEdit);
  auto* second = form.add(new ui::TMaskEdit);
  auto* third = form.add(new ui::TEditBtn);
  form.show();
  first->setFocus();
  QTest::keyClick(first, Qt::Key_Down);
  EXPECT_TRUE(second->hasFocus());
  QTest::keyClick(second, Qt::Key_Down);
  EXPECT_TRUE(third->hasFocus());
  QTest::keyClick(third, Qt::Key_Up);
  EXPECT_TRUE(second->hasFocus());
  QTest::keyClick(second, Qt::Key_Up);
  EXPECT_TRUE(first->hasFocus());
}

// F3 passes the current text to OnBtnClickF3. A non-empty answer replaces the text ("42" becomes
// "00042"), while an empty Value leaves the text as it was.
TEST_F(ControlsTest, F3RunsTheLookUpAndTakesItsAnswer) {
  Form form;
  auto* edit = form.add(new ui::TEditBtn);
  form.show();
  edit->setText(QStringLiteral("42"));
  std::string seen;
  edit->OnBtnClickF3 = [&seen](ui::TEditBtn&, const Value& v) -> Value {
    seen = v.asText();
    return "00042";
  };
  QTest::keyClick(edit, Qt::Key_F3);
  EXPECT_EQ(seen, "42");
  EXPECT_EQ(edit->text(), QStringLiteral("00042"));
  edit->OnBtnClickF3 = [](ui::TEditBtn&, const Value&) { return Value(); };  // nothing chosen
  QTest::keyClick(edit, Qt::Key_F3);
  EXPECT_EQ(edit->text(), QStringLiteral("00042"));
}

// The handler deletes the edit it was given and then still reads its own captures ("1" + "kk" =
// "1kk"). The case passes only if ClickF3 does not touch the edit once the handler returns, and if
// the running handler outlives the edit that held it. The edit has no parent, so the handler's
// delete is its only deletion.
TEST_F(ControlsTest, ALookUpWhoseWindowClosesTheEditLeavesItAlone) {
  // A grid's cell editor is closed and deleted while the look-up's window runs.
  auto* edit = new ui::TEditBtn;
  edit->setText(QStringLiteral("1"));
  std::string seen;
  edit->OnBtnClickF3 = [&seen, kept = std::string(64, 'k')](ui::TEditBtn& e, const Value& v) -> Value {
    delete &e;
    seen = v.asText() + kept.substr(0, 2);
    return "01010101";
  };
  // Calls the look-up directly, because this edit is never shown and cannot take a key.
  edit->ClickF3();
  EXPECT_EQ(seen, "1kk");
}

// Ctrl with + or = (the main-keyboard key that carries +) runs OnCtrlPlus, and Ctrl with keypad
// minus runs OnCtrlMinus. The handler's answer replaces 10.50, giving 11.50 or 9.50. With no
// handler, a throwing handler, or a cargo other than "%", the number stays 10.50.
TEST_F(ControlsTest, CtrlPlusAndMinusOnAmountFields) {
  struct Case {
    const char* name;
    const char* cargo;
    bool handler;
    bool throws;
    Qt::Key key;
    Qt::KeyboardModifiers modifiers;
    const char* expected;
  };
  const Qt::KeyboardModifiers ctrl = Qt::ControlModifier;
  const Qt::KeyboardModifiers keypad = Qt::ControlModifier | Qt::KeypadModifier;
  for (const Case& c : {
           Case{"plus", "%", true, false, Qt::Key_Plus, ctrl, "11.50"},
           Case{"plus key of the main keyboard", "%", true, false, Qt::Key_Equal, ctrl, "11.50"},
           Case{"keypad minus", "%", true, false, Qt::Key_Minus, keypad, "9.50"},
           Case{"no handler", "%", false, false, Qt::Key_Plus, ctrl, "10.50"},
           Case{"failing handler", "%", true, true, Qt::Key_Plus, ctrl, "10.50"},
           Case{"not an amount field", "", true, false, Qt::Key_Plus, ctrl, "10.50"},
       }) {
    SCOPED_TRACE(c.name);
    Form form;
    auto* edit = form.add(new ui::TMaskEdit);
    // The picture leaves room for two decimals, so 10.50 keeps its exact form.
    edit->SetPicture("999,999.99");
    edit->SetCargo(QString::fromLatin1(c.cargo));
    form.show();
    edit->setFocus();
    edit->SetNumber(Decimal::fromText("10.50"));
    if (c.handler) {
      // Captures the case by copy. A throw has to be absorbed by the control, since the case then
      // expects the value unchanged and no exception.
      auto step = [c](ui::TMaskEdit&, const Decimal& v) -> Value {
        if (c.throws) throw std::runtime_error("falla");
        return v + Decimal(1);
      };
      auto down = [](ui::TMaskEdit&, const Decimal& v) -> Value { return v - Decimal(1); };
      edit->OnCtrlPlus = step;
      edit->OnCtrlMinus = down;
    }
    // Taken before the key is sent, so the unchanged cases also prove that no "+", "=" or "-"
    // character was typed.
    const QString before = edit->text();
    QTest::keyClick(edit, c.key, c.modifiers);
    EXPECT_EQ(edit->Value().toString(), c.expected);
    if (std::string(c.expected) == "10.50") {
      EXPECT_EQ(edit->text(), before);  // no character typed either
    }
  }
}

// Typing "1234.567" into "999,999.99" refuses the third decimal. On leaving the field, the text is
// laid out to the ten-character picture: two spaces, then "1,234.56". SetNumber(1000000) needs
// seven integer digits, so it throws and the kept value stays 1234.56.
TEST_F(ControlsTest, MaskEditKeepsExactNumbersInItsPicture) {
  Form form;
  auto* edit = form.add(new ui::TMaskEdit);
  auto* next = form.add(new ui::TEdit);
  edit->SetPicture("999,999.99");
  form.show();
  edit->setFocus();
  edit->selectAll();
  QTest::keyClicks(edit, "1234.567");  // the third decimal does not fit and is refused
  next->setFocus();
  EXPECT_EQ(edit->Value().toString(), "1234.56");
  EXPECT_EQ(edit->text(), QStringLiteral("  1,234.56"));
  EXPECT_THROW(edit->SetNumber(Decimal(1000000)), noravik::core::NumericError);
  EXPECT_EQ(edit->Value().toString(), "1234.56");

  // With CONFIG_Decimales at 4 and this cargo, the rate keeps four decimals although its picture
  // has none: 1.23456 becomes 1.2346.
  noravik::foundation::ZSETAPPDATA("CONFIG_Decimales", 4);
  auto* rate = form.add(new ui::TMaskEdit);
  rate->SetPicture("999");
  rate->SetCargo(QStringLiteral("%@9"));
  rate->SetNumber(Decimal::fromText("1.23456"));
  EXPECT_EQ(rate->Value().toString(), "1.2346");
  // Restores the defaults so the decimals setting does not reach later tests.
  noravik::foundation::resetAppData();
}

// The upper-case setting is only in force while the edit is built and is reset right after, so the
// edit keeps what it read at construction. Each typed key fires OnChange once, giving 3 for "abc".
// SetValue trims its text and fires nothing, while SetValue with true keeps the spaces and fires
// once more. Blank puts back nDefaultValue.
TEST_F(ControlsTest, UpperCaseSettingAndSetValue) {
  noravik::foundation::ZSETAPPDATA("DEFAULT_Texto", "Mayusculas");
  Form form;
  auto* edit = form.add(new ui::TEdit);
  noravik::foundation::resetAppData();
  form.show();
  int changes = 0;
  edit->OnChange = [&changes](ui::TEdit&) { ++changes; };
  QTest::keyClicks(edit, "abc");
  EXPECT_EQ(edit->text(), QStringLiteral("ABC"));
  EXPECT_TRUE(edit->lChanged);
  EXPECT_EQ(changes, 3);
  edit->SetValue("  x  ");
  EXPECT_EQ(edit->text(), QStringLiteral("x"));
  EXPECT_EQ(changes, 3);
  edit->SetValue("  y  ", true);
  EXPECT_EQ(edit->text(), QStringLiteral("  y  "));
  EXPECT_EQ(changes, 4);
  edit->nDefaultValue = "Z";
  edit->Blank();
  EXPECT_EQ(edit->text(), QStringLiteral("Z"));
}

// Under the same upper-case setting, a Password edit keeps the typed case, and its display text is
// masked rather than shown.
TEST_F(ControlsTest, UpperCaseSettingLeavesAPasswordAsTyped) {
  noravik::foundation::ZSETAPPDATA("DEFAULT_Texto", "Mayusculas");
  Form form;
  auto* password = form.add(new ui::TEdit);
  noravik::foundation::resetAppData();
  password->setEchoMode(QLineEdit::Password);
  form.show();
  QTest::keyClicks(password, "Secreta.2024");
  EXPECT_EQ(password->text(), QStringLiteral("Secreta.2024"));
  EXPECT_NE(password->displayText(), password->text());
}

// The minimum width comes from the picture, not the current text. It stays wider than the widest
// number "999,999,999.99" can hold, and a three-digit picture asks for less.
TEST_F(ControlsTest, AMaskEditSqueezedInARowStillShowsItsWidestNumber) {
  Form form;
  auto* edit = form.add(new ui::TMaskEdit);
  edit->SetPicture("999,999,999.99");
  edit->SetNumber(Decimal::fromText("999999999.99"));
  const int text = edit->fontMetrics().horizontalAdvance(edit->text().trimmed());
  EXPECT_GT(edit->minimumSizeHint().width(), text);
  EXPECT_GE(edit->sizeHint().width(), edit->minimumSizeHint().width());
  auto* small = form.add(new ui::TMaskEdit);
  small->SetPicture("999");
  EXPECT_LT(small->minimumSizeHint().width(), edit->minimumSizeHint().width());
}

// RequestState sets enabled from OnCheckState: true enables and false disables. A handler that
// throws disables. Without a handler the control keeps the state it had, which is why the "no
// handler" case starts enabled. The same rule holds for all three classes.
TEST_F(ControlsTest, RightsHandlerDecidesAndAFailingOneDenies) {
  struct Case {
    const char* name;
    std::function<bool(QObject&)> handler;
    bool initially;
    bool expected;
  };
  const std::vector<Case> cases = {
      {"granted", [](QObject&) { return true; }, false, true},
      {"denied", [](QObject&) { return false; }, true, false},
      {"handler fails", [](QObject&) -> bool { throw std::runtime_error("sin usuario"); }, true, false},
      {"no handler", nullptr, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ui::TGlassBtn glass;
    ui::TToolButton tool;
    ui::TToolBar bar;
    glass.setEnabled(c.initially);
    tool.setEnabled(c.initially);
    bar.setEnabled(c.initially);
    // The chained assignment gives all three controls a copy of the same std::function, or an
    // empty one.
    glass.OnCheckState = tool.OnCheckState = bar.OnCheckState = c.handler;
    glass.RequestState();
    tool.RequestState();
    bar.RequestState();
    EXPECT_EQ(glass.isEnabled(), c.expected);
    EXPECT_EQ(tool.isEnabled(), c.expected);
    EXPECT_EQ(bar.isEnabled(), c.expected);
  }
}

// A parent's decision reaches its sub-items. If the parent's handler throws, the parent and all
// its children are disabled, even a child whose own handler grants. When the parent grants, a
// child without a handler is enabled and a child with one follows its own answer.
TEST_F(ControlsTest, OptionItemsPassTheirDecisionToSubItems) {
  QTreeWidget list;
  auto* parent = new ui::TOptionItem(QStringLiteral("Facturas"));
  auto* inherits = new ui::TOptionItem(QStringLiteral("Nueva"));
  auto* own = new ui::TOptionItem(QStringLiteral("Cancelar"));
  list.addTopLevelItem(parent);
  parent->addChild(inherits);
  parent->addChild(own);
  own->OnCheckState = [](QObject&) { return true; };
  parent->OnCheckState = [](QObject&) -> bool { throw std::runtime_error("x"); };
  parent->RequestState();
  EXPECT_TRUE(parent->isDisabled());
  EXPECT_TRUE(inherits->isDisabled());
  EXPECT_TRUE(own->isDisabled());  // inside a disabled item, whatever it decided

  parent->OnCheckState = [](QObject&) { return true; };
  own->OnCheckState = [](QObject&) { return false; };
  parent->RequestState();
  EXPECT_FALSE(parent->isDisabled());
  EXPECT_FALSE(inherits->isDisabled());
  EXPECT_TRUE(own->isDisabled());

  // Without a decision above, a sub-item without handler keeps its state.
  parent->OnCheckState = nullptr;
  // Set by hand so the next check can see that nothing overrides it when no decision comes from
  // above.
  inherits->setDisabled(true);
  parent->RequestState();
  EXPECT_TRUE(inherits->isDisabled());
}

// SetChecked returns the new state. "S", a non-zero number and a true logical check the box. "N",
// 0, lower-case "s" and a nil Value leave it unchecked.
TEST_F(ControlsTest, SetCheckedReadsNumbersTextsAndLogicals) {
  ui::TCheckBox box;
  struct Case {
    Value value;
    bool checked;
  };
  for (const Case& c : {Case{"N", false}, Case{"S", true}, Case{2, true}, Case{0, false}, Case{true, true},
                        Case{"s", false}, Case{Value(), false}}) {
    EXPECT_EQ(box.SetChecked(c.value), c.checked) << c.value.toDisplay();
    EXPECT_EQ(box.isChecked(), c.checked) << c.value.toDisplay();
  }
}

// ItemId() gives the id of the current item and is nil when nothing is selected. ItemId(n) counts
// from 1, so ItemId(1) is "PUE" while current index 1 holds "PPD". ScanBound returns the 1-based
// position in aItemsBound and selects that item. With a start of 2 it skips "A" and returns 0, as
// it does for a value it cannot find.
TEST_F(ControlsTest, ComboIdsAndBoundValues) {
  ui::TComboBox combo;
  combo.AddItem(QStringLiteral("Contado"), "PUE");
  combo.AddItem(QStringLiteral("Crédito"), "PPD");
  combo.setCurrentIndex(-1);
  EXPECT_TRUE(combo.ItemId().isNil());  // nothing selected
  combo.setCurrentIndex(1);
  EXPECT_EQ(combo.ItemId(), Value("PPD"));
  EXPECT_EQ(combo.ItemId(1), Value("PUE"));
  combo.aItemsBound = {Value("A"), Value("B")};
  EXPECT_EQ(combo.ScanBound("A"), 1);
  EXPECT_EQ(combo.currentIndex(), 0);
  EXPECT_EQ(combo.ScanBound("A", 2), 0);
  EXPECT_EQ(combo.ScanBound("Z"), 0);
}

// FindString matches the beginning of an item without regard to case and answers a 1-based
// position. A start of 1 searches after the first item, so "alf" finds "alfombra" at 3.
// SelectString with start 2 selects that same item (row 2, counted from 0). A failed SelectString
// leaves the current row alone.
TEST_F(ControlsTest, ListBoxFindsItemsByTheirBeginning) {
  ui::TListBox list;
  list.addItems(
      {QStringLiteral("Alfa"), QStringLiteral("Beta"), QStringLiteral("alfombra"), QStringLiteral("Gama")});
  EXPECT_EQ(list.FindString(QStringLiteral("alf")), 1);
  EXPECT_EQ(list.FindString(QStringLiteral("alf"), 1), 3);  // after the first item
  EXPECT_EQ(list.FindString(QStringLiteral("x")), 0);
  EXPECT_TRUE(list.SelectString(QStringLiteral("ALF"), 2));
  EXPECT_EQ(list.currentRow(), 2);
  EXPECT_FALSE(list.SelectString(QStringLiteral("Delta")));
  EXPECT_EQ(list.currentRow(), 2);
}

// With cText "%", 91 of 200 (45.5 percent) shows as "45 %", and a zero maximum shows "100%"
// without the space. "%V" and "%T" are replaced by the value and the maximum.
TEST_F(ControlsTest, ProgressBarText) {
  ui::TProgressBar bar;
  struct Case {
    QString text;
    int maximum, value;
    QString shown;
  };
  for (const Case& c : {Case{"%", 0, 0, "100%"}, Case{"%", 200, 91, "45 %"}, Case{"%", 10, 10, "100 %"},
                        Case{"%V de %T", 200, 91, "91 de 200"}}) {
    bar.cText = c.text;
    bar.setRange(0, c.maximum);
    bar.setValue(c.value);
    EXPECT_EQ(bar.DisplayText(), c.shown);
  }
}

// Panels count from 1. The 500 pixels left beside the 100-pixel panel are shared by the two
// elastic panels: 500 / 2 - 10 = 240 for panel 2, while panel 3, given 300 as its third argument,
// stays at 50.
TEST_F(ControlsTest, StatusBarElasticPanelsShareTheFreeWidth) {
  QWidget window;
  window.resize(600, 100);
  auto* bar = new ui::TStatusBar(&window);
  bar->AddPanel(100);
  bar->AddPanel(50, 1);
  bar->AddPanel(50, 1, 300);  // its minimum is above the share: keeps its width
  bar->Resize();
  EXPECT_EQ(bar->panel(2).width, (600 - 100) / 2 - 10);
  EXPECT_EQ(bar->panel(3).width, 50);
}

// The fixed panels add up to 920 pixels. The bar still lets the window's minimum drop below 300,
// while its size hint asks for the full sum.
TEST_F(ControlsTest, StatusBarPanelsGiveWayToANarrowWindow) {
  // The panels of a register: together wider than a small window.
  QWidget window;
  auto* layout = new QVBoxLayout(&window);
  auto* bar = new ui::TStatusBar(&window);
  layout->addWidget(bar);
  for (const int width : {375, 235, 85, 225}) bar->AddPanel(width);
  bar->AddPanel(50, 1);
  EXPECT_LT(window.minimumSizeHint().width(), 300);
  EXPECT_GE(bar->sizeHint().width(), 375 + 235 + 85 + 225);
  window.resize(1200, 40);
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  EXPECT_EQ(bar->panel(1).label->width(), 375);  // room enough: each panel its width
  // A control attached to panel 2 must be moved with that panel when the window narrows.
  auto* control = new QWidget(bar);
  bar->panel(2).control = control;
  window.resize(500, 40);
  QApplication::processEvents();
  EXPECT_LT(bar->panel(1).label->width(), 375);
  EXPECT_EQ(control->geometry(), bar->panel(2).label->geometry());  // a control follows its panel
}

// nextWidth returns the bar's next width. Open at 200 with the mouse at 250, past it, while active
// and within, it collapses to 8. Collapsed, the mouse at 3 over it opens it to 200, while the
// mouse at 30 leaves it at 8. When inactive, not within, or with the mouse at 100 inside the open
// bar, it stays at 200.
TEST_F(ControlsTest, ExplorerBarShrinksAndGrows) {
  struct Case {
    int width, mouseX;
    bool active, within;
    int expected;
  };
  for (const Case& c : {Case{200, 250, true, true, 8}, Case{8, 3, true, true, 200},
                        Case{8, 30, true, true, 8}, Case{200, 250, false, true, 200},
                        Case{200, 250, true, false, 200}, Case{200, 100, true, true, 200}}) {
    EXPECT_EQ(ui::TExplorerBar::nextWidth(c.width, c.mouseX, c.active, c.within), c.expected);
  }
}

// ---------------------------------------------------------------------------------------------
// Trees

std::vector<ui::TreeEntry> rightsTree() {
  // Each entry carries a letter and a level digit before its caption. The three level-1 entries
  // become the top-level items, and deeper levels nest under the last entry one level up.
  return {{"m1Catálogos", {}, {}, {}}, {"i2Clientes", {}, {}, {}}, {"m2Conceptos", {}, {}, {}},
          {"i3Altas", {}, {}, {}},     {"i3Bajas", {}, {}, {}},    {"i1Facturas", {}, {}, {}},
          {"m1Reportes", {}, {}, {}},  {"i2Cobranza", {}, {}, {}}};
}

TEST_F(ControlsTest, TreeIsBuiltFromItsTextFormAndWritesItBack) {
  ui::TTreeView tree;
  // Returns one past the last entry used: 9 for these eight entries.
  EXPECT_EQ(tree.CreateFromArray(rightsTree()), 9);
  ASSERT_EQ(tree.topLevelItemCount(), 3);
  // Under the first root, child 1 is Conceptos, and its child 1 is Bajas.
  EXPECT_EQ(tree.topLevelItem(0)->child(1)->child(1)->text(0), QStringLiteral("Bajas"));
  // Writes every entry back in its original text form, with CR LF after each one, the last
  // included.
  EXPECT_EQ(tree.GetItems(),
            "m1Catálogos\r\ni2Clientes\r\nm2Conceptos\r\ni3Altas\r\ni3Bajas\r\ni1Facturas\r\nm1Reportes\r\ni2"
            "Cobranza\r\n");
  // A branch walk stops at an entry of a lower level.
  ui::TTreeView part;
  // Starting at entry 4 on level 3, it builds Altas and Bajas and stops at entry 6 (Facturas,
  // level 1), returning 6.
  EXPECT_EQ(part.CreateFromArray(rightsTree(), nullptr, 4, 3), 6);
  EXPECT_EQ(part.topLevelItemCount(), 2);
}

TEST_F(ControlsTest, CheckMarksRoundTripThroughTheirArray) {
  ui::TTreeView tree;
  tree.CreateFromArray(rightsTree());
  const std::vector<bool> marks = {true, false, true, false, true, true, false, true};
  // Marks are given in entry order to all eight items, and the result is 9, as with
  // CreateFromArray.
  EXPECT_EQ(tree.CheckedFromArray(marks), 9);
  EXPECT_EQ(tree.Checked2Str(), "10101101");
  // The separator follows every mark, the last included.
  EXPECT_EQ(tree.Checked2Str(","), "1,0,1,0,1,1,0,1,");
  const std::vector<bool> saved = tree.Checked2Array();
  EXPECT_EQ(saved, marks);

  // Without a list of items, the mark is set on every item.
  tree.ItemChecked(false);
  EXPECT_EQ(tree.Checked2Str(), "00000000");
  tree.CheckedFromArray(saved);
  EXPECT_EQ(tree.Checked2Array(), saved);

  // A shorter list leaves the items after it as they are.
  tree.CheckedFromArray({false, true});
  EXPECT_EQ(tree.Checked2Str(), "01101101");
}

// ItemCheckedbyName matches captions without regard to case, so "ALTAS" checks the fourth entry
// and reports a single change. ItemChecked on Conceptos checks it and its two leaves (entries 3 to
// 5). Ctrl+T checks every item and Ctrl+N clears them all.
TEST_F(ControlsTest, CheckHelpersAndKeys) {
  ui::TTreeView tree;
  tree.CreateFromArray(rightsTree());
  std::vector<std::pair<QString, bool>> events;
  tree.OnCheckStateChanged = [&events](QTreeWidgetItem* item, bool checked) {
    events.emplace_back(item->text(0), checked);
  };
  tree.ItemCheckedbyName(QStringLiteral("ALTAS"));
  EXPECT_EQ(tree.Checked2Str(), "00010000");
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].first, QStringLiteral("Altas"));
  tree.ItemChecked(true, {tree.topLevelItem(0)->child(1)});  // a branch and its leaves
  EXPECT_EQ(tree.Checked2Str(), "00111000");
  QTest::keyClick(&tree, Qt::Key_T, Qt::ControlModifier);
  EXPECT_EQ(tree.Checked2Str(), "11111111");
  QTest::keyClick(&tree, Qt::Key_N, Qt::ControlModifier);
  EXPECT_EQ(tree.Checked2Str(), "00000000");
}

}  // namespace
