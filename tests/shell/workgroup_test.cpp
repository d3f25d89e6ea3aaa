/*
 * Tests the shared workgroup tables and the Messenger, Notices, Presence, usersOnLine and Agenda
 * objects that read and write them, with every workstation built over one users folder. Where
 * several workstations must act at once, each runs in a forked child through spawn, so they share
 * the table files as separate programs would. Children report back through their exit codes and a
 * pipe. Table contents are read back with Python's dbfread, so each file must also be readable by
 * a program other than this one.
 */
#include "shell/workgroup.h"

#include <gtest/gtest.h>
#include <signal.h>

#include "child_process.h"
#include "data/dataset_dbf.h"
#include "foundation/settings/appdata.h"
#include "platform/core/date.h"
#include "shell/user_session.h"
#include "test_support.h"
#include "workgroup_fixture.h"

namespace noravik::shell {
namespace {

namespace nt = noravik::testing;
using core::Value;

// A system folder, a data folder and a users folder shared by every workstation of a test.
class WorkgroupTest : public ::testing::Test {
 protected:
  // App data is reset before each test because tests set dFechadeTrabajo, and a working date left
  // by one test would change what the next one sees.
  void SetUp() override { foundation::resetAppData(); }

  WorkgroupStation station(const std::string& user, const std::string& id, const std::string& ip,
                           bool supervisor = false) const {
    return testing::testStation(users, user, id, ip, supervisor);
  }

  // python3-dbfread's reading of a table: its field names, then one line per live row of `fields`.
  std::string dbfread(const std::filesystem::path& table, const std::string& fields) const {
    // With `fields` empty, each live row still prints an empty line, so output that is only the
    // header also shows the table has no rows.
    const std::string script =
        "import sys\nfrom dbfread import DBF\nt = DBF(sys.argv[1], encoding='cp1252')\n"
        "print(','.join(t.field_names))\n"
        "for r in t:\n    print('|'.join(str(r[f]) for f in sys.argv[2].split(',') if f))\n";
    // The exit code is checked but the output is returned anyway, so a failed import or a bad file
    // shows its message in the comparison that follows.
    const auto r = nt::runCommand({nt::systemPython(), "-c", script, table.string(), fields});
    EXPECT_EQ(r.exitCode, 0) << r.output;
    return r.output;
  }

  testing::UsersFolder users;
};

TEST_F(WorkgroupTest, TablesAreMadeOnFirstUseWhereOtherProgramsReadThem) {
  const WorkgroupStation s = station("CAJA", "00000000000000A1", "10.0.0.15");
  // The system folder is absent at first, so opening a table must create the folder as well as the
  // file.
  EXPECT_FALSE(std::filesystem::exists(s.systemFolder));
  struct Case {
    WorkgroupTable table;
    std::filesystem::path file;
    const char* fields;
  };
  for (const Case& c :
       {Case{WorkgroupTable::Messenger, s.systemFolder / "Messnger.dbf", "FECHA,HORA,ENVIA,RECIBE,MENSAJE\n"},
        Case{WorkgroupTable::Notices, s.systemFolder / "Messages.dbf",
             "DATE,TIME,FROM,MESSAGE,VALIDDAYS,IP,ID\n"},
        Case{WorkgroupTable::NoticeMarks, s.systemFolder / "MsgLeido.dbf", "ID,ESTACION\n"},
        Case{WorkgroupTable::Presence, s.dataFolder / "Usuarios.dbf",
             "USER,IP,NETNAME,LOGIN,IAMHERE,DATELOGIN,ESTACION\n"},
        Case{WorkgroupTable::Agenda, s.systemFolder / "Calendar.dbf",
             "FECHAINI,FECHAFIN,HORAINI,HORAFIN,TITULO,ASUNTO,STATUS\n"}}) {
    auto first = openWorkgroupTable(c.table, s);
    auto second = openWorkgroupTable(c.table, s);  // the second use opens what the first made
    ASSERT_TRUE(first->lOpen() && second->lOpen());
    // The header must list the field names in exactly this order for each table.
    EXPECT_EQ(dbfread(c.file, ""), c.fields);
  }
}

TEST_F(WorkgroupTest, AMessageArrivesOnceWhicheverWorkstationLooksFirst) {
  const WorkgroupStation caja = station("CAJA", "00000000000000A1", "10.0.0.15");
  const pid_t sender = nt::spawn([&] {
    Messenger m(caja);
    m.send({"JEFE"}, "La junta es a las 5");
    // A message of only blanks sends nothing, so the readers' total of 1 counts only the first
    // message.
    m.send({"JEFE"}, "   ");  // nothing to send
  });
  // Exit code 0 means the child's body returned without an exception.
  ASSERT_EQ(nt::waitExit(sender), 0);

  // The same user logged in on two workstations looks at once: one of them gets the message.
  int fds[2];
  // Each reader writes one digit to the pipe: the number of messages it received.
  ASSERT_EQ(::pipe(fds), 0);
  std::vector<pid_t> readers;
  for (const char* id : {"00000000000000B1", "00000000000000B2"})
    readers.push_back(nt::spawn([&, id] {
      // The readers log in as "jefe" in lower case, yet the test expects one of them to get the
      // message sent to "JEFE".
      Messenger m(station("jefe", id, "10.0.0.20"));
      // '0' plus the count yields one digit only while the count is below 10; here it is 0 or 1.
      const char got = static_cast<char>('0' + m.receive().size());
      if (::write(fds[1], &got, 1) != 1) throw std::runtime_error("pipe");
    }));
  int total = 0;
  for (pid_t p : readers) {
    ASSERT_EQ(nt::waitExit(p), 0);
    char got = 0;
    ASSERT_EQ(::read(fds[0], &got, 1), 1);
    total += got - '0';
  }
  ::close(fds[0]);
  ::close(fds[1]);
  // Exactly one of the two readers that looked at the same time got the message.
  EXPECT_EQ(total, 1);

  Messenger jefe(station("JEFE", "00000000000000B1", "10.0.0.20"));
  EXPECT_TRUE(jefe.receive().empty());  // never shown again
  // Sending to two users leaves one message for CAJA, which `back` reads on CAJA's workstation.
  jefe.send({"CAJA", "ANA"}, "Recibido");
  Messenger back(caja);
  const auto got = back.receive();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].from, "JEFE");
  EXPECT_EQ(got[0].text, "Recibido");
}

TEST_F(WorkgroupTest, NoticeMarksBelongToEachWorkstationAndOldNoticesGo) {
  // The clock is fixed at 09:15:30, so the notice's time reads "09:15".
  const core::FixedClock clock(core::Timestamp(2026, 3, 10, 9, 15, 30));
  core::ScopedClock scoped(clock);
  foundation::ZSETAPPDATA("dFechadeTrabajo", Value(core::Date(2026, 3, 10)));
  // Two workstations whose addresses end in the same number.
  Notices a(station("JEFE", "0000000000000015", "10.0.0.15", true));
  // Both addresses end in .15 but the workstation ids differ, so the read marks must be kept per
  // ESTACION, as the check at the end shows.
  Notices b(station("CAJA", "00000000000000F5", "192.168.1.15"));
  // A workstation that is not a supervisor cannot post, so this notice is refused.
  EXPECT_FALSE(b.post("Sólo un supervisor", "CAJA", 10));
  ASSERT_TRUE(a.post("Inventario el sábado", "Gerencia", 10));
  // The second notice is dated by the working date, 9 March, while the clock stays on 10 March.
  foundation::ZSETAPPDATA("dFechadeTrabajo", Value(core::Date(2026, 3, 9)));
  ASSERT_TRUE(a.post("Ayer, válido 0 días", "Gerencia", 0));

  const auto seen = a.pending();  // the one of yesterday with 0 days is deleted on the way
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].text, "Inventario el sábado");
  EXPECT_EQ(seen[0].time, "09:15");
  EXPECT_EQ(seen[0].id.size(), 36u);
  a.dismiss(seen[0].id);
  a.dismiss(seen[0].id);  // once is enough
  EXPECT_TRUE(a.pending().empty());
  ASSERT_EQ(b.pending().size(), 1u);  // the other workstation still sees it
  // MsgLeido.dbf holds one row, workstation a's id: the second dismiss added nothing, and b left
  // no mark.
  EXPECT_EQ(dbfread(users.dir / "Sistema" / "MsgLeido.dbf", "ESTACION"), "ID,ESTACION\n0000000000000015\n");
}

TEST_F(WorkgroupTest, PresenceRowsAreKeyedByUserAndWorkstation) {
  const core::FixedClock clock(core::Timestamp(2026, 3, 10, 9, 15, 30));
  core::ScopedClock scoped(clock);
  // One network name, two workstations; and a second user on the first workstation.
  Presence one(station("CAJA", "00000000000000A1", "10.0.0.15"));
  Presence two(station("CAJA", "00000000000000A2", "10.0.1.15"));
  Presence other(station("ANA", "00000000000000A1", "10.0.0.15"));
  // The second round of beats updates the existing rows instead of adding new ones.
  for (int i = 0; i < 2; ++i) {
    one.beat(true);
    two.beat(true);
    other.beat(true);
  }
  // A beat with false clears IAMHERE on this row only. close() leaves each row in place with its
  // last IAMHERE, as `two` and `other` show.
  one.beat(false);
  one.close();
  two.close();
  other.close();
  EXPECT_EQ(dbfread(users.dir / "Datos" / "Usuarios.dbf", "USER,ESTACION,IAMHERE,LOGIN,IP"),
            "USER,IP,NETNAME,LOGIN,IAMHERE,DATELOGIN,ESTACION\n"
            "CAJA|00000000000000A1|False|09:15:30|10.0.0.15\n"
            "CAJA|00000000000000A2|True|09:15:30|10.0.1.15\n"
            "ANA|00000000000000A1|True|09:15:30|10.0.0.15\n");
}

TEST_F(WorkgroupTest, AKilledWorkstationLeavesTheUsersOnLine) {
  // The last two arguments come back as `seller` and `cashier` in the on-line list.
  users.addUser("CAJA", 2, {}, "Secreta.2024", "V01", "C02");
  users.addUser("ANA", 1, {}, "Secreta.2024");
  const auto child = spawnLoggedIn(users, "CAJA", "Secreta.2024");
  ASSERT_TRUE(child);
  const pid_t a = *child;

  auto online = usersOnLine(users.files, true);
  ASSERT_EQ(online.size(), 1u);
  EXPECT_EQ(online[0].user, "CAJA");
  EXPECT_TRUE(online[0].online);
  EXPECT_EQ(online[0].seller, "V01");
  EXPECT_EQ(online[0].cashier, "C02");
  EXPECT_FALSE(online[0].date.empty());
  // Passing false lists every user, on-line users first.
  const auto all = usersOnLine(users.files, false);
  ASSERT_EQ(all.size(), 2u);
  EXPECT_EQ(all[0].user, "CAJA");  // on line first
  EXPECT_FALSE(all[1].online);

  ::kill(a, SIGKILL);
  // The child dies from a signal without logging out, yet CAJA no longer counts as on line.
  EXPECT_EQ(nt::waitExit(a), -1);
  EXPECT_TRUE(usersOnLine(users.files, true).empty());
}

TEST_F(WorkgroupTest, TheAgendaShowsWhatIsUnderWayAndClosesWhatEnded) {
  foundation::ZSETAPPDATA("dFechadeTrabajo", Value(core::Date(2026, 3, 10)));
  Agenda agenda(station("CAJA", "00000000000000A1", "10.0.0.15"));
  agenda.open();
  data::TDBFDataSet& t = *agenda.table();
  struct Row {
    core::Date day;
    const char *from, *to, *subject;
  };
  // Only the first two rows fall on the working date. "Mañana" is dated the next day and is never
  // reported.
  for (const Row& r : {Row{core::Date(2026, 3, 10), "09:00:00", "10:00:00", "Junta de ventas"},
                       Row{core::Date(2026, 3, 10), "09:30:00", "11:00:00", "Llamar al banco"},
                       Row{core::Date(2026, 3, 11), "09:00:00", "10:00:00", "Mañana"}}) {
    ASSERT_TRUE(t.AddNew());
    t.FieldPut("FECHAINI", Value(r.day));
    t.FieldPut("HORAINI", Value(r.from));
    t.FieldPut("HORAFIN", Value(r.to));
    t.FieldPut("ASUNTO", Value(r.subject));
    t.FieldPut("STATUS", Value(" "));
    ASSERT_TRUE(t.Update(true));
  }
  EXPECT_EQ(agenda.check(core::Timestamp(2026, 3, 10, 8, 59, 59)), "");
  // Each subject under way is followed by one space, in table order. At 10:00:01 the meeting that
  // ended at 10:00 drops out.
  EXPECT_EQ(agenda.check(core::Timestamp(2026, 3, 10, 9, 45, 0)), "Junta de ventas Llamar al banco ");
  EXPECT_EQ(agenda.check(core::Timestamp(2026, 3, 10, 10, 0, 1)), "Llamar al banco ");
  agenda.close();
  // Only the row that ended is marked "L". The row still under way and the next day's row keep a
  // blank STATUS.
  EXPECT_EQ(dbfread(users.dir / "Sistema" / "Calendar.dbf", "ASUNTO,STATUS"),
            "FECHAINI,FECHAFIN,HORAINI,HORAFIN,TITULO,ASUNTO,STATUS\n"
            "Junta de ventas|L\nLlamar al banco|\nMañana|\n");
}

}  // namespace
}  // namespace noravik::shell
