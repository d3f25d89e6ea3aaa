#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/core/date.h"
#include "platform/core/decimal.h"
#include "ui/zformquery.h"

namespace noravik::sales {

// Adds (or takes away) one document's total to the customer's month row and yearly figures.
using CustomerSaleFn = std::function<void(data::TDBFDataSet& meses, data::TDBFDataSet& clientes,
                                          const std::string& clave, const core::Decimal& total,
                                          const std::string& condicion, const core::Date& fecha, bool add)>;

// A customer's monthly purchases ("Compras Mensuales"), in month order; F9 rebuilds them from the
// customer's documents.
class TDoctosxMes : public ui::zFormQuery {
  Q_OBJECT
 public:
  explicit TDoctosxMes(QWidget* parent = nullptr);

  std::string cClave, cNombre;
  std::shared_ptr<data::TDBFDataSet> oDBFProCli;  // the customers, standing on the customer
  std::shared_ptr<data::TDBFDataSet> oDBFNotasVenta, oDBFFacturas;
  CustomerSaleFn PROVCLIEXCV;  // the customer's sales posting, from the customers folder

  // Zeroes the customer's months and yearly figures and posts every active document of the customer
  // again, oldest first; cancelled documents count for nothing.
  void Rebuild();

 protected:
  void Initialize(QWidget* oParent) override;
  void keyPressEvent(QKeyEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
};

}  // namespace noravik::sales
