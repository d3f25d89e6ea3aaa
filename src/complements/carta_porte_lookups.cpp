/*
 * Describes three look-up lists for PickList. One lists participants, and its window title and
 * name-column header depend on a two-character kind. The others list locations and vehicles. Each
 * constructor gives PickList a title and its columns, each as a header, a width and an upper-case
 * name. participantList resolves the kind against a fixed four-entry table before PickList is
 * built.
 */
#include <algorithm>
#include <iterator>
#include <string_view>

#include "complements/carta_porte_windows.h"
#include "platform/core/check.h"

namespace noravik::complements {

namespace {

// The window title and the name column's header of each kind of participant.
struct ParticipantList {
  std::string_view kind;
  const char* title;
  const char* nameHeader;
};
constexpr ParticipantList kParticipantLists[] = {
    {"01", "Consulta de Operadores", "Nombre del Operador"},
    {"02", "Consulta de Propietarios", "Nombre del Propietario"},
    {"03", "Consulta de Arrendatarios", "Nombre del Arrendatario"},
    {"04", "Consulta de Notificados", "Nombre del Notificado"},
};

// Searches linearly, comparing each entry's string_view with the given string. A kind outside the
// table, such as "05" or an empty one, stops at NORAVIK_CHECK instead of yielding the end
// iterator. The returned reference points into a static array, so it outlives the call.
const ParticipantList& participantList(const std::string& kind) {
  const auto* list = std::find_if(std::begin(kParticipantLists), std::end(kParticipantLists),
                                  [&](const ParticipantList& l) { return l.kind == kind; });
  NORAVIK_CHECK(list != std::end(kParticipantLists), "a participant kind is 01 to 04");
  return *list;
}

}  // namespace

// participantList runs twice, once for each text, and both runs resolve the same kind: "03" gives
// the title "Consulta de Arrendatarios" and the header "Nombre del Arrendatario".
TQParticipantes::TQParticipantes(const std::string& kind, QWidget* parent)
    : PickList(QString::fromUtf8(participantList(kind).title),
               {{"St", 30, "STATUS"},
                {"Clave", 80, "CLAVE"},
                {"R.F.C.", 120, "RFC"},
                {QString::fromUtf8(participantList(kind).nameHeader), 300, "NOMBRE"}},
               parent) {}

TQUbicaciones::TQUbicaciones(QWidget* parent)
    : PickList(QStringLiteral("Consulta de Ubicaciones"),
               {{"Tipo", 60, "TIPO"}, {"ID", 80, "ID"}, {"R.F.C.", 120, "RFC"}, {"Nombre ", 260, "NOMBRE"}},
               parent) {}

TQVehiculos::TQVehiculos(QWidget* parent)
    : PickList(QStringLiteral("Consulta de Vehículos"),
               {{"Placa", 90, "PLACA"},
                {"Vehículo", 200, "DESCVEHIC"},
                {"Tipo", 60, "TIPOVEHIC"},
                {"Modelo", 60, "MODELO"},
                {"Remolque 1", 80, "REMOLQ1"},
                {"Remolque 2", 80, "REMOLQ2"}},
               parent) {}

}  // namespace noravik::complements
