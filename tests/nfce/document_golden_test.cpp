// Whole documents built from rowset literals, compared with the reviewed documents in
// golden/, then signed by the gateway sandbox and validated against the official schema.
//
// Regenerate after a reviewed change: KOR94000_UPDATE_GOLDEN=1 nfce_document_signed_test
// --gtest_filter='Golden*', then read the diff of tests/nfce/golden.
#include <gtest/gtest.h>
#include <pugixml.hpp>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "hostlib/settings.h"
#include "nfce/access_key.h"
#include "nfce/document.h"
#include "nfce/document_fixtures.h"
#include "package/funcoes_nfce.h"
#include "support/sandbox_process.h"
#include "support/test_database.h"
#include "support/xml_schema.h"

namespace kor {
namespace {

namespace fs = std::filesystem;
using test::SaleRows;
using test::Values;

// The directory is rooted at KOR_SOURCE_DIR, so files written in update mode go into the source
// tree and show up in its diff.
const fs::path kGoldenDir = fs::path(KOR_SOURCE_DIR) / "tests" / "nfce" / "golden";

// The access key of the outlet's document number 1 for a state and emission type.
std::string chave(const char* cUF, const char* tpEmis) {
  // Everything but the state code and the emission type is fixed: issuer CNPJ, series 001, number
  // 1, cNF 47281935 and the emission instant. The contingency and other-state cases can then carry
  // a key that agrees with their ide. For state 35 and type 1 the result is the key asserted in
  // GoldenTotals.
  return gerarChaveAcessoNFCe(cUF, "34587219000150", "001", "1", tpEmis, "47281935", {2026, 12, 10, 12, 34, 56});
}

// The demo sale in production: coxinhas, a soft drink under tax substitution and pão de
// queijo by weight with a discount; cash, a credit card and change; the technical-responsible
// party and its CSRT configured.
SaleRows goods_sale() {
  // Starts from the base sale with the technical-responsible rows and switches it to production
  // (IDTPAMBNFCE 1), which is the environment the production CSRT columns set next belong to.
  SaleRows s = test::with_responsible(test::base_sale());
  s.sale("IDTPAMBNFCE", "1").sale("DSCSRTPRODNFCE", "G8063VRTNDMO886SFNK5LDUDEI24XJ22YIPO");
  s.sale("IDCSRTPRODNFCE", "01").sale("VRTOTTRIBIBPT", "12.3");
  // The soft drink is a single 6.00 unit under CST 60. It has tax kind F with a zero rate, no ICMS
  // value, and PIS/COFINS CST 04 with zero rates and a zero base.
  Values refrigerante = test::goods_item("002");
  refrigerante.set("QTPRODVEND", "1").set("VRUNITVEND", "6").set("CDARVPROD", "1002");
  refrigerante.set("NMPRODUTO", "Refrigerante lata 350 ml").set("CDCLASFISC", "22021000").set("CDCEST", "03.011.00");
  refrigerante.set("CDCFOPPFIS", "5405").set("IDTPIMPOSFIS", "F").set("VRPEALIMPFIS", "0").set("CDCSTICMS", "60");
  refrigerante.set("VRIMPOPRODIT", "0").set("CDCSTPISCOF", "04").set("VRALIQPIS", "0").set("VRALIQCOFINS", "0");
  refrigerante.set("VRBCPISCOFINS", "0");
  // Pão de queijo by weight: 0.35 kg × 59.9 = 20.965, less the 0.96 discount, truncates to 20.00.
  // That matches the VRBCPISCOFINS of 20 set below.
  Values pao = test::goods_item("003");
  pao.set("QTPRODVEND", "0.35").set("VRUNITVEND", "59.9").set("VRDESITVEND", "0.96").set("CDARVPROD", "1003");
  pao.set("NMPRODUTO", "Pão de queijo").set("SGUNIDADE", "KG").set("CDCLASFISC", "19059090");
  pao.set("VRIMPOPRODIT", "3.6").set("VRBCPISCOFINS", "20");
  s.items = {test::goods_item("001"), refrigerante, pao};
  // Cash 25 plus card 21 is 46; less 5 of change this is 41, the vNF that GoldenTotals asserts.
  s.pagamentos = {test::cash_payment("25"), test::card_payment("21"), test::change_row("5")};
  return s;
}

// name chooses the golden file and the test's name. sale is called once per test, so each case
// builds its rows fresh and no case sees another's changes.
struct GoldenCase {
  const char* name;
  SaleRows (*sale)();
};

// Each variant starts from goods_sale and changes only what it covers. The lambdas capture
// nothing, so they convert to the plain function pointer GoldenCase holds.
const GoldenCase kCases[] = {
    {"goods", goods_sale},
    {"services",
     [] {
       // The items are replaced by one service, and the payments are replaced with them.
       SaleRows s = goods_sale();
       s.items = {test::service_item("001")};
       s.pagamentos = {test::cash_payment("8")};
       return s;
     }},
    {"mixed",
     [] {
       SaleRows s = goods_sale();
       Values entrega = test::service_item("002");
       entrega.set("VRDESITVEND", "1");
       s.items = {test::goods_item("001"), entrega};
       s.pagamentos = {test::cash_payment("22")};
       return s;
     }},
    {"contingency",
     [] {
       SaleRows s = goods_sale();
       // tpEmis 9 goes both to the builder (through SaleRows) and into a key regenerated with
       // emission type 9, so the ide and the key agree.
       s.tpEmis = "9";
       s.sale("NRACESSONFCE", chave("35", "9"));
       return s;
     }},
    {"homologation",
     [] {
       SaleRows s = goods_sale();
       // Homologation uses its own CSRT columns. A consumer with a CPF is added, which the dest
       // rules name with the homologation text.
       s.sale("IDTPAMBNFCE", "2").sale("DSCSRTHOMONFCE", "H0M0L0G4C40CSRT").sale("IDCSRTHOMONFCE", "02");
       s.consumidor = {test::consumidor_row().set("NRINSCRCONS", "38647195264").set("NMCONSVEND", "Maria Souza")};
       return s;
     }},
    {"intermediary",
     [] {
       SaleRows s = goods_sale();
       s.sale("NRVENDAREST", "777").sale("IDORIGEMVENDA", "DLV");
       // Characters 5-7 of the order's origin name the integration. Together with the consumer's
       // document on the order and the branch's CNPJ and token, this is what makes the
       // intermediary present.
       s.comanda = {test::comanda_row()
                        .set("IDORGCMDVENDA", "0001IFD")
                        .set("NRINSCCONSCMD", "38647195264")
                        .set("DSCONSUMIDOR", "Maria Souza")
                        .set("DSENDECONSCOMAN", "Rua Cardeal Arcoverde, 1500")
                        .set("DSBAIRRO", "Pinheiros")
                        .set("SGESTADO", "SP")
                        .set("NRCEPCONSCOMAND", "05407-002")};
       s.integracao_fili = {test::integracao_fili_row().set("NRCNPJINTFILI", "14380200000121").set("DSTOKENFILI", "loja-0001")};
       return s;
     }},
    {"rj",
     [] {
       SaleRows s = goods_sale();
       // The issuer's address moves to another state. The key is regenerated with that state's
       // code so that it matches cUF.
       s.sale("SGESTADO", "RJ").sale("CDESTADOIBGE", "33").sale("CDMUNICIBGE", "3304557");
       s.sale("NMMUNICIPIO", "Rio de Janeiro").sale("NMBAIRIEST", "CENTRO").sale("DSENDEIEST", "RUA DA ASSEMBLEIA");
       s.sale("NRCEPIEST", "20011-000").sale("NRACESSONFCE", chave("33", "1"));
       return s;
     }},
    {"card_ce",
     [] {
       SaleRows s = goods_sale();
       s.sale("SGESTADO", "CE").sale("CDESTADOIBGE", "23").sale("CDMUNICIBGE", "2304400");
       s.sale("NMMUNICIPIO", "Fortaleza").sale("NMBAIRIEST", "ALDEOTA").sale("DSENDEIEST", "AV SANTOS DUMONT");
       s.sale("NRCEPIEST", "60150-160").sale("NRACESSONFCE", chave("23", "1"));
       // Only one card payment, with no cash and no change.
       s.pagamentos = {test::card_payment("41")};
       return s;
     }},
};

NFCeDocument build(const SaleRows& s) {
  // The six rowsets are passed in this fixed order. The options give the emission type, the UTC
  // offset written into dhEmi and the verProc text.
  Rowset venda = s.venda(), consumidor = s.consumidor_rows(), fili = s.integracao_fili_rows(),
         comanda = s.comanda_rows(), integracao = s.integracao_rows(), pagamentos = s.pagamento_rows();
  return build_nfce_document({venda, consumidor, fili, comanda, integracao, pagamentos},
                             {s.tpEmis, "-03:00", "1.0.0"});
}

// Both sides are read and printed the same way (one element per line), so a golden file
// reads and diffs well and nothing but content counts.
std::string normalised(const std::string& xml) {
  pugi::xml_document doc;
  // parse_declaration keeps the XML declaration in the tree, so both sides are printed with it. A
  // parse failure returns a readable message, which then shows up in the failed EXPECT_EQ.
  auto r = doc.load_string(xml.c_str(), pugi::parse_default | pugi::parse_declaration);
  if (!r) return "not well-formed: " + std::string(r.description());
  std::ostringstream out;
  doc.save(out, "  ", pugi::format_indent, pugi::encoding_utf8);
  return out.str();
}

// The golden read back and written without indentation: byte for byte the text the build
// must give (the goldens hold no empty or blank-only text, which reading would drop).
std::string raw(const std::string& xml) {
  pugi::xml_document doc;
  if (!doc.load_string(xml.c_str(), pugi::parse_default | pugi::parse_declaration)) return "not well-formed";
  std::ostringstream out;
  // format_raw with no indent prints with no whitespace between elements: the exact form
  // build_nfce_document is expected to emit.
  doc.save(out, "", pugi::format_raw, pugi::encoding_utf8);
  return out.str();
}

class Golden : public ::testing::TestWithParam<GoldenCase> {
 protected:
  // One temp directory, settings, sandbox process and module serve every case of the suite. The
  // connection string points at a database file inside the temp directory.
  static void SetUpTestSuite() {
    base_ = new test::TempDir;
    set_base_dir(base_->path());
    set_connection_string("sqlite3://db=" + (base_->path() / "unused.db").string());
    sandbox_ = new test::SandboxProcess;
    module_ = new TrdmFuncoesNFCe;
  }
  // Teardown runs in reverse: the module and sandbox go first, then the global settings are
  // cleared before the directory they point into is deleted.
  static void TearDownTestSuite() {
    delete module_;
    delete sandbox_;
    set_base_dir({});
    set_connection_string("");
    delete base_;
  }
  static test::TempDir* base_;
  static test::SandboxProcess* sandbox_;
  static TrdmFuncoesNFCe* module_;
};
test::TempDir* Golden::base_ = nullptr;
test::SandboxProcess* Golden::sandbox_ = nullptr;
TrdmFuncoesNFCe* Golden::module_ = nullptr;

TEST_P(Golden, MatchesTheReviewedDocumentAndSignsValid) {
  const GoldenCase& c = GetParam();
  const NFCeDocument doc = build(c.sale());
  const fs::path file = kGoldenDir / (std::string(c.name) + ".xml");
  // Update mode writes the normalised build and then falls through to the comparisons, so an
  // update run still checks what it wrote.
  if (const char* update = std::getenv("KOR94000_UPDATE_GOLDEN"); update && std::string(update) == "1") {
    std::ofstream(file, std::ios::binary) << normalised(doc.xml);
    std::cout << "golden written: " << file << "\n";
  }
  std::ifstream in(file, std::ios::binary);
  ASSERT_TRUE(in) << "no golden " << file << " (KOR94000_UPDATE_GOLDEN=1 writes it; review the result)";
  std::stringstream golden;
  golden << in.rdbuf();
  // The normalised comparison gives a readable per-line diff. The raw one checks the exact bytes,
  // including that no whitespace is emitted between elements.
  EXPECT_EQ(normalised(golden.str()), normalised(doc.xml)) << c.name;
  EXPECT_EQ(raw(golden.str()), doc.xml) << c.name;

  KOR_REQUIRE_NFE_SCHEMA();
  std::string assinado;
  // The module is shared by all cases, so its failure flag is cleared before each signing call.
  module_->FFalhaServico = false;
  // The sandbox signs the infNFe element with the named demo certificate. On failure the output
  // string holds the reason and is printed.
  ASSERT_TRUE(module_->conectaNFCeService("assinaStrCert", doc.xml, "DEMO-A1-34587219000150", "", "", "", "", "",
                                          "", "", "infNFe", sandbox_->url(), "30", "N", "N", assinado))
      << assinado;
  EXPECT_NE(assinado.find("<Signature"), std::string::npos) << assinado;
  EXPECT_EQ(test::nfe_schema_errors(assinado), "") << c.name << "\n" << assinado;
}

INSTANTIATE_TEST_SUITE_P(Documents, Golden, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The document totals the module keeps, and the unsigned text, do not depend on signing.
TEST(GoldenTotals, GoodsSale) {
  // No sandbox or schema is needed here: the totals and unsigned text come from build alone.
  const NFCeDocument doc = build(goods_sale());
  EXPECT_DOUBLE_EQ(doc.vNF, 41.0);
  EXPECT_DOUBLE_EQ(doc.vICMS, 6.3);
  // The layout shows in the digits: state 35, year and month 2612, the CNPJ, model 65, series 001,
  // number 000000001, emission type 1, cNF 47281935 and the check digit 5.
  EXPECT_EQ(doc.chave, "35261234587219000150650010000000011472819355");
  EXPECT_TRUE(doc.xml.starts_with("<?xml version=\"1.0\" encoding=\"UTF-8\"?><NFe xmlns=\"http://www.portalfiscal.inf.br/nfe\">"
                                  "<infNFe Id=\"NFe35261234587219000150650010000000011472819355\" versao=\"4.00\">"))
      << doc.xml.substr(0, 200);
  // An empty default-namespace declaration would take child elements out of the NFe namespace.
  EXPECT_EQ(doc.xml.find("xmlns=\"\""), std::string::npos);
}

}  // namespace
}  // namespace kor
