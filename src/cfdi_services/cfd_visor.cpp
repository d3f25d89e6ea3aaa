/*
 * Shows a CFDI's files read-only. The constructor builds a tab widget whose first tab, "Datos:",
 * holds the voucher tree and the seal label. It then adds one tab per file through agregarArchivo
 * and passes the first non-empty XML file to mostrarComprobante. That method parses the voucher,
 * fills the tree through llenarArbol and item, and checks the seal with the caller's
 * CadenaOriginal or with one compiled for that call. PDF tabs show pages rendered by paginasPdf;
 * every other type shows its text.
 */
#include "cfdi_services/cfd_visor.h"

#include <poppler-qt6.h>

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QVBoxLayout>

#include "cfdi_services/cadena_original.h"
#include "cfdi_services/carpetas_cfdi.h"
#include "cfdi_services/factura_electronica.h"
#include "cfdi_services/sat_files.h"
#include "data/catsat_readers.h"
#include "foundation/logs/debug.h"
#include "foundation/settings/appdata.h"

namespace noravik::cfdi_services {

namespace fs = std::filesystem;

namespace {

// Builds the item subtree by recursion, one level per level of the node tree. The items stay
// unowned until the caller adds the root to a tree.
QTreeWidgetItem* item(const NodoVisor& n) {
  auto* it = new QTreeWidgetItem(QStringList{QString::fromStdString(n.texto)});
  for (const NodoVisor& h : n.hijos) it->addChild(item(h));
  return it;
}

// The pages of a PDF as images, one under the other.
QWidget* paginasPdf(const fs::path& file, QWidget* parent) {
  // Each widget made here has a Qt parent, so the scroll area that is returned owns the whole page
  // stack.
  auto* area = new QScrollArea(parent);
  auto* pages = new QWidget(area);
  auto* layout = new QVBoxLayout(pages);
  std::unique_ptr<Poppler::Document> pdf = Poppler::Document::load(QString::fromStdString(file.string()));
  // A PDF that Poppler cannot load, or one that is password-locked, gets one message label instead
  // of pages.
  if (!pdf || pdf->isLocked()) {
    layout->addWidget(new QLabel(QStringLiteral("No se pudo leer el archivo PDF."), pages));
  } else {
    pdf->setRenderHint(Poppler::Document::Antialiasing);
    pdf->setRenderHint(Poppler::Document::TextAntialiasing);
    for (int i = 0; i < pdf->numPages(); ++i) {
      std::unique_ptr<Poppler::Page> page = pdf->page(i);
      // A page that cannot be fetched is skipped, so there may be fewer labels than the PDF has
      // pages.
      if (!page) continue;
      auto* label = new QLabel(pages);
      label->setObjectName(QStringLiteral("pagina"));
      label->setPixmap(QPixmap::fromImage(page->renderToImage(96, 96)));
      layout->addWidget(label);
    }
  }
  // The container is handed to the area only after all labels are in the layout.
  area->setWidget(pages);
  return area;
}

}  // namespace

void llenarArbol(QTreeWidget& tree, const NodoVisor& raiz) {
  // The tree is cleared first, so an empty root leaves it blank instead of showing the previous
  // voucher.
  tree.clear();
  if (raiz.texto.empty()) return;
  QTreeWidgetItem* root = item(raiz);
  tree.addTopLevelItem(root);
  tree.expandAll();
  tree.setCurrentItem(root);
}

// `cadenas` may be null; mostrarComprobante then compiles its own stylesheets on each call.
zCFDVisor::zCFDVisor(std::vector<fs::path> files, QWidget* parent, CadenaOriginal* cadenas)
    : QWidget(parent), aFiles(std::move(files)), cadenas_(cadenas) {
  oFolder = new QTabWidget(this);
  auto* datos = new QWidget(oFolder);
  oTree = new QTreeWidget(datos);
  oTree->setHeaderHidden(true);
  oSello = new QLabel(datos);
  auto* dl = new QVBoxLayout(datos);
  dl->addWidget(oTree, 1);
  dl->addWidget(oSello);
  oFolder->addTab(datos, QStringLiteral("Datos:"));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(oFolder);
  for (const fs::path& f : aFiles) agregarArchivo(f);
  // Only the first non-empty XML path fills the tree and the seal label. Any later XML file only
  // gets its text tab.
  for (const fs::path& f : aFiles)
    if (!f.empty() && pestanaVisor(f) == "XML") {
      mostrarComprobante(f);
      break;
    }
}

void zCFDVisor::agregarArchivo(const fs::path& file) {
  // The type from pestanaVisor picks both the tab title and the view: "PDF" shows page images, any
  // other type shows text.
  const std::string tipo = pestanaVisor(file);
  auto* page = new QWidget(oFolder);
  auto* ruta = new QLineEdit(QString::fromStdString(file.string()), page);
  ruta->setReadOnly(true);
  auto* layout = new QVBoxLayout(page);
  layout->addWidget(ruta);
  if (tipo == "PDF") {
    if (!file.empty()) layout->addWidget(paginasPdf(file, page), 1);
  } else {
    auto* texto = new QPlainTextEdit(page);
    texto->setReadOnly(true);
    texto->setLineWrapMode(QPlainTextEdit::NoWrap);
    std::string bytes;
    // An empty path or a failed read leaves the text box empty.
    if (!file.empty() && readFileBytes(file, bytes))
      texto->setPlainText(QString::fromUtf8(textoXmlVisor(bytes).c_str()));
    layout->addWidget(texto, 1);
  }
  oFolder->addTab(page, QString::fromStdString(tipo));
}

void zCFDVisor::mostrarComprobante(const fs::path& file) {
  // Any std::exception is logged and swallowed, so the tree or the label stays as far as it got.
  try {
    std::optional<xml::Document> doc = leerXml(file);
    if (!doc) return;
    llenarArbol(*oTree, arbolComprobante(*doc));
    std::optional<CadenaOriginal> propias;
    // The local CadenaOriginal must live while `config` points at it; both last until the method
    // returns.
    if (!cadenas_) propias.emplace(data::xsltFolder());
    ConfiguracionCFD config;
    config.cadenas = cadenas_ ? cadenas_ : &*propias;
    config.satDir = foundation::appdataGet<std::string>("DIR_SAT", "");
    TFacturaElectronica factura;
    factura.New(config, file.string());
    // On a load error the label keeps no text, which the header reads as "could not be checked".
    if (factura.nError != 0) return;
    const bool valido = factura.ValidaSello().verificado;
    foundation::LOGDEBUG(valido ? "Validación: Exitosa." : "Validación: Fallida.");
    oSello->setText(valido ? QStringLiteral("Sello: Válido") : QStringLiteral("Sello: Inválido"));
  } catch (const std::exception& e) {
    foundation::LOGDEBUG(std::string("Visor de CFDi: ") + e.what());
  }
}

}  // namespace noravik::cfdi_services
