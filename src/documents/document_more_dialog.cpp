/*
 * Builds the more-data dialog and fills it. TDocumentoMas lays out the band, a folder with
 * "Relacionados" and "Cancelación", and the SAT status and close buttons; a subclass supplies the
 * document through fuente. TDocumentoGuardadoMas reads its data with leeDocumentoMas and opens its
 * CFDI as a StoredCfdiSource from the source, kind, series and folio it keeps. FormInitialize
 * reads first and then calls Muestra. Read and open errors are logged and leave the pages empty or
 * the document absent.
 */
#include "documents/document_more_dialog.h"

#include <QFont>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QVBoxLayout>
#include <exception>

#include "cfdi_services/sat_consulta.h"
#include "foundation/boxes/message_box.h"
#include "foundation/logs/debug.h"
#include "foundation/text/chars.h"
#include "ui/browse_common.h"

namespace noravik::documents {

using core::Value;
namespace fs = std::filesystem;

namespace {

Value amount(const std::optional<core::Decimal>& m) {
  // An absent amount becomes an empty value, so mail rows show a blank amount cell.
  return m ? Value(*m) : Value();
}

}  // namespace

// ---- TDocumentoMas ----

TDocumentoMas::TDocumentoMas(QWidget* parent) : ui::TForm(parent) {
  setWindowTitle(QStringLiteral("Mas Datos..."));
  auto* layout = new QVBoxLayout(this);
  oBanda = new QLabel(this);
  QFont font(QStringLiteral("Times New Roman"), 12);
  font.setBold(true);
  oBanda->setFont(font);
  oBanda->setStyleSheet(QStringLiteral("color: #8B0000;"));
  layout->addWidget(oBanda);

  oFolder = new QTabWidget(this);
  oBrwRelacionados = new ui::TArrayBrowse(oFolder);
  // Columns 1 to 5 follow the order in which Muestra builds each row's array.
  for (auto c : {ui::readOnlyColumn("Documento / Usuario", 1), ui::readOnlyColumn("Folio / eCorreo", 2),
                 ui::readOnlyColumn("Fecha", 3), ui::readOnlyColumn("Hora", 4),
                 ui::readOnlyColumn("Monto $", 5, 'N', "999,999,999.99")}) {
    // The texts take the free width; dates, times and amounts keep theirs.
    if (c.nIndex <= 2) c.nResizeStyle = 2;
    oBrwRelacionados->AddColumn(c);
  }
  // Starts with an empty array so the browse has data before Muestra fills it.
  oBrwRelacionados->SetArray(Value(std::make_shared<core::Array>()));
  oFolder->addTab(oBrwRelacionados, QStringLiteral("Relacionados"));

  oPagCancelacion = new QWidget(oFolder);
  auto* form = new QFormLayout(oPagCancelacion);
  oFechaCancela = new QLabel(oPagCancelacion);
  oComentaCancela = new QLabel(oPagCancelacion);
  oComentaCancela->setWordWrap(true);
  form->addRow(QStringLiteral("Fecha:"), oFechaCancela);
  form->addRow(QStringLiteral("Comentario:"), oComentaCancela);
  oFolder->addTab(oPagCancelacion, QStringLiteral("Cancelación"));
  layout->addWidget(oFolder, 1);

  auto* buttons = new QHBoxLayout;
  oBtnStatusSAT = new QPushButton(QStringLiteral("Estatus en el SAT"), this);
  connect(oBtnStatusSAT, &QPushButton::clicked, this, [this] { BtnStatusSATClick(); });
  auto* close = new QPushButton(QStringLiteral("Cerrar"), this);
  // Cerrar ends the dialog with result 2.
  connect(close, &QPushButton::clicked, this, [this] { done(2); });
  buttons->addWidget(oBtnStatusSAT);
  buttons->addStretch(1);
  buttons->addWidget(close);
  layout->addLayout(buttons);
  resize(720, 420);
}

std::vector<fs::path> TDocumentoMas::ArchivosPAC() {
  // An error is logged and gives an empty list, so the viewer and callers see no files instead of
  // an exception.
  try {
    if (auto doc = fuente()) return doc->ArchivosPAC();
  } catch (const std::exception& e) {
    foundation::LOGDEBUG(std::string("Archivos del documento: ") + e.what());
  }
  return {};
}

void TDocumentoMas::tituloDeRegistro(const char* ayuda) {
  setWindowTitle(QStringLiteral("Más Información..."));
  setProperty("XHtmlHelp", QString::fromUtf8(ayuda));
}

cfdi_services::zCFDVisor* TDocumentoMas::agregaVisor(const QString& caption) {
  // The viewer gets the file list as it stands now. Its tab is appended last, and the first tab is
  // made current again.
  auto* visor = new cfdi_services::zCFDVisor(ArchivosPAC(), oFolder);
  oFolder->addTab(visor, caption);
  oFolder->setCurrentIndex(0);
  return visor;
}

void TDocumentoMas::Muestra(const DatosDocumentoMas* datos, const std::string& folioTexto) {
  // No data: the band shows only the folio text and the cancellation page is disabled.
  // "Relacionados" keeps whatever array it already had.
  if (!datos) {
    oBanda->setText(ui::qText("Folio: " + folioTexto));
    oPagCancelacion->setEnabled(false);
    oFolder->setTabEnabled(oFolder->indexOf(oPagCancelacion), false);
    return;
  }
  oBanda->setText(
      ui::qText("Folio: " + datos->serie + datos->folio + "\r\n" + "Cliente: " + datos->nombreCliente));
  auto rows = std::make_shared<core::Array>();
  for (const FilaRelacionada& r : datos->relacionados)
    rows->push_back(Value(std::make_shared<core::Array>(
        core::Array{Value(r.documento), Value(r.folio), Value(r.fecha), Value(r.hora), amount(r.monto)})));
  oBrwRelacionados->SetArray(Value(rows));
  // The cancellation page is enabled only when the status is "C". Its labels are set anyway.
  oPagCancelacion->setEnabled(datos->cancelada());
  oFolder->setTabEnabled(oFolder->indexOf(oPagCancelacion), datos->cancelada());
  oFechaCancela->setText(
      ui::qText(datos->fCancelada.isEmpty() ? std::string() : datos->fCancelada.toString()));
  oComentaCancela->setText(ui::qText(datos->comCancela));
  oFolder->setCurrentIndex(0);
}

void TDocumentoMas::BtnStatusSATClick() {
  auto doc = fuente();
  // Without a document the button does nothing and shows no message.
  if (!doc) return;
  // Without `aviso`, the answer goes to an information box; the lambda takes (titulo, texto) and
  // passes them to ZMSGINFO as (texto, titulo).
  const cfdi_services::AvisoSAT show =
      aviso ? cfdi_services::AvisoSAT(aviso) : [](const std::string& titulo, const std::string& texto) {
        foundation::ZMSGINFO(texto, titulo);
      };
  cfdi_services::SATCONSULTA(*doc, show, ejecutor);
}

// ---- TDocumentoGuardadoMas ----

TDocumentoGuardadoMas::TDocumentoGuardadoMas(std::shared_ptr<data::TDataSource> source,
                                             cfdi_services::StoredCfdiKind kind, std::string serie,
                                             std::string folio, QWidget* parent)
    : TDocumentoMas(parent),
      source_(std::move(source)),
      kind_(std::move(kind)),
      serie_(std::move(serie)),
      folio_(std::move(folio)) {}

std::unique_ptr<cfdi_services::CfdiSource> TDocumentoGuardadoMas::abre() {
  return std::make_unique<cfdi_services::StoredCfdiSource>(source_, kind_, serie_, folio_);
}

std::optional<DatosDocumentoMas> TDocumentoGuardadoMas::lee() {
  return leeDocumentoMas(source_, kind_.header, serie_, folio_);
}

std::unique_ptr<cfdi_services::CfdiSource> TDocumentoGuardadoMas::fuente() {
  try {
    // Any exception from abre, such as a document that is not stored, is logged under the kind's
    // title and becomes null.
    return abre();
  } catch (const std::exception& e) {
    foundation::LOGDEBUG(kind_.titulo + ": " + e.what());
    return nullptr;
  }
}

void TDocumentoGuardadoMas::FormInitialize() {
  try {
    // On failure `datos` keeps its previous value; on a first call it stays empty, so Muestra gets
    // null.
    datos = lee();
  } catch (const std::exception& e) {
    // The lists stay empty when the tables cannot be read.
    foundation::LOGDEBUG(std::string("Más datos: ") + e.what());
  }
  // The fallback folio text is the series and folio, each trimmed of blanks, joined with no
  // separator.
  Muestra(datos ? &*datos : nullptr,
          std::string(foundation::trimBlanks(serie_)) + std::string(foundation::trimBlanks(folio_)));
}

}  // namespace noravik::documents
