// The pending-report check: retries through the sandbox, then the warnings by count and age,
// with the days counted by the database's own clock, on each database.
#include <gtest/gtest.h>

#include <string>

#include "include/kor94000.h"
#include "pafecf/report_messages.h"
#include "report_fixture.h"

namespace kor::test {
namespace {

// Same fixture as the other report tests; its own name separates its instantiations.
class PendingCheck : public ReportTest {};

// For each case REDUCAOZ is emptied, one row is inserted per age, acceptances are queued for the
// first rows, VerificaEnvio runs, and the count output and the single tipo 2 warning are checked.
TEST_P(PendingCheck, WarnsByCountAndAgeOfWhatStaysPending) {
  struct Case {
    const char* name;
    std::vector<int> days_ago;  // one pending row each, status "E" with a receipt the authority never issued
    int accepted;               // how many of them the authority accepts on this check
    int count;                  // the count output (77 when untouched)
    const char* key;            // the warning shown; nullptr: none
  };
  // As the table shows, the key follows count and age: three pending gives Arq_Pend, five with the
  // oldest four days old gives Arq_Pend58, nine gives Arq_Pend9, an oldest row of 21 days gives
  // Arq_15Pen with a count of 20 from six rows, while 20 days still gives Arq_Pend.
  const Case cases[] = {
      {"none pending", {}, 0, 77, nullptr},
      {"three", {1, 2, 3}, 0, 3, "Arq_Pend"},
      {"five, oldest 4 days", {4, 3, 2, 1, 0}, 0, 5, "Arq_Pend58"},
      {"nine", {1, 2, 3, 4, 5, 6, 7, 8, 9}, 0, 9, "Arq_Pend9"},
      {"one of three accepted", {1, 2, 3}, 1, 2, "Arq_Pend"},
      {"all accepted", {4, 5}, 2, 0, nullptr},
      {"oldest 20 days", {20, 2}, 0, 2, "Arq_Pend"},
      {"oldest 21 days", {21, 2, 3, 4, 5, 6}, 0, 20, "Arq_15Pen"},
  };
  for (const auto& c : cases) {
    db.db().execute({"del", {.all = "DELETE FROM REDUCAOZ"}});
    messages().clear();
    int n = 0;
    for (int d : c.days_ago) {
      // The case name and index make each receipt unique, so a queued decision matches one row
      // only.
      const std::string recibo = std::string("RZ-") + c.name + "-" + std::to_string(n);
      insert_reducaoz_days_ago(d, "E", recibo.c_str());
      // n++ < accepted queues an acceptance for the first rows only; with accepted 1, only index 0
      // gets one.
      if (n++ < c.accepted)
        report_sandbox().set_report_decision("funcao=consultaXmlFisco&count=1&operacao=0&processamento=1&recibo=" +
                                             recibo);
    }
    // 77 is a sentinel: with nothing pending, the output must stay untouched.
    int quantidade = 77;
    EXPECT_TRUE(VerificaEnvio("Fechamento", "0001", "001", "reducaoz", &quantidade)) << c.name;
    EXPECT_EQ(c.count, quantidade) << c.name;

    std::vector<Message> warnings;
    for (const auto& m : messages())
      if (m.tipo == 2) warnings.push_back(m);
    if (!c.key) {
      EXPECT_TRUE(warnings.empty()) << c.name << ": " << (warnings.empty() ? "" : warnings[0].texto);
      continue;
    }
    ASSERT_EQ(1u, warnings.size()) << c.name;
    // The warning text is msgPadrao for the key with the count, and extra1 carries VerificaEnvio's
    // first argument.
    EXPECT_EQ(msgPadrao(c.key, std::to_string(c.count)), warnings[0].texto) << c.name;
    EXPECT_EQ("Fechamento", warnings[0].extra1) << c.name;
  }
}

// The stock kind makes no sandbox request, keeps the count and shows nothing, yet leaves the
// report module loaded with the branch's gateway URL.
TEST_P(PendingCheck, StockKindOnlyLoadsTheBranch) {
  insert_reducaoz_days_ago(30, "E", "RZ-ESTOQUE");
  const long before = report_sandbox().request_count();
  int quantidade = 4;
  EXPECT_TRUE(VerificaEnvio("Fechamento", "0001", "001", "estoque", &quantidade));
  EXPECT_EQ(4, quantidade);
  EXPECT_TRUE(messages().empty());
  EXPECT_EQ(before, report_sandbox().request_count());
  EXPECT_EQ("http://127.0.0.1:" + std::to_string(report_sandbox().port()) + "/kor-gateway",
            rdmXmlPafEcf->paraVend("CDURLWSNFC"));
}

// A null status and X count as pending and S does not; register 003 has no rows, so both its count
// and getMenorArquivoXml give 0.
TEST_P(PendingCheck, PendingMeansAnyStatusButSIncludingNone) {
  insert_reducaoz("2024-05-01T00:00:00", nullptr, nullptr);
  insert_reducaoz("2024-05-02T00:00:00", "S", "RZ-1");
  insert_reducaoz("2024-05-03T00:00:00", "X", "RZ-2");
  EXPECT_EQ(2, m->getQtdArquivosRedz("0001", "001"));
  const Rowset rows = m->getEnvioPendenteRedz("0001", "001");
  ASSERT_EQ(2u, rows.size());
  EXPECT_EQ(0, m->getQtdArquivosRedz("0001", "003"));
  EXPECT_EQ(0, m->getMenorArquivoXml("0001", "003"));
}

TEST_P(PendingCheck, QueriesRowsWaitingForTheAuthority) {
  // A row waiting at status A is queried; processing code 2 turns it to X, and it still counts as
  // pending.
  insert_reducaoz_days_ago(1, "A", "RZ-ESPERA");
  report_sandbox().set_report_decision("funcao=consultaXmlFisco&count=1&operacao=0&processamento=2&recibo=RZ-ESPERA");
  int quantidade = 0;
  EXPECT_TRUE(VerificaEnvio("", "0001", "001", "reducaoz", &quantidade));
  EXPECT_EQ(1, quantidade);  // rejected in processing: still pending, to be rebuilt
  Rowset r = db.db().query({"sel", {.all = "SELECT IDENVIOXMLREDZ FROM REDUCAOZ WHERE CDCAIXA = '001'"}});
  EXPECT_EQ("X", r.text("IDENVIOXMLREDZ"));
}

INSTANTIATE_TEST_SUITE_P(Databases, PendingCheck, ::testing::ValuesIn(database_backends()),
                         [](const auto& info) { return info.param; });

}  // namespace
}  // namespace kor::test
