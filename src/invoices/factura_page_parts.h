#pragma once

#include <QDate>
#include <QHeaderView>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTableWidget>
#include <functional>
#include <string>

#include "foundation/settings/working_date.h"
#include "foundation/text/chars.h"
#include "invoices/factura_page.h"
#include "invoices/invoice_subkinds.h"

// What the invoice page's parts share: texts and dates between the page's widgets and the invoice, the
// cells of its small grids, and the sub-kind context of its customer.
namespace noravik::invoices::factura_parts {

inline const core::Decimal kCien(100);

inline QString qs(const std::string& text) {
  return QString::fromStdString(text);
}
inline std::string ss(const QString& text) {
  return text.toStdString();
}

inline core::Date workingDate() {
  return foundation::workingDate();
}

inline core::Date fromQDate(const QDate& d) {
  return core::Date(d.year(), d.month(), d.day());
}
inline QDate toQDate(const core::Date& d) {
  return d.isEmpty() ? QDate() : QDate(d.year(), d.month(), d.day());
}

inline ui::TMaskEdit* rateField(QWidget* parent, const char* name, const char* picture = "99.9999") {
  auto* e = new ui::TMaskEdit(parent);
  e->setObjectName(QString::fromLatin1(name));
  e->SetPicture(picture);
  return e;
}

inline QTableWidget* table(QWidget* parent, const char* name, const QStringList& headers) {
  auto* t = new QTableWidget(0, static_cast<int>(headers.size()), parent);
  t->setObjectName(QString::fromLatin1(name));
  t->setHorizontalHeaderLabels(headers);
  t->horizontalHeader()->setStretchLastSection(true);
  return t;
}

inline std::string cellText(const QTableWidget* t, int row, int column) {
  const QTableWidgetItem* item = t->item(row, column);
  return item ? std::string(foundation::trimBlanks(ss(item->text()))) : std::string();
}

inline core::Decimal cellNumber(const QTableWidget* t, int row, int column) {
  std::string text = cellText(t, row, column);
  std::erase(text, ',');
  return core::Decimal::parse(text).value_or(core::Decimal());
}

inline void setCell(QTableWidget* t, int row, int column, const QString& text) {
  if (QTableWidgetItem* item = t->item(row, column))
    item->setText(text);
  else
    t->setItem(row, column, new QTableWidgetItem(text));
}

// Hands the key presses of the page's grids to the page before the grids' own filters.
class KeyFilter : public QObject {
 public:
  KeyFilter(QObject* parent, std::function<bool(QObject*, QEvent*)> fn)
      : QObject(parent), fn_(std::move(fn)) {}
  bool eventFilter(QObject* watched, QEvent* event) override { return fn_(watched, event); }

 private:
  std::function<bool(QObject*, QEvent*)> fn_;
};

// The sub-kind context with the customer's own retentions, once the customer is known.
inline SubtipoContexto contextoDe(const sales::SalesEditor& editor) {
  SubtipoContexto c = SubtipoContexto::fromAppData(editor.lRFCMoral);
  if (editor.lClienteOk) {
    c.clienteRetieneIVA = editor.lRetieneIVA;
    c.clienteRetieneISR = editor.lRetieneISR;
    c.clienteTasaIVARet = editor.nValorRetIVA;
    c.clienteTasaISRRet = editor.nValorISR;
  }
  return c;
}

}  // namespace noravik::invoices::factura_parts
