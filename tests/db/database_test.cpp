// The database layer on every configured backend: named queries into rowsets, commands,
// errors, and document numbering under concurrent hosts.
#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

#include "hostlib/connection_pool.h"
#include "hostlib/connection_services.h"
#include "hostlib/database.h"
#include "support/test_database.h"

namespace kor {
namespace {

class Database : public ::testing::TestWithParam<std::string> {
 protected:
  test::TestDatabase db{GetParam()};
};

const Query selCaixa{"selCaixa",
                     {.all = "SELECT CDCAIXA, CDSERIECX, NMCAIXA FROM CAIXA WHERE CDFILIAL = :P_CDFILIAL "
                             "ORDER BY CDCAIXA"}};
const Query insCaixa{"insCaixa",
                     {.all = "INSERT INTO CAIXA (CDFILIAL, CDCAIXA, CDLOJA, CDSERIECX) "
                             "VALUES (:P_CDFILIAL, :P_CDCAIXA, :P_CDLOJA, :P_CDSERIECX)"}};
const Query updNothing{"updNothing", {.all = "UPDATE CAIXA SET NMCAIXA = 'x' WHERE CDFILIAL = :P_CDFILIAL"}};
const Query selMissing{"selMissing", {.all = "SELECT * FROM TABELA_QUE_NAO_EXISTE"}};

TEST_P(Database, QueriesLoadRowsetsWithNamedParametersAndNulls) {
  db.db().execute(insCaixa, {{"P_CDFILIAL", "0001"}, {"P_CDCAIXA", "999"}, {"P_CDLOJA", "001"}, {"P_CDSERIECX", Null{}}});
  auto rows = db.db().query(selCaixa, {{"P_CDFILIAL", "0001"}});
  ASSERT_GE(rows.size(), 2u);
  rows.seek(rows.size() - 1);
  EXPECT_EQ("999", rows.text("cdcaixa")) << "column names are case-insensitive";
  EXPECT_TRUE(rows.is_null("CDSERIECX"));
  EXPECT_EQ("", rows.text("CDSERIECX"));
}

TEST_P(Database, CommandCountsChangedRowsAndExecuteOneRefusesNone) {
  Command cmd(db.db(), updNothing);
  EXPECT_EQ(0, cmd.Execute({{"P_CDFILIAL", "nenhuma"}}));
  EXPECT_THROW(cmd.ExecuteOne({{"P_CDFILIAL", "nenhuma"}}), DbError);
}

TEST_P(Database, AMissingTableIsAnErrorNamingTheQuery) {
  try {
    db.db().query(selMissing);
    FAIL() << "no error";
  } catch (const DbError& e) {
    EXPECT_NE(std::string::npos, std::string(e.what()).find("selMissing")) << e.what();
  }
}

TEST_P(Database, NumberingNeverGivesTwoHostsTheSameNumber) {
  constexpr int kPerHost = 150;
  std::vector<long long> a, b;
  auto host = [&](std::vector<long long>& out) {
    Connection c;
    c.connection_string = db.connection_string();
    TdtmKorProxCodigo numbers(c);
    for (int i = 0; i < kPerHost; ++i) out.push_back(numbers.PrxNumeroNFCe("1", "001", "2"));
  };
  std::thread t1(host, std::ref(a)), t2(host, std::ref(b));
  t1.join();
  t2.join();
  std::vector<long long> all = a;
  all.insert(all.end(), b.begin(), b.end());
  std::sort(all.begin(), all.end());
  for (int i = 0; i < 2 * kPerHost; ++i) ASSERT_EQ(i + 1, all[i]) << "numbers are distinct and gap-free";
  // Another series or environment has its own counter.
  TdtmKorProxCodigo numbers(db.db());
  EXPECT_EQ(1, numbers.PrxNumeroNFCe("1", "001", "1"));
}

// A numeric column holds what the database stored: a text SQLite kept in it ("7,50") or a
// PostgreSQL 'NaN' is refused by the number read, never taken as its prefix or 0, and a
// computed real keeps every digit even in a column SQLite typed from a null first row.
TEST_P(Database, NumericCellsAreReadAsStored) {
  db.db().execute_script(
      "CREATE TABLE NUMCELL (ID INTEGER, VR NUMERIC(15,4));\n"
      "INSERT INTO NUMCELL VALUES (1, 12345678901.2345);\n"
      "INSERT INTO NUMCELL VALUES (2, 'NaN');\n"
      "INSERT INTO NUMCELL VALUES (3, 0.1);\n");
  const bool sqlite = db.db().dialect() == Dialect::sqlite;
  if (sqlite) db.db().execute_script("INSERT INTO NUMCELL VALUES (4, '7,50');\n");
  const Query sel{"selNumCell",
                  {.all = "SELECT ID, VR, CASE WHEN ID = 1 THEN NULL ELSE VR + 0.2 END AS SOMA FROM NUMCELL "
                          "ORDER BY ID"}};
  auto rows = db.db().query(sel);
  ASSERT_EQ(rows.size(), sqlite ? 4u : 3u);
  rows.first();
  EXPECT_EQ(rows.number("VR"), 12345678901.2345);
  rows.next();
  try {
    rows.number("VR");
    ADD_FAILURE() << "NaN read as " << rows.number("VR");
  } catch (const BadCell& e) {
    EXPECT_TRUE(same_column_name(e.column(), "VR")) << e.what();
  }
  rows.next();
  EXPECT_EQ(rows.number("SOMA"), sqlite ? 0.1 + 0.2 : 0.3) << rows.text("SOMA");
  if (sqlite) {
    rows.next();
    EXPECT_EQ(rows.text("VR"), "7,50");
    EXPECT_THROW(rows.number("VR"), BadCell);
  }
}

TEST_P(Database, AStatementPreparedOnceRunsAgainWithNewValues) {
  Connection& c = db.db();
  const auto all = c.query(selCaixa, {{"P_CDFILIAL", "0001"}});
  ASSERT_FALSE(all.empty());
  EXPECT_TRUE(c.query(selCaixa, {{"P_CDFILIAL", "nenhuma"}}).empty());
  c.execute(insCaixa, {{"P_CDFILIAL", "0001"}, {"P_CDCAIXA", "901"}, {"P_CDLOJA", "001"}, {"P_CDSERIECX", Null{}}});
  c.execute(insCaixa, {{"P_CDFILIAL", "0001"}, {"P_CDCAIXA", "902"}, {"P_CDLOJA", "001"}, {"P_CDSERIECX", "902"}});
  c.execute(insCaixa, {{"P_CDFILIAL", "0001"}, {"P_CDCAIXA", "903"}, {"P_CDLOJA", "001"}, {"P_CDSERIECX", Null{}}});
  auto rows = c.query(selCaixa, {{"P_CDFILIAL", "0001"}});
  ASSERT_EQ(rows.size(), all.size() + 3);
  rows.seek(rows.size() - 3);
  EXPECT_TRUE(rows.is_null("CDSERIECX"));
  rows.next();
  EXPECT_EQ(rows.text("CDSERIECX"), "902") << "a null bound before does not stick to the next run";
  rows.next();
  EXPECT_TRUE(rows.is_null("CDSERIECX"));
  // The same statement with a parameter of another kind is prepared on its own.
  const Query selByNumber{"selByNumber", {.all = "SELECT COUNT(*) AS N FROM CAIXA WHERE CDCAIXA = :P_CDCAIXA"}};
  EXPECT_EQ(c.query(selByNumber, {{"P_CDCAIXA", "902"}}).integer("N"), 1);
  EXPECT_EQ(c.query(selByNumber, {{"P_CDCAIXA", "nenhum"}}).integer("N"), 0);
  // A failed run leaves the next runs sound.
  EXPECT_THROW(c.execute(insCaixa, {{"P_CDFILIAL", "0001"}, {"P_CDCAIXA", "902"}, {"P_CDLOJA", "001"},
                                    {"P_CDSERIECX", "x"}}),
               DbError);
  c.close();
  EXPECT_EQ(c.query(selByNumber, {{"P_CDCAIXA", "903"}}).integer("N"), 1);
}

TEST_P(Database, APooledSessionOutlivesItsConnectionUnlessAStatementFailedOnIt) {
  const Query create{"create probe", {.all = "CREATE TEMP TABLE KOR_POOL_PROBE (X INTEGER)"}};
  const Query probe{"probe", {.all = "SELECT COUNT(*) AS N FROM KOR_POOL_PROBE"}};
  close_idle_sessions();
  auto pooled = [&] {
    auto c = std::make_unique<Connection>();
    c->pooled = true;
    c->connection_string = db.connection_string();
    return c;
  };
  pooled()->execute(create);
  {
    auto c = pooled();
    EXPECT_EQ(c->query(probe).integer("N"), 0) << "the next connection borrows the same session";
    EXPECT_THROW(c->query(selMissing), DbError);
  }
  EXPECT_THROW(pooled()->query(probe), DbError) << "the session on which a statement failed was not returned";
  // Without the pool, closing closes.
  Connection own;
  own.connection_string = db.connection_string();
  own.execute(create);
  own.close();
  EXPECT_THROW(own.query(probe), DbError);
}

INSTANTIATE_TEST_SUITE_P(Backends, Database, ::testing::ValuesIn(test::database_backends()),
                         [](const auto& info) { return info.param; });

TEST(Connection, ABadConnectionStringIsAClearError) {
  const char* bad[] = {"sqlite3://db=/nonexistent-dir/x/host.db", "postgresql://dbname=kor_no_such_db host=127.0.0.1 port=1",
                       "nonsense", "mysql://db=x"};
  for (auto* conn : bad) {
    Connection c;
    c.connection_string = conn;
    EXPECT_THROW(c.open(), DbError) << conn;
    EXPECT_FALSE(c.connected());
  }
}

TEST(Connection, AFinishedQueryHoldsNoLockOnTheSQLiteFile) {
  test::TestDatabase db("sqlite");
  Connection reader;
  reader.pooled = true;
  reader.connection_string = db.connection_string();
  ASSERT_FALSE(reader.query(selCaixa, {{"P_CDFILIAL", "0001"}}).empty());
  Connection writer;
  writer.connection_string = db.connection_string() + " timeout=1";
  EXPECT_NO_THROW(writer.execute(insCaixa, {{"P_CDFILIAL", "0001"}, {"P_CDCAIXA", "777"}, {"P_CDLOJA", "001"},
                                            {"P_CDSERIECX", "777"}}));
}

TEST(Connection, SQLiteFilesAreNamedWhateverTheirFolder) {
  struct Case {
    const char* file;
    const char* connection;
  } cases[] = {{"/srv/pdv/host.db", "sqlite3://db=/srv/pdv/host.db"},
               {"/srv/Ponto de Venda/host.db", "sqlite3://db=\"/srv/Ponto de Venda/host.db\""},
               {"/srv/a  b/c d.db", "sqlite3://db=\"/srv/a  b/c d.db\""}};
  for (const auto& c : cases) {
    EXPECT_EQ(sqlite_connection_string(c.file), c.connection);
    EXPECT_EQ(sqlite_database_file(split_connection_string(c.connection).second), c.file);
  }
  EXPECT_EQ(sqlite_database_file("timeout=5 db=/x/y.db synchronous=off"), "/x/y.db");
  EXPECT_EQ(sqlite_database_file("/x/plain.db"), "/x/plain.db");
  EXPECT_THROW(sqlite_connection_string("/srv/a\"b/host.db"), DbError);
}

TEST(Connection, AMissingSQLiteFileIsCreatedOnlyWhenAsked) {
  test::TempDir dir;
  const auto file = dir.path() / "novo.db";
  Connection c;
  c.connection_string = sqlite_connection_string(file.string());
  try {
    c.open();
    FAIL() << "opened a database that does not exist";
  } catch (const DbError& e) {
    EXPECT_NE(std::string(e.what()).find(file.string() + " does not exist"), std::string::npos) << e.what();
  }
  EXPECT_FALSE(std::filesystem::exists(file));
  Connection creator;
  creator.connection_string = c.connection_string;
  creator.create_database = true;
  EXPECT_NO_THROW(creator.open());
  EXPECT_TRUE(std::filesystem::exists(file));
}

TEST(Connection, TryConnectLeavesTheErrorToTheNextQuery) {
  Connection c;
  c.connection_string = "sqlite3://db=/nonexistent-dir/x/host.db";
  TryConnect(c);
  EXPECT_FALSE(c.connected());
  EXPECT_THROW(c.query(selCaixa, {{"P_CDFILIAL", "1"}}), DbError);
}

}  // namespace
}  // namespace kor
