#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/core/value.h"

namespace noravik::parameters {

// How a control's value is written to its INI entry.
enum class Forma {
  Logico,        // ".T." / ".F."
  Numero,        // the number's text ("2", "0.16")
  NumeroCero,    // "0#" + the number, with `decimales` decimals when given
  Texto,         // the text as it stands (a line break is refused)
  SiNo,          // "Si" / "No"
  Memo,          // escape-encoded text ("\r", "\n", "\t", "\0", "\"", "\\")
  Lista,         // the chosen item's text
  ListaPos,      // the chosen item's position, from 1
  ListaPosCero,  // "0#" + the position
};

// Which control shows a row.
enum class Control { Casilla, Campo, Memo, Lista };

// One setting of a page: the control, where it lives, what shows when it is missing and how it is
// written. A hidden row still writes its value.
struct FilaParametro {
  std::string caption;
  std::string seccion;
  std::string clave;
  core::Value omision;
  Forma forma = Forma::Logico;
  bool visible = true;
  int nivel = 0;           // the lowest user level that may change it (0: anybody who opens the page)
  bool invertido = false;  // the box shows the opposite of the setting
  std::vector<std::string> opciones;  // the list's items
  int decimales = -1;
  std::string archivo;  // empty: the main INI; "SAT.VQ": the company's CFDI settings in DIR_SAT
  std::vector<std::pair<std::string, std::string>> tambien;  // further {section, key} written alike
  std::vector<std::string> permitidos;  // allowed numbers; another gives `mensaje` and `reinicio`
  std::string mensaje;
  std::string reinicio;
  bool limpiarAlAbrir = false;  // starts unchecked whatever the setting says
  // A box shown from these {section, key} settings in turn, the first one on winning (none: from its
  // own entry).
  std::vector<std::pair<std::string, std::string>> lecturas;
  std::string habilitadaPor;  // the caption of the box that enables this control while checked
  std::string grupo;
  Control control() const;
};

// A page: its class name, the button that opens it, its banner and rows, and the entries every save
// also writes or deletes.
struct PaginaParametros {
  std::string clase;
  std::string boton;
  std::string banner;
  std::vector<FilaParametro> filas;
  std::vector<std::pair<std::pair<std::string, std::string>, std::string>> siempre;
  std::vector<std::pair<std::string, std::string>> borrar;
  // Two boxes of which only one may be checked (captions).
  std::vector<std::pair<std::string, std::string>> excluyentes;
};

// The pages of the parameters window that write the INI settings, in button order.
const std::vector<PaginaParametros>& paginasParametros();

// The kit's escape encoding of memo texts and its reverse.
std::string codificarEscapes(std::string_view text);
std::string decodificarEscapes(std::string_view text);

// The written form of a row's value (the value as the control holds it: logical, number text, text,
// or the list position from 1). Nothing when the value cannot be written (a number that is none).
std::optional<std::string> formaEscrita(const FilaParametro& fila, const core::Value& valor);

// One entry to write (or, with no value, to delete) in an INI file.
struct CambioIni {
  std::string seccion;
  std::string clave;
  std::optional<std::string> valor;
};

// Writes every change into `ini` as one replacement of the file, under the lock file beside it
// ("<ini>.lck"), so that another station writing at the same moment waits and nobody ever reads half
// of it. A value with a line break is refused before anything is written. Throws core::Error with the
// reason; the file is then as it was.
void escribirIni(const std::filesystem::path& ini, const std::vector<CambioIni>& cambios);

}  // namespace noravik::parameters
