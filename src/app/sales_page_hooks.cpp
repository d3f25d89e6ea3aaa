#include "app/sales_page_hooks.h"

#include <memory>
#include <optional>
#include <string>

#include "catalogs/customer_windows.h"
#include "catalogs/nuevo_directo.h"
#include "catalogs/small_catalog_windows.h"
#include "data/dataset_open.h"
#include "data/row_fields.h"
#include "invoices/factura_page.h"
#include "sales/doc_venta_page.h"
#include "shell/user_authorize.h"
#include "ui/user_rights.h"

namespace noravik::app {

namespace {

using data::TDBFDataSet;

// A clone of the page's customers, in key order, with no scope: the pick-list and the data view work
// on it and leave the page's own data set where it stood.
std::shared_ptr<TDBFDataSet> customersOf(const sales::zDoctoVenta& page) {
  if (!page.oDBFClientes) return nullptr;
  auto clone = page.oDBFClientes->Clone();
  clone->ClearScope();
  clone->OrdSetFocus("Clave", {}, false);
  return clone;
}

// Runs a pick-list of class `Pick` over `rows`: what `read` takes from the chosen row, nothing when
// the user cancels.
template <class Pick, class Read>
auto runPickList(QWidget& parent, const std::shared_ptr<TDBFDataSet>& rows, Read read)
    -> std::optional<decltype(read(*rows))> {
  if (!rows) return std::nullopt;
  Pick pick(&parent);
  pick.oDataSet = rows;
  pick.New(&parent);
  std::optional<decltype(read(*rows))> chosen;
  if (pick.ShowModal() == 1 && !rows->Eof()) chosen = read(*rows);
  pick.End();
  return chosen;
}

std::string clave(const TDBFDataSet& customers) {
  return data::textField(customers, "CLAVE");
}

std::optional<std::string> pickCustomer(sales::zDoctoVenta& page) {
  return runPickList<catalogs::TQClientes>(page, customersOf(page), &clave);
}

std::optional<std::string> newCustomer(sales::zDoctoVenta& page) {
  if (!page.oDBFClientes) return std::nullopt;
  // A fresh clone: the dialog's buffered row never touches the page's data set.
  auto customers = page.oDBFClientes->Clone();
  catalogs::TNuevoDirecto quick(customers, &page);
  quick.setWindowTitle(QStringLiteral("Nuevo Cliente"));
  if (quick.Activate() != 1) return std::nullopt;
  return clave(*customers);
}

void showCustomerData(sales::zDoctoVenta& page, const std::string& key) {
  auto customers = customersOf(page);
  if (!customers) return;
  catalogs::TClienteDatos view(&page);
  view.oDataSet = customers;
  view.cClave = key;
  view.Fill();
  view.Activate();
}

// The students whose tutor is the customer's RFC.
std::optional<std::string> pickStudent(invoices::TFactura& page, const std::string& rfc) {
  const std::shared_ptr<TDBFDataSet>& alumnos = page.tablas().alumnos;
  if (!alumnos) return std::nullopt;
  auto students = alumnos->Clone();
  students->OrdSetFocus("Tutor", {}, false);
  std::string tutor = rfc;
  tutor.resize(static_cast<size_t>(students->FieldObject("RFCTUTOR").length), ' ');
  students->SetScope(core::Value(tutor), core::Value(tutor));
  return runPickList<catalogs::TQAlumnos>(page, students,
                                          [](const TDBFDataSet& s) { return data::textField(s, "CURP"); });
}

// A line invoiced before: under CFDI the unit is its SAT key, as the line stores it; the IEPS rate is
// IEPSTASA (IEPS holds the fuel quota) and the ISH rate is stored as a fraction.
sales::ConceptoElegido concepto(const TDBFDataSet& l) {
  sales::ConceptoElegido c;
  c.unidad = l.IsField("UNIMEDCVE") ? data::textField(l, "UNIMEDCVE") : std::string();
  if (c.unidad.empty()) c.unidad = data::textField(l, "UNIMEDIDA");
  c.descripcion = data::textField(l, "DESCRIP");
  c.precio = data::numberField(l, "PRECIO");
  c.iva = data::numberField(l, "IVA");
  c.ieps = data::numberField(l, "IEPSTASA");
  c.ish = data::numberField(l, "ISH") * core::Decimal(100);
  return c;
}

std::optional<sales::ConceptoElegido> pickConcept(sales::zDoctoVenta& page) {
  if (!page.oDBFClientes) return std::nullopt;
  return runPickList<catalogs::TQConceptos>(
      page, data::ZDBUSE("FactPar", true, page.oDBFClientes->oDataSource()), &concepto);
}

void wireSalesPage(sales::zDoctoVenta& page) {
  page.editor.hasRight = [](int right) { return ui::rightGranted(right); };
  page.editor.authorise = [](std::string_view prompt, int right) {
    std::string user;
    return shell::MSGAUTHORIZE(std::string(prompt), user, right);
  };
  page.OnBuscaCliente = &pickCustomer;
  page.OnNuevoCliente = &newCustomer;
  page.OnBuscaConcepto = &pickConcept;
  if (auto* invoice = qobject_cast<invoices::TFactura*>(&page)) {
    invoice->OnClienteDatos = [invoice](const std::string& clave) { showCustomerData(*invoice, clave); };
    invoice->OnBuscaAlumno = [invoice](const std::string& rfc) { return pickStudent(*invoice, rfc); };
  }
}

}  // namespace

void installSalesPageHooks() {
  sales::setSalesPageHook(&wireSalesPage);
}

}  // namespace noravik::app
