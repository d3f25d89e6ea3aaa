#include "shell/user_admin.h"

#include <gtest/gtest.h>

#include "shell/rights_tree.h"
#include "shell/user_session.h"
#include "user_fixture.h"

namespace noravik::shell {
namespace {

using testing::UsersFolder;

const std::string kNoRight = "No tiene derecho a administrar usuarios.";
const std::string kSupervisorOnly =
    "Sólo un supervisor puede crear, modificar, duplicar o eliminar usuarios de nivel Supervisor.";
const std::string kOwn = "No puede modificar ni eliminar su propio usuario.";
const std::string kExists = "El usuario ya existe.";
const std::string kGrant = "No puede otorgar derechos que usted no tiene.";
const std::string kInUse = "El usuario está siendo usado en una terminal.\r\nVerifique y Reintente";
const std::string kLast = "No se puede eliminar ni quitar el nivel Supervisor al último supervisor.";
const std::string kUpper = "El nombre del usuario debe escribirse en mayúsculas.";

}  // namespace

void PrintTo(const RightsRow& row, std::ostream* os) {
  *os << "{" << row.code << ", " << row.id << ", " << row.group.value_or("-") << "}";
}

namespace {

enum class Action { Create, Edit, Duplicate, Delete };

struct Case {
  const char* actor;
  Action action;
  const char* target;
  int level;                // create and edit; 0 keeps the level
  std::vector<int> rights;  // create and edit: the rights ticked
  const char* newName;      // duplicate
  std::string expected;     // empty: done
};

TEST(UserAdmin, PermissionCases) {
  UsersFolder users;
  std::vector<int> all;
  for (int i = 1; i <= kRightsCount; ++i) all.push_back(i);
  users.addUser("SUPER", 5, all, "Supervisa.1");
  users.addUser("SUPER2", 5, all, "Supervisa.2");
  users.addUser("ADMIN", 3, {kRightUserControl, 10, 11}, "Administra.1");
  users.addUser("CAJA", 1, {10}, "Secreta.2024");
  users.addUser("GERENTE", 2, {10, 50}, "Gerencia.1");
  users.addUser("MOSTRADOR", 1, {10}, "Mostrador.1");
  // MOSTRADOR is logged in somewhere.
  UserSession elsewhere(users.files);
  ASSERT_TRUE(elsewhere.logIn("MOSTRADOR", "Mostrador.1").ok);

  const Case cases[] = {
      {"CAJA", Action::Create, "NUEVO", 1, {}, "", kNoRight},
      {"ADMIN", Action::Create, "NUEVO", 5, {}, "", kSupervisorOnly},
      {"ADMIN", Action::Create, "NUEVO", 2, {10, 99}, "", kGrant},
      {"ADMIN", Action::Create, "NUEVO", 2, {10, 11}, "", ""},
      {"ADMIN", Action::Create, "GERENTE", 1, {}, "", kExists},
      {"ADMIN",
       Action::Create,
       "../NUEVO",
       1,
       {},
       "",
       "El nombre del usuario no puede llevar separadores de "
       "carpeta, \"..\", caracteres de control ni los signos : "
       "* ? \" < > |."},
      {"ADMIN", Action::Create, "nuevo2", 1, {}, "", kUpper},
      {"ADMIN",
       Action::Create,
       "ABCDEFGHIJKLMNOPQRSTU",
       1,
       {},
       "",
       "El nombre del usuario admite 20 caracteres como máximo."},
      {"ADMIN", Action::Edit, "ADMIN", 0, {kRightUserControl, 10, 11, 12}, "", kOwn},
      {"ADMIN", Action::Edit, "GERENTE", 0, {10, 50, 11}, "", ""},  // keeps 50, which ADMIN lacks
      {"ADMIN", Action::Edit, "GERENTE", 0, {10, 50, 99}, "", kGrant},
      {"ADMIN", Action::Edit, "GERENTE", 5, {10}, "", kSupervisorOnly},
      {"ADMIN", Action::Edit, "SUPER2", 0, {1}, "", kSupervisorOnly},
      {"ADMIN", Action::Edit, "MOSTRADOR", 0, {10}, "", kInUse},
      {"SUPER", Action::Edit, "GERENTE", 5, all, "", ""},
      {"SUPER", Action::Edit, "GERENTE", 2, {10}, "", ""},  // two other supervisors remain
      {"ADMIN", Action::Duplicate, "SUPER", 0, {}, "COPIA", kSupervisorOnly},
      {"ADMIN", Action::Duplicate, "CAJA", 0, {}, "CAJA", kExists},
      {"ADMIN", Action::Duplicate, "CAJA", 0, {}, "caja2", kUpper},
      {"ADMIN", Action::Duplicate, "CAJA", 0, {}, "CAJA2", ""},
      {"SUPER", Action::Duplicate, "SUPER2", 0, {}, "SUPER3", ""},
      {"ADMIN", Action::Delete, "SUPER3", 0, {}, "", kSupervisorOnly},
      {"ADMIN", Action::Delete, "ADMIN", 0, {}, "", kOwn},
      {"ADMIN", Action::Delete, "MOSTRADOR", 0, {}, "", kInUse},
      {"ADMIN", Action::Delete, "CAJA2", 0, {}, "", ""},
      {"SUPER", Action::Delete, "SUPER", 0, {}, "", kOwn},
      {"SUPER", Action::Delete, "SUPER3", 0, {}, "", ""},
      {"SUPER", Action::Delete, "SUPER2", 0, {}, "", ""},
      // A supervisor whose own file has gone may not remove the last one left.
      {"FANTASMA", Action::Delete, "SUPER", 0, {}, "", kLast},
      {"FANTASMA", Action::Edit, "SUPER", 1, all, "", kLast},
  };
  for (const Case& c : cases) {
    ZUser actor(users.files);
    if (std::string(c.actor) == "FANTASMA") {
      actor.Reset("FANTASMA");
      actor.nLevel = 5;
      actor.OptionsEnable();
    } else {
      ASSERT_TRUE(actor.Open(c.actor)) << actor.cError;
    }
    const UserAdmin admin(actor);
    std::string answer;
    ZUser user(users.files);
    switch (c.action) {
      case Action::Create:
      case Action::Edit:
        if (c.action == Action::Create) {
          user.Reset(c.target);
          user.SetPassword("Nueva.2024");
        } else {
          ASSERT_TRUE(user.Open(c.target)) << user.cError;
        }
        if (c.level) user.nLevel = c.level;
        user.OptionsDisable();
        for (int r : c.rights) user.ItemSet(r, true);
        answer = admin.saveUser(user, c.action == Action::Create);
        break;
      case Action::Duplicate:
        answer = admin.duplicateUser(c.target, c.newName);
        break;
      case Action::Delete:
        answer = admin.deleteUser(c.target);
        break;
    }
    EXPECT_EQ(answer, c.expected) << c.actor << " " << static_cast<int>(c.action) << " " << c.target;
  }

  // What the cases left behind.
  ZUser check(users.files);
  ASSERT_TRUE(check.Open("GERENTE"));
  EXPECT_EQ(check.nLevel, 2);
  ASSERT_TRUE(check.Open("NUEVO"));
  EXPECT_TRUE(check.ItemEnabled(11));
  EXPECT_FALSE(check.Open("CAJA2"));
  EXPECT_FALSE(check.Open("SUPER2"));
  EXPECT_TRUE(check.Open("SUPER"));
  EXPECT_TRUE(check.Open("MOSTRADOR"));

  ZUser super(users.files), admin(users.files);
  ASSERT_TRUE(super.Open("SUPER") && admin.Open("ADMIN"));
  EXPECT_FALSE(UserAdmin(super).needsCurrentPassword("GERENTE"));
  EXPECT_TRUE(UserAdmin(super).needsCurrentPassword("SUPER"));
  EXPECT_TRUE(UserAdmin(admin).needsCurrentPassword("GERENTE"));
}

TEST(RightsTree, ItemInsertCases) {
  const std::vector<RightsRow> menu = {
      {"m1Accesos", 0, {}},    {"m2Catálogos", 0, {}}, {"i3Clientes", 12, {}}, {"i3Productos", 13, {}},
      {"m2Documentos", 0, {}}, {"m4Ventas", 0, {}},    {"i5Diario", 40, {}},   {"i3Facturas", 41, {}},
  };
  struct Case {
    const char* what;
    std::vector<RightsRow> rows;
    bool toolbar;
    std::vector<RightsRow> expected;
    std::vector<std::string> groupsAfter;
  };
  const Case cases[] = {
      {"a toolbar button under a leaf turns it into a branch with \"Acceso Rápido\" and its name",
       {{"m1Botones", 0, {}}, {"i2Clientes", 90, "Clientes"}},
       true,
       {{"m1Accesos", 0, {}},
        {"m2Catálogos", 0, {}},
        {"m3Clientes", 12, {}},
        {"i4Acceso Rápido: Clientes", 90, {}},
        {"i3Productos", 13, {}},
        {"m2Documentos", 0, {}},
        {"m4Ventas", 0, {}},
        {"i5Diario", 40, {}},
        {"i3Facturas", 41, {}}},
       {"", "-ok-"}},
      {"an unplaced toolbar button goes to the end, at the top, without its group",
       {{"i2Bancos", 91, "Bancos"}},
       true,
       {menu.begin(), menu.end()},
       {"Bancos"}},
      {"extra rows go under their caption in order; one with no match is dropped",
       {{"i2Agregar", 186, "Clientes"},
        {"i2Modificar", 187, "Clientes"},
        {"i2Corte", 233, "Caja"},
        {"i2Cancelar", 175, "Facturas"}},
       false,
       {{"m1Accesos", 0, {}},
        {"m2Catálogos", 0, {}},
        {"m3Clientes", 12, {}},
        {"i4Agregar", 186, {}},
        {"i4Modificar", 187, {}},
        {"i3Productos", 13, {}},
        {"m2Documentos", 0, {}},
        {"m4Ventas", 0, {}},
        {"i5Diario", 40, {}},
        {"m3Facturas", 41, {}},
        {"i4Cancelar", 175, {}}},
       {"-ok-", "-ok-", "Caja", "-ok-"}},
      {"a row is placed under the first match only; branches take children too",
       {{"i2Corte", 233, "Diario"}, {"i2Ventas Globales", 273, "Ventas"}},
       false,
       {{"m1Accesos", 0, {}},
        {"m2Catálogos", 0, {}},
        {"i3Clientes", 12, {}},
        {"i3Productos", 13, {}},
        {"m2Documentos", 0, {}},
        {"m4Ventas", 0, {}},
        {"i5Ventas Globales", 273, {}},
        {"m5Diario", 40, {}},
        {"i6Corte", 233, {}},
        {"i3Facturas", 41, {}}},
       {"-ok-", "-ok-"}},
  };
  for (const Case& c : cases) {
    std::vector<RightsRow> rows = c.rows;
    std::vector<RightsRow> expected = c.expected;
    if (std::string(c.what).starts_with("an unplaced")) expected.push_back({"i1Acceso Rápido: Bancos", 91, {}});
    EXPECT_EQ(ItemInsert(rows, menu, c.toolbar), expected) << c.what;
    for (size_t i = 0; i < rows.size(); ++i)
      EXPECT_EQ(rows[i].group.value_or(""), c.groupsAfter[i]) << c.what << " row " << i;
  }

  // The whole tree: a drop-down's items under their button's row; rows without a group end it under
  // "Otros Controles".
  const auto tree =
      buildRightsRows(menu, {{"i2Parámetros", 131, "Acceso Rápido: Sistema"}, {"i2Sistema", 3, "Ventas"}},
                      {{"i2Agregar", 186, "Clientes"},
                       {"i2Redigir Impresión Preliminar", 230, {}},
                       {"i2Ajustes", 500, "Inexistente"},
                       {"i2Cambiar Impresoras", 278, {}}});
  ASSERT_GE(tree.size(), 4u);
  const auto tool = std::find(tree.begin(), tree.end(), RightsRow{"m5Acceso Rápido: Sistema", 3, {}});
  ASSERT_NE(tool, tree.end());
  ASSERT_EQ(tool[-1].code, "m4Ventas");
  EXPECT_EQ(tool[1], (RightsRow{"i6Acceso Rápido: Parámetros", 131, {}}));
  EXPECT_EQ(tree[tree.size() - 3], (RightsRow{"m1Otros Controles", 0, {}}));
  EXPECT_EQ(tree[tree.size() - 2], (RightsRow{"i2Redigir Impresión Preliminar", 230, {}}));
  EXPECT_EQ(tree.back(), (RightsRow{"i2Cambiar Impresoras", 278, {}}));
  EXPECT_EQ(std::count_if(tree.begin(), tree.end(), [](const RightsRow& r) { return r.id == 500; }), 0);
}

// The rights above each row are read from the depth digits, skipping rows without a right and
// climbing back out of a deep branch.
TEST(RightsTree, EachRowIsGovernedByTheRightsAboveIt) {
  const std::vector<RightsRow> rows = {{"m1Herramientas", 7, {}}, {"m2Mantenimiento", 120, {}},
                                       {"m3Sin derecho", 0, {}},  {"i4Reindexar", 0, {}},
                                       {"i2Correo", 281, {}},     {"i1Salir", 0, {}}};
  const std::vector<std::vector<int>> expected = {{}, {7}, {120, 7}, {120, 7}, {7}, {}};
  EXPECT_EQ(rowGuards(rows), expected);
}

}  // namespace
}  // namespace noravik::shell
