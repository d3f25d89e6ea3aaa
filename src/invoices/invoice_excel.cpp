/*
 * Exports one stored invoice into the company's Excel template book. TExcelExport's constructor
 * registers the issuer fields, reading each setting once. Doc2Excel then checks that the book
 * exists and opens the invoice and its FactPar lines. It adds header tags for the company, the
 * document, the customer and the seller, and registers a "partidas" detail that walks the
 * invoice's own lines in the Folios order. It copies the chosen sheet and answers what End gives.
 * Each failure shows a stop message and answers nothing, and the wait box is closed on both paths.
 */
#include "invoices/invoice_excel.h"

#include <exception>
#include <filesystem>

#include "data/dataset_open.h"
#include "data/row_fields.h"
#include "documents/document_rows.h"
#include "foundation/boxes/message_box.h"
#include "foundation/boxes/wait_box.h"
#include "foundation/files/atomic.h"
#include "foundation/files/names.h"
#include "foundation/settings/appdata.h"
#include "foundation/text/amount_words.h"
#include "foundation/text/chars.h"
#include "invoices/invoice_helpers.h"
#include "platform/core/error.h"
#include "platform/sheet/template_book.h"
#include "receivables/daily_cut.h"
#include "receivables/trimmed.h"

namespace noravik::invoices {

using core::Value;
using data::TDBFDataSet;
using receivables::trimmed;

namespace {

// A trimmed text setting; a setting that is absent reads as blank.
std::string setting(const char* name) {
  return trimmed(foundation::appdataGet<std::string>(name, ""));
}

// Each value is copied into its lambda when it is registered, so the form keeps what the tags held
// at that moment.
void addTags(ui::zExcelForm& form, const receivables::ExcelTags& tags) {
  for (const auto& [tag, value] : tags.tags()) form.AddField(tag, [value] { return Value(value); });
}

// The failure text goes between fixed lines, separated by CR LF, in one stop box.
void stopWithError(const std::string& text) {
  foundation::ZMSGSTOP("Se Registró un Error: \r\n" + text + "\r\n" +
                       "Reportelo a su Administrador de Sistema." + "\r\n" + "Proceso Abortado.");
}

}  // namespace

// The values are read when the form is built, not when the sheet is filled. "EMPRESA_Ciudad" feeds
// both "empresa.ciudadestado" and "empresa.ciudad".
TExcelExport::TExcelExport() {
  const std::pair<const char*, const char*> fields[] = {{"empresa.nombre", "EMPRESA_Nombre"},
                                                        {"empresa.direccion", "EMPRESA_Direccion"},
                                                        {"empresa.ciudadestado", "EMPRESA_Ciudad"},
                                                        {"empresa.rfc", "EMPRESA_RFC"},
                                                        {"empresa.num.exterior", "EMPRESA_NumExterior"},
                                                        {"empresa.num.interior", "EMPRESA_NumInterior"},
                                                        {"empresa.localidad", "EMPRESA_Localidad"},
                                                        {"empresa.ciudad", "EMPRESA_Ciudad"},
                                                        {"empresa.estado", "EMPRESA_Estado"},
                                                        {"empresa.pais", "EMPRESA_Pais"},
                                                        {"empresa.cod.postal", "EMPRESA_CodigoPostal"}};
  for (const auto& [tag, name] : fields) {
    const std::string value = setting(name);
    AddField(tag, [value] { return Value(value); });
  }
}

std::unique_ptr<TExcelExport> TExcelExport::New() {
  return std::make_unique<TExcelExport>();
}

namespace {

// The sheet an invoice fills: "Factura" without electronic invoicing; with it, the one named for the
// vouchers it stamps ("Factura4.0"), or "Factura3.2" in a book made before, which has no other.
std::string hojaDeFactura(const std::filesystem::path& book, bool electronica) {
  if (!electronica) return "Factura";
  // A book whose sheets cannot be read falls through to "Factura4.0", and so does a book that has
  // both sheets or neither. Only a book with "Factura3.2" and no "Factura4.0" gets the older
  // sheet.
  try {
    const sheet::TemplateBook libro(book);
    if (!libro.hasSheet("Factura4.0") && libro.hasSheet("Factura3.2")) return "Factura3.2";
  } catch (const std::exception&) {
    // A book that cannot be read is reported when it is filled.
  }
  return "Factura4.0";
}

}  // namespace

std::optional<std::filesystem::path> Doc2Excel(QWidget*, const std::shared_ptr<data::TDataSource>& source,
                                               const std::string& serie, const std::string& folio) {
  // Only the exact text "Si" turns electronic invoicing on; "SI" or "si" does not.
  const bool electronica = foundation::appdataGet<std::string>("CFD_FacturaElectronica", "") == "Si";
  std::unique_ptr<TExcelExport> form;
  // A failure while building the form, such as a setting that cannot be read, is reported like any
  // other export error.
  try {
    form = TExcelExport::New();
  } catch (const std::exception& e) {
    stopWithError(e.what());
    return std::nullopt;
  }
  // A null form gets its own message about the spreadsheet program, apart from the exception path
  // above.
  if (!form) {
    foundation::ZMSGSTOP("Su Equipo no Cuenta con el Programa Excel.\r\nVerifique y Vuelva a Intentar");
    return std::nullopt;
  }
  // The company's template book does not come with the program: without it, say which file and
  // which setting.
  const std::filesystem::path book =
      foundation::localPath(foundation::appdataGet<std::string>("DIR_Formatos", "")) / "Formatos.xlsx";
  // The existence check goes through findFileIgnoringCase, so a "formatos.xlsx" stored with other
  // letter case still counts. The same lookup later gives cBook its real spelling.
  if (!std::filesystem::exists(foundation::findFileIgnoringCase(book))) {
    foundation::ZMSGSTOP("No existe el libro de Excel de los formatos:\r\n" + book.string() +
                             "\r\nCopie en esa carpeta un libro «Formatos.xlsx» con la hoja «" +
                             (electronica ? "Factura4.0" : "Factura") +
                             "», o indique la carpeta de formatos en la configuración (sección [DIR], "
                             "Formatos).",
                         "Documento a Excel");
    return std::nullopt;
  }
  // Both the invoice and its lines table must open. A missing invoice and a lines table that
  // cannot be opened give the same message.
  auto factura = openInvoice(source, serie, folio);
  auto lines = data::ZDBUSE("FactPar", true, source);
  if (!factura || !lines) {
    foundation::ZMSGSTOP("No existe la Factura " + serie + folio + ".");
    return std::nullopt;
  }

  // From here on, every exit closes the wait box: the success path closes it before End, and the
  // catch closes it before its message.
  foundation::WAITON("Exportación", "Enviando datos a Excel.\r\nEspere...");
  std::optional<std::filesystem::path> written;
  try {
    form->cBook = foundation::findFileIgnoringCase(book).string();
    // The target name uses the stored SERIE and FOLIO, trimmed. For example, series "A" and folio
    // "000123" give "Factura-A000123".
    form->cTargetFile = "Factura-" + trimmed(data::storedText(*factura, "SERIE")) +
                        trimmed(data::storedText(*factura, "FOLIO"));

    receivables::ExcelTags tags;
    // The company tags read the same trimmed settings as the constructor, one lookup per tag name.
    receivables::XLSEMPRESADATOS(tags, [](const std::string& name) { return setting(name.c_str()); });
    // The total goes in as text from ZNTOSTR, for the amount-related tags that XLSDOCTODATOS
    // builds.
    receivables::XLSDOCTODATOS(tags, *factura, foundation::ZNTOSTR(data::numberField(*factura, "TOTAL")));
    // The customer tags are added only when Clientes opens and its Clave order finds the invoice's
    // stored CLIENTE. Otherwise those tags are simply absent.
    if (auto clientes = data::ZDBUSE("Clientes", true, source)) {
      clientes->OrdSetFocus("Clave", {}, false);
      if (clientes->Seek(Value(data::storedText(*factura, "CLIENTE"))))
        receivables::XLSCLIENTEDATOS(tags, *clientes);
    }
    std::string vendedor;
    // The seller table is searched row by row, with no index: the first live row whose stored
    // CLAVE equals the invoice's stored VENDEDOR gives the name. The name stays blank when none
    // matches, and the tag is still set.
    if (auto vendedores = data::ZDBUSE("Vendedor", true, source)) {
      for (vendedores->GoTop(); !vendedores->Eof(); vendedores->Skip())
        if (!vendedores->Deleted() &&
            data::storedText(*vendedores, "CLAVE") == data::storedText(*factura, "VENDEDOR")) {
          vendedor = trimmed(data::storedText(*vendedores, "NOMBRE"));
          break;
        }
    }
    tags.set("vendedor.nombre", vendedor);
    addTags(*form, tags);

    // The invoice's own lines: the whole key, so another series' folio never joins.
    const std::string key = documents::linesKey(*factura);
    // The detail's Seek below relies on the Folios order, whose key is the one linesKey builds.
    lines->OrdSetFocus("Folios", {}, false);
    TDBFDataSet& l = *lines;
    // The three lambdas are, in order, the test that a row still belongs to the invoice, the step
    // to the next row, and the positioning on the first row. They capture `l` and `key` by
    // reference, so the form must fetch every row before this function returns, which CopyTo and
    // End do.
    form->AddDetail(
        "partidas", [&] { return !l.Eof() && documents::linesKey(l) == key; }, [&] { l.Skip(); },
        [&] { l.Seek(Value(key)); });
    form->AddDetailField("codigo", [&] { return Value(trimmed(data::storedText(l, "CODIGO"))); });
    form->AddDetailField("cantidad", [&] { return Value(data::numberField(l, "CANTIDAD")); });
    form->AddDetailField("descripcion", [&] { return Value(trimmed(data::textField(l, "DESCRIP"))); });
    form->AddDetailField("unidad", [&] { return Value(trimmed(data::storedText(l, "UNIMEDIDA"))); });
    form->AddDetailField("precio", [&] { return Value(data::numberField(l, "PRECIO")); });
    // The amount is price times quantity as stored; no discount or tax enters it.
    form->AddDetailField(
        "importe", [&] { return Value(data::numberField(l, "PRECIO") * data::numberField(l, "CANTIDAD")); });
    form->AddDetailField("partidas.comentario", [&] { return Value(data::textField(l, "COMENTARIO")); });

    // The sheet is chosen only after cBook holds the real path, because hojaDeFactura opens that
    // book to look at its sheets.
    const std::string sheet = hojaDeFactura(form->cBook, electronica);
    // The sheet is filled under its own name, so the written book keeps the template's sheet name.
    form->CopyTo(sheet, sheet);
    foundation::WAITOFF();
    // The book's path is whatever End answers; an empty optional from End passes through
    // unchanged.
    written = form->End();
  } catch (const std::exception& e) {
    foundation::WAITOFF();
    stopWithError(e.what());
    return std::nullopt;
  }
  return written;
}

}  // namespace noravik::invoices
