#pragma once

#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <array>
#include <filesystem>
#include <functional>
#include <string>

#include "platform/xml/document.h"

// The windows that ask for a retailer's addenda data and write a copy of the stamped CFDI with it.
namespace noravik::cfdi_addenda_ui {

// Where the stamped XML of the document the caller stands on is: its folder and its file name without
// extension (an empty name: no document is selected). The invoice register supplies it.
struct StampedXml {
  std::filesystem::path dir;
  std::string name;
};
using StampedXmlLocator = std::function<StampedXml()>;

// The base window: finds the stamped XML and writes the copy with the addenda beside it.
class TAddendas : public QDialog {
  Q_OBJECT
 public:
  explicit TAddendas(StampedXmlLocator locator, QWidget* parent = nullptr);

  std::string cAddendaNombre = "Addenda";  // suffix of the copy's name
  std::filesystem::path cDirXML;           // folder of the stamped XML
  std::string cXMLFactura;                 // its name without extension; empty: none found
  // Writes the addenda's content below cfdi:Addenda; none: nothing to write.
  std::function<void(xml::Element addenda)> oNodoAddenda;

  // Asks the locator for the stamped XML; says so when no document is selected or its file is missing
  // (cXMLFactura is then empty).
  void InitDatas();
  // Writes the copy and says where, or why not; true when written. The suffix and content are spent.
  bool MakeAddenda();
  // The copy last written.
  const std::filesystem::path& archivoEscrito() const { return written_; }

 private:
  StampedXmlLocator locator_;
  std::filesystem::path written_;
};

// The Willys purchase-order addenda.
class TAddendaWillys : public TAddendas {
  Q_OBJECT
 public:
  explicit TAddendaWillys(StampedXmlLocator locator, QWidget* parent = nullptr);

  bool lOrdenOk = false;  // the order number passed its check

  // Leaving the order field for `next`: the number is checked unless the user goes to "Salir".
  void Edit1Exit(QWidget* next);
  void BtnAnexarCheckState();
  void BtnAnexarClick();

  QPlainTextEdit* oFactura = nullptr;
  QLineEdit* oOrden = nullptr;
  QPushButton* oBtnAnexar = nullptr;
  QPushButton* oBtnSalir = nullptr;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
};

class TAddendaPemexHost;

// Pemex's ten fields (its addenda version 2), a page of the host window that writes the file.
class TAddendaPemex : public QWidget {
  Q_OBJECT
 public:
  explicit TAddendaPemex(TAddendaPemexHost* host);

  // Hands the addenda to the host and has it write the copy.
  void BtnAnexarClick();
  void BtnAnexarCheckState();
  std::array<std::string, 10> fields() const;

  std::array<QLineEdit*, 10> oCampos{};
  QPushButton* oBtnAnexar = nullptr;
  QPushButton* oBtnSalir = nullptr;

 private:
  TAddendaPemexHost* host_;
};

// The window the Pemex page lives in: the stamped file's name and the writer.
class TAddendaPemexHost : public TAddendas {
  Q_OBJECT
 public:
  explicit TAddendaPemexHost(StampedXmlLocator locator, QWidget* parent = nullptr);

  QLineEdit* oXMLArchivo = nullptr;
  TAddendaPemex* oPagina = nullptr;
};

}  // namespace noravik::cfdi_addenda_ui
