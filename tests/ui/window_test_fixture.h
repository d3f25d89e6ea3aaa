#pragma once

// What the tests of the base windows share: the rights of a test user, the boxes answered in place of
// the user, and a shown, active window.

#include <QApplication>
#include <QTest>
#include <gtest/gtest.h>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "foundation/boxes/answers.h"
#include "platform/dbf/table.h"
#include "ui/user_rights.h"

namespace noravik::testing {

struct ConceptoRow {
  const char* tipo;
  const char* clave;
  const char* descrip;
  const char* status;
};

// Ten receivable concepts and two inventory ones; two of the receivable ones are "B".
inline const ConceptoRow kConceptos[] = {
    {"C", "01", "VENTA", "A"},     {"C", "02", "NOTA DE CARGO", "A"}, {"C", "03", "INTERESES", "B"},
    {"C", "04", "FLETE", "A"},     {"C", "05", "SEGURO", "A"},        {"C", "10", "PAGO", "A"},
    {"C", "11", "DESCUENTO", "A"}, {"C", "12", "BONIFICACIÓN", "B"},  {"C", "13", "DEVOLUCIÓN", "A"},
    {"C", "14", "AJUSTE", "A"},    {"I", "01", "ENTRADA", "A"},       {"I", "02", "SALIDA", "A"},
};
inline constexpr int kReceivable = 10;

inline void makeConcepto(const std::filesystem::path& file) {
  auto t = dbf::Table::create(file, {{"TIPO", 'C', 1, 0},
                                     {"CLAVE", 'C', 2, 0},
                                     {"DESCRIP", 'C', 20, 0},
                                     {"MOVTO", 'C', 1, 0},
                                     {"CLAVESAT", 'C', 80, 0},
                                     {"CLAVEBANCO", 'C', 3, 0},
                                     {"PUBLICO", 'L', 1, 0},
                                     {"MODIFICA", 'L', 1, 0},
                                     {"STATUS", 'C', 1, 0}});
  for (const auto& r : kConceptos) {
    t->append();
    t->setValue(0, std::string(r.tipo));
    t->setValue(1, std::string(r.clave));
    t->setValue(2, std::string(r.descrip));
    t->setValue(8, std::string(r.status));
    t->flushRecord();
  }
  t->close();
}

class TestRights : public ui::UserRights {
 public:
  TestRights(bool supervisor, std::set<int> rights)
      : supervisor_(supervisor), level_(supervisor ? 5 : 2), rights_(std::move(rights)) {}
  // A user of that level (1 general to 5 supervisor).
  static std::shared_ptr<TestRights> ofLevel(int level, std::set<int> rights) {
    auto r = std::make_shared<TestRights>(level == 5, std::move(rights));
    r->level_ = level;
    return r;
  }
  std::string userName() const override { return supervisor_ ? "SUPERVISOR" : "CAJA"; }
  int level() const override { return level_; }
  bool isSupervisor() const override { return supervisor_; }
  bool itemEnabled(int right) const override { return rights_.count(right) > 0; }

 private:
  bool supervisor_;
  int level_;
  std::set<int> rights_;
};

// Logs a test user in for its lifetime.
struct ScopedUser {
  ScopedUser(bool supervisor, std::set<int> rights = {}) {
    ui::installUserRights(std::make_shared<TestRights>(supervisor, std::move(rights)));
  }
  ~ScopedUser() { ui::installUserRights(nullptr); }
};

// Answers every box with `option` (1: "Sí" / OK) and records the texts asked.
inline foundation::ScopedMsgAnswers answerAll(int option) {
  return foundation::ScopedMsgAnswers::answering([option](const foundation::MsgRequest&) {
    foundation::MsgAnswer answer;
    answer.option = option;
    return answer;
  });
}

// The texts the boxes showed (without the line end the boxes add).
inline std::vector<std::string> textsAsked(const foundation::ScopedMsgAnswers& answers) {
  std::vector<std::string> texts;
  for (const auto& request : answers.asked()) {
    std::string text = request.text;
    if (text.size() >= 2 && text.compare(text.size() - 2, 2, "\r\n") == 0) text.resize(text.size() - 2);
    texts.push_back(text);
  }
  return texts;
}
inline std::string lastAsked(const foundation::ScopedMsgAnswers& answers) {
  const auto texts = textsAsked(answers);
  return texts.empty() ? std::string() : texts.back();
}

inline void showActive(QWidget& window) {
  window.resize(1000, 640);
  window.show();
  QApplication::setActiveWindow(&window);
  EXPECT_TRUE(QTest::qWaitForWindowActive(&window)) << "the window never became active";
}

}  // namespace noravik::testing
