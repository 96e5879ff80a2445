// The authority's answer as the sale's status: the decision table against the sandbox's
// decisions, the rejected item's product, the MS lottery digits, improper consumption, the
// operator's messages and the item number a rejection names.
#include "nfce/issuing_fixture.h"
#include "nfce/nfce_part.h"

namespace kor::test {
namespace {

TEST(ReturnNRSEQUITVEND, DigitsAfterTheFirstSeparatorZeroFilledToThree) {
  struct Case {
    const char* observacao;
    const char* item;
  };
  const Case cases[] = {
      {"778 - Rejeicao: NCM inexistente no item 3", "003"},
      {"Rejeicao no item 12", "012"},    // no separator: the whole text
      {"539 - item 7 - item 8", "078"},  // every digit after the first " - "
      {"999 - item 1234", "1234"},       // wider than three is kept
      {"225 - Falha no schema XML", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(NFCePart::returnNRSEQUITVEND(c.observacao), c.item) << c.observacao;
}

class Submission : public IssuingTest {
 protected:
  // The demo sale back to its first key and without a status, for the next case.
  void reset_sale() {
    exec(std::string("UPDATE VENDA SET NRACESSONFCE = '") + kDemoKey +
         "', NRLANCTONFCE = '1047281935', IDSTATUSNFCE = NULL, DSOBSSTATUSNFCE = NULL, NRPROTOCOLONFCE = NULL, "
         "DSDEZENASNOTA = NULL, IDCONSUINDEVIDO = 'N'");
    messages.clear();
  }
};

TEST_P(Submission, DecisionTable) {
  struct Case {
    const char* decision;
    const char* status;
    const char* observacao;  // how the stored observation starts
    const char* protocolo;   // "nProt": the 15-digit protocol
    bool result;
    const char* message;  // how the operator's message starts; "" none
  };
  const std::string schema = "215 - Falha no schema XML (Clique na coluna ";
  const Case cases[] = {
      {"cStat=100", "A", "100 - Autorizado o uso da NF-e", "nProt", true, ""},
      {"cStat=150", "A", "150 - ", "nProt", true, ""},
      {"cStat=110", "D", "110 - ", "CONTIGENCIA", false, "Resultado do Envio para a SEFAZ: (104 - "},
      {"cStat=301", "D", "301 - ", "CONTIGENCIA", false, "Resultado do Envio para a SEFAZ: (104 - "},
      {"cStat=302", "D", "302 - ", "CONTIGENCIA", false, "Resultado do Envio para a SEFAZ: (104 - "},
      {"cStat=539", "R", "539 - ", "CONTIGENCIA", false, "Resultado do Envio para a SEFAZ: (104 - "},
      // Answers without a protocol: the row is found by the sale's own key.
      {"cStat=215", "R", schema.c_str(), "", false,
       "Resultado do Envio para a SEFAZ: (215 - Rejeição: Falha no schema XML)\r\n"
       "O XML não está respeitando as regras do arquivo de esquema."},
      {"cStat=225", "R", schema.c_str(), "", false, "Resultado do Envio para a SEFAZ: (215 - "},
      {"cStat=105", "T", "105 - ", "", false, "Resultado do Envio para a SEFAZ: (Rejeição: XML rejeitado na SEFAZ)\r\nCod.: 105 - "},
      {"cStat=108", "R", "108 - ", "", false, "Resultado do Envio para a SEFAZ: (Rejeição: XML rejeitado na SEFAZ)\r\nCod.: 108 - "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.decision);
    reset_sale();
    sandbox->set_decision(std::string(c.decision) + "&count=1");
    const Issued r = issue();
    EXPECT_EQ(r.result, c.result);
    ASSERT_TRUE(r.assigned);
    Rowset v = venda("IDSTATUSNFCE, DSOBSSTATUSNFCE, NRPROTOCOLONFCE, NRACESSONFCE, DTENVIONFCE");
    EXPECT_EQ(v.text("IDSTATUSNFCE"), c.status);
    EXPECT_EQ(v.text("DSOBSSTATUSNFCE").rfind(c.observacao, 0), 0u) << v.text("DSOBSSTATUSNFCE");
    EXPECT_GT(v.text("DSOBSSTATUSNFCE").size(), std::string(c.observacao).size() - 1);
    EXPECT_EQ(*v.datetime("DTENVIONFCE"), now().date_only());
    if (std::string(c.protocolo) == "nProt") {
      EXPECT_EQ(v.text("NRPROTOCOLONFCE").size(), 15u);
      EXPECT_EQ(r.retorno, v.text("NRPROTOCOLONFCE"));
      EXPECT_EQ(v.text("NRACESSONFCE"), kDemoKey);
    } else {
      EXPECT_EQ(v.text("NRPROTOCOLONFCE"), c.protocolo);
      EXPECT_EQ(r.retorno, "CONTIGENCIA");
      EXPECT_EQ(v.text("NRACESSONFCE")[34], '9');
    }
    if (*c.message) {
      ASSERT_EQ(messages.size(), 1u);
      EXPECT_EQ(messages[0].texto.rfind(c.message, 0), 0u) << messages[0].texto;
      EXPECT_EQ(messages[0].tipo, 0);
      EXPECT_NE(messages[0].detalhe.find("retEnviNFe"), std::string::npos);  // the answer goes with it
    } else {
      EXPECT_TRUE(messages.empty()) << messages[0].texto;
    }
  }
}

TEST_P(Submission, RejectionNamingAnItemGetsItsProduct) {
  sandbox->set_decision("cStat=778&xMotivo=Rejeicao:+NCM+inexistente+no+item+2&count=1");
  issue();
  const Query produto{"test query", {.all = "SELECT NMPRODUTO FROM PRODUTO WHERE CDARVPROD = '1002'"}};
  const std::string nome = db().query(produto).text("NMPRODUTO");
  ASSERT_FALSE(nome.empty());
  EXPECT_EQ(column("DSOBSSTATUSNFCE"), "778 - Rejeicao: NCM inexistente no item 2 (1002 - " + nome + ")");
}

TEST_P(Submission, MessagesOnlyAtTheHostsOwnTillsThatAskForThem) {
  struct Case {
    const char* set;
    bool shown;
  };
  const Case cases[] = {{"IDORIGEMVENDA = 'BAL'", true},
                        {"IDORIGEMVENDA = 'DLV01'", false},
                        {"IDORIGEMVENDA = 'TGO'", false},
                        {"IDORIGEMVENDA = 'BGR'", false}};
  for (const Case& c : cases) {
    reset_sale();
    exec(std::string("UPDATE VENDA SET ") + c.set);
    sandbox->set_decision("cStat=110&count=1");
    issue();
    EXPECT_EQ(messages.size(), c.shown ? 1u : 0u) << c.set;
  }
  for (const char* set : {"IDUMAVIANFCE = 'S'", "IDEXIBMSGREJNFCE = 'N'"}) {
    reset_sale();
    exec("UPDATE VENDA SET IDORIGEMVENDA = 'BAL'");
    exec(std::string("UPDATE PARAVEND SET ") + set);
    sandbox->set_decision("cStat=110&count=1");
    issue();
    EXPECT_TRUE(messages.empty()) << set;
    exec("UPDATE PARAVEND SET IDUMAVIANFCE = 'N', IDEXIBMSGREJNFCE = 'S'");
  }
}

TEST_P(Submission, LotteryDigitsOfMatoGrossoDoSul) {
  // The outlet moves to MS.
  exec("DELETE FROM ESTADO WHERE SGESTADO = 'MS'");
  for (const char* table : {"ESTADO", "MUNICIPIO", "ENDEFILI", "INSCRESTAD", "WEBSERVICE"})
    exec(std::string("UPDATE ") + table + " SET SGESTADO = 'MS' WHERE SGESTADO = 'SP'");
  struct Case {
    const char* decision;
    const char* dezenas;
  };
  const Case cases[] = {{"cStat=100&cMsg=200&xMsg=05+12+33+41+58", "05 12 33 41 58"},
                        {"cStat=100&cMsg=201&xMsg=05+12+33+41+58", ""}};
  for (const Case& c : cases) {
    reset_sale();
    sandbox->set_decision(std::string(c.decision) + "&count=1");
    ASSERT_TRUE(issue().result) << c.decision;
    EXPECT_EQ(column("DSDEZENASNOTA"), c.dezenas) << c.decision;
  }
}

TEST_P(Submission, ImproperConsumptionSendsTheNextSalesStraightToContingency) {
  const std::string agora = now().sql();
  const std::string primeira = add_sale(501, agora);
  const std::string segunda = add_sale(502, agora);
  sandbox->set_decision("cStat=656&count=1");
  const Issued r1 = issue(primeira);
  EXPECT_FALSE(r1.result);
  EXPECT_EQ(column("IDCONSUINDEVIDO", primeira), "S");
  EXPECT_EQ(column("IDSTATUSNFCE", primeira), "R");

  const size_t antes = gateway_functions().size();
  const Issued r2 = issue(segunda);
  EXPECT_FALSE(r2.result);
  ASSERT_TRUE(r2.assigned);
  EXPECT_EQ(r2.retorno, "CONTIGENCIA");
  EXPECT_EQ(r2.chave[34], '9');
  // The guard is checked after the build: the online signature goes, nothing after it.
  const std::vector<std::string> depois = gateway_functions();
  EXPECT_EQ(std::vector<std::string>(depois.begin() + static_cast<long>(antes), depois.end()),
            std::vector<std::string>{"assinaStrCert"});
  EXPECT_EQ(column("NRACESSONFCE", segunda), r2.chave);
}

INSTANTIATE_TEST_SUITE_P(Databases, Submission, ::testing::ValuesIn(database_backends()),
                         [](const auto& info) { return info.param; });

}  // namespace
}  // namespace kor::test
