// The monthly stock report: the document's formats from rowsets, and gerarXmlEstoque on each
// database through the sandbox (the month's row, the branch's products only).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "include/kor94000.h"
#include "pafecf/estoque_document.h"
#include "pafecf/fisco_service.h"
#include "report_fixture.h"

namespace kor::test {
namespace {

namespace fs = std::filesystem;

// Builds the document with montar_estoque from in-memory rowsets and checks it by substrings; the
// callback supplies acquisition figures, and products it leaves at a default AquisicaoEstoque come
// out as zeros.
TEST(EstoqueDocument, ProductFormats) {
  // The registration is given with dots and is expected in the document as digits only.
  Rowset empresa = Rowset::table({"CDINSCESTAEMPR"}, {{"147.283.560.117"}});
  // Row 2 has an empty NCM and null codes, row 3 an unknown tax type and null flags, and row 4 a
  // quantity of ten to the twelfth.
  Rowset produtos = Rowset::table(
      {"CDPRODUTO", "NMPRODUTO", "CDARVPROD", "CDCLASFISC", "CDCEST", "CDBARPRODUTO", "QTTOTALESTOQ", "SGUNIDADE",
       "IDTPIMPOSFIS", "VRPEALIMPFIS", "IDARREDTRUNC", "IDPRODPROPTERC", "IDORIGPRODPR"},
      {{"1", "Refri", "0001", "22021000", "03.011.00", "789", "-3", "UN", "F", "0", "A", "T", "T"},
       {"2", "Pão", "0002", "", nullptr, nullptr, "12.5", "KG", "T", "0.5", "T", "P", "P"},
       {"3", "Sal", "0003", "25010020", nullptr, nullptr, "0", "KG", "X", "17", nullptr, nullptr, nullptr},
       {"4", "Grande", "0004", "1", nullptr, nullptr, "1000000000000", "UN", "I", "0", "T", "P", "P"}});
  pugi::xml_document doc;
  montar_estoque(doc, empresa, "2024-03-31", produtos, [](const Rowset& p) {
    AquisicaoEstoque a;
    // Field order traced through the expected text: 48 becomes 48,000 acquired, 3.25 becomes 3,250
    // unit value, 156 becomes 156,00, 28.08 and 187.2 become 28,08 and 187,20, and -33.7 keeps its
    // sign as -33,70.
    if (p.text("CDPRODUTO") == "1") a = {48, 3.25, 156, 28.08, 187.2, -33.7};
    // Ten to the twelfth in quantity and value prints in full, as 1000000000000,000 and
    // 1000000000000,00, with no exponent.
    if (p.text("CDPRODUTO") == "4") a = {1e12, 0.5, 1e12, 0, 0, 0};
    return a;
  });
  // Quantities and unit values carry three decimals and money two, all with a decimal comma; a
  // rate of 0.5 prints as ,50 and a rate of 0 as empty.
  const std::string xml = texto_utf8(doc);
  for (const char* part : {
           "<Estoque Versao=\"1.0\"><Mensagem><Estabelecimento><Ie>147283560117</Ie></Estabelecimento><PafEcf>"
           "<NumeroCredenciamento>5520400001736</NumeroCredenciamento></PafEcf><DadosEstoque>"
           "<DataReferencia>2024-03-31</DataReferencia><Produtos>",
           // Negative stock: absolute quantity, "Negativo"; values keep their sign; rate 0: empty.
           "<CodigoProprio>0001</CodigoProprio><Quantidade>3,000</Quantidade>"
           "<QuantidadeTotalAquisicao>48,000</QuantidadeTotalAquisicao><Unidade>UN</Unidade>"
           "<ValorUnitario>3,250</ValorUnitario><ValorTotalAquisicao>156,00</ValorTotalAquisicao>"
           "<ValorTotalICMSDebitoFornecedor>28,08</ValorTotalICMSDebitoFornecedor>"
           "<ValorBaseCalculoICMSST>187,20</ValorBaseCalculoICMSST><ValorTotalICMSST>-33,70</ValorTotalICMSST>"
           "<SituacaoTributaria>Substituicao tributaria</SituacaoTributaria><Aliquota></Aliquota>"
           "<IsArredondado>true</IsArredondado><Ippt>Terceiros</Ippt><SituacaoEstoque>Negativo</SituacaoEstoque>",
           // No acquisitions: zeros; "#.00" rate without a leading zero; empty NCM is "0".
           "<CodigoNCMSH>0</CodigoNCMSH><CodigoProprio>0002</CodigoProprio><Quantidade>12,500</Quantidade>"
           "<QuantidadeTotalAquisicao>0,000</QuantidadeTotalAquisicao><Unidade>KG</Unidade>"
           "<ValorUnitario>0,000</ValorUnitario><ValorTotalAquisicao>0,00</ValorTotalAquisicao>"
           "<ValorTotalICMSDebitoFornecedor>0,00</ValorTotalICMSDebitoFornecedor>"
           "<ValorBaseCalculoICMSST>0,00</ValorBaseCalculoICMSST><ValorTotalICMSST>0,00</ValorTotalICMSST>"
           "<SituacaoTributaria>Tributado pelo ICMS</SituacaoTributaria><Aliquota>,50</Aliquota>"
           "<IsArredondado>false</IsArredondado><Ippt>Proprio</Ippt><SituacaoEstoque>Positivo</SituacaoEstoque>",
           // An unknown tax type writes nothing; stock 0 is positive.
           "<SituacaoTributaria></SituacaoTributaria><Aliquota>17,00</Aliquota><IsArredondado>false</IsArredondado>"
           "<Ippt>Terceiros</Ippt><SituacaoEstoque>Positivo</SituacaoEstoque>",
           "<Quantidade>1000000000000,000</Quantidade><QuantidadeTotalAquisicao>1000000000000,000"
           "</QuantidadeTotalAquisicao><Unidade>UN</Unidade><ValorUnitario>0,500</ValorUnitario>"
           "<ValorTotalAquisicao>1000000000000,00</ValorTotalAquisicao>",
       })
    EXPECT_NE(std::string::npos, xml.find(part)) << part << "\n" << xml;
}

// Runs on each backend through the report fixture; mes reads the branch's row for the month, and
// file names the report saved under the base directory.
class Estoque : public ReportTest {
 protected:
  struct Mes {
    size_t rows;
    std::string status, recibo;
  };
  Mes mes() {
    Rowset r = db.db().query({"sel", {.all = "SELECT IDENVIOXMLESTQ, DSRECIBOXMLESTQ FROM XMLESTOQUE "
                                             "WHERE CDFILIAL = '0001' AND DTINIPERIODO = :P_DT"}},
                             {{"P_DT", DateTime::from_text("2026-12-01")}});
    // rows shows that a rebuild updated the row rather than adding one; status and receipt read
    // empty when there is no row.
    return {r.size(), r.eof() ? "" : r.text("IDENVIOXMLESTQ"), r.eof() ? "" : r.text("DSRECIBOXMLESTQ")};
  }
  // The name ends with the month and year as digits.
  fs::path file() { return base.path() / "Dados" / "XML_Estoque" / "0001" / "Estoque Mensal122026.xml"; }
};

TEST_P(Estoque, MonthIsRegisteredBuiltSignedTransmittedAndFiled) {
  // Another branch's stock stays out of this establishment's report.
  db.db().execute({"ins", {.all = "INSERT INTO POSESTATU (CDFILIAL, CDPRODUTO, QTTOTALESTOQ) VALUES ('0002', '9001', 7)"}});
  db.db().execute({"ins", {.all = "INSERT INTO ITEMPRECO (CDFILIAL, CDPRODUTO, VRPRECITEM) VALUES ('0002', '9001', 1)"}});
  db.db().execute({"ins", {.all = "INSERT INTO ALIQIMPFIS (CDFILIAL, CDPRODUTO, CDIMPOSTO, IDTPIMPOSFIS, VRPEALIMPFIS) "
                                  "VALUES ('0002', '9001', 'ISS', 'S', 0)"}});

  // The first build of the month, refused by the authority: the row is registered and kept "N".
  report_sandbox().set_report_decision("funcao=transmiteFisco&processamento=5&descricao=Fora do prazo&count=1");
  // A mid-month date: the row is stored under the month's first day, which mes queries, and the
  // document refers to the month's last day.
  ASSERT_TRUE(gerarXmlEstoque("0001", "2026-12-15T00:00:00"));
  Mes m1 = mes();
  EXPECT_EQ(1u, m1.rows);
  EXPECT_EQ("N", m1.status);

  // The second build updates the same row.
  ASSERT_TRUE(gerarXmlEstoque("0001", "2026-12-20T00:00:00"));
  Mes m2 = mes();
  EXPECT_EQ(1u, m2.rows);
  // The second build is transmitted and waits with status E and a receipt beginning with ES.
  EXPECT_EQ("E", m2.status);
  EXPECT_TRUE(m2.recibo.starts_with("ES")) << m2.recibo;

  const std::string xml = read_file(file());
  const std::string problem = xmlsec1_problem(xml, report_sandbox());
  // Both an empty problem and "skip" from xmlsec1_problem are accepted.
  EXPECT_TRUE(problem.empty() || problem == "skip") << problem;
  EXPECT_NE(std::string::npos, xml.find("<DataReferencia>2026-12-31</DataReferencia>"));
  EXPECT_NE(std::string::npos, xml.find("<CodigoProprio>1002</CodigoProprio><Quantidade>118,000</Quantidade>"
                                        "<QuantidadeTotalAquisicao>48,000</QuantidadeTotalAquisicao>"))
      << xml;
  // Here the ICMS-ST total comes out positive; its sign follows the data, as in the unit test
  // where -33.7 stayed negative.
  EXPECT_NE(std::string::npos, xml.find("<ValorTotalICMSDebitoFornecedor>28,08</ValorTotalICMSDebitoFornecedor>"
                                        "<ValorBaseCalculoICMSST>187,20</ValorBaseCalculoICMSST>"
                                        "<ValorTotalICMSST>33,70</ValorTotalICMSST>"));
  EXPECT_EQ(std::string::npos, xml.find("<CodigoProprio>9001</CodigoProprio>"));
  // Counts <Produto> openings, stepping one past each match; three are expected for branch 0001.
  EXPECT_EQ(3u, [&] {
    size_t n = 0;
    for (size_t p = 0; (p = xml.find("<Produto>", p)) != std::string::npos; ++p) ++n;
    return n;
  }());

  // The receipt is queried: accepted on the second query (the sandbox waits once).
  EXPECT_FALSE(Srv_kor94001_consultaXmlEstoque("0001", "EST", m2.recibo.c_str(), "E", "2026-12-01T00:00:00"));
  EXPECT_FALSE(Srv_kor94001_consultaXmlEstoque("0001", "EST", m2.recibo.c_str(), "A", "2026-12-01T00:00:00"));
  EXPECT_EQ("S", mes().status);
}

INSTANTIATE_TEST_SUITE_P(Databases, Estoque, ::testing::ValuesIn(database_backends()),
                         [](const auto& info) { return info.param; });

}  // namespace
}  // namespace kor::test
