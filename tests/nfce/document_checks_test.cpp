// Sales whose document the official schema would refuse: the build fails naming the column
// and the item, before anything is written; free text longer than its element is cut.
#include "nfce/document_checks.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "hostlib/text.h"
#include "nfce/document.h"
#include "nfce/document_fixtures.h"
#include "support/xml_read.h"

namespace kor {
namespace {

using test::SaleRows;

// Builds the document from the fixture's rowsets, with the same fixed options for every case.
NFCeDocument build(const SaleRows& s) {
  Rowset venda = s.venda(), consumidor = s.consumidor_rows(), fili = s.integracao_fili_rows(),
         comanda = s.comanda_rows(), integracao = s.integracao_rows(), pagamentos = s.pagamento_rows();
  return build_nfce_document({venda, consumidor, fili, comanda, integracao, pagamentos}, {"1", "-03:00", "1.0.0"});
}

// The build's error, or "built" when there was none.
std::string outcome(const SaleRows& s) {
  // Only std::exception is caught. A case passes when the message matches exactly, whatever the
  // error type.
  try {
    build(s);
    return "built";
  } catch (const std::exception& e) {
    return e.what();
  }
}

// `change` is applied to a fresh base sale, and `error` is the exact message expected.
struct RefusedCase {
  const char* what;
  void (*change)(SaleRows&);
  const char* error;
};

// Adds a second goods item, so errors can be checked for naming item 2. Items are counted from 1.
void second_item(SaleRows& s) { s.items.push_back(test::goods_item("002")); }

// Sale-level errors name the column and the element. Item errors name the column, the value and
// the item number.
const RefusedCase kRefused[] = {
    {"no rows", [](SaleRows& s) { s.items.clear(); }, "the sale has no rows in adqVendaNFCe: no document to build"},
    {"null key", [](SaleRows& s) { s.sale("NRACESSONFCE", std::nullopt); }, "NRACESSONFCE is empty in the sale (infNFe Id)"},
    {"short key", [](SaleRows& s) { s.sale("NRACESSONFCE", "3526123458721900015065"); },
     "NRACESSONFCE '3526123458721900015065' is not 44 digits in the sale (infNFe Id)"},
    {"null state code", [](SaleRows& s) { s.sale("CDESTADOIBGE", std::nullopt); }, "CDESTADOIBGE is empty in the sale (cUF)"},
    {"null emission", [](SaleRows& s) { s.sale("DTEMISSAONFCE", std::nullopt); }, "DTEMISSAONFCE is empty in the sale (dhEmi)"},
    {"null company name", [](SaleRows& s) { s.sale("NMRAZSOCFILI", std::nullopt); },
     "NMRAZSOCFILI is empty in the sale (emit xNome)"},
    {"blank street", [](SaleRows& s) { s.sale("DSENDEIEST", "   "); }, "DSENDEIEST is empty in the sale (enderEmit xLgr)"},
    {"null postal code", [](SaleRows& s) { s.sale("NRCEPIEST", std::nullopt); },
     "NRCEPIEST is empty in the sale (enderEmit CEP)"},
    {"null tax regime", [](SaleRows& s) { s.sale("CDSITUCRT", std::nullopt); }, "CDSITUCRT is empty in the sale (emit CRT)"},
    {"series of zeros", [](SaleRows& s) { s.sale("CDSERIENFCE", "000"); },
     "CDSERIENFCE '000' is not a series of 1 to 3 digits in the sale (serie)"},
    {"lower-case state", [](SaleRows& s) { s.sale("SGESTADO", "sp"); },
     "SGESTADO 'sp' is not a state's two letters in the sale (enderEmit UF)"},
    {"negative quantity", [](SaleRows& s) { s.items[0].set("QTPRODVEND", "-2"); },
     "QTPRODVEND '-2' of item 1 is negative (qCom)"},
    {"negative price", [](SaleRows& s) { s.items[0].set("VRUNITVEND", "-7.5"); },
     "VRUNITVEND '-7.5' of item 1 is negative (vUnCom)"},
    {"negative discount on the second item",
     [](SaleRows& s) {
       // The discount is set on the added item, not the first, so the error must say item 2.
       second_item(s);
       s.items[1].set("VRDESITVEND", "-1");
     },
     "VRDESITVEND '-1' of item 2 is negative (vDesc)"},
    {"price stored as text with a comma",
     [](SaleRows& s) {
       second_item(s);
       // The decimal comma makes the text unreadable as a number, and that is reported before any
       // range check.
       s.items[1].set("VRUNITVEND", "7,50");
     },
     "VRUNITVEND '7,50' of item 2 is not a number"},
    {"NaN quantity", [](SaleRows& s) { s.items[0].set("QTPRODVEND", "NaN"); },
     "QTPRODVEND 'NaN' of item 1 is not a number"},
    {"unit price of 10^12", [](SaleRows& s) { s.items[0].set("VRUNITVEND", "1000000000000"); },
     "VRUNITVEND '1000000000000' of item 1 is too large for vUnCom (11 digits before the point)"},
    {"CST stored as 0", [](SaleRows& s) { s.items[0].set("CDCSTICMS", "0"); },
     "CDCSTICMS '0' of item 1 is not a CST of 2 digits or a CSOSN of 3"},
    {"CST with a blank",
     [](SaleRows& s) {
       second_item(s);
       // A leading blank makes three characters that are neither a 2-digit CST nor a 3-digit
       // CSOSN.
       s.items[1].set("CDCSTICMS", " 00");
     },
     "CDCSTICMS ' 00' of item 2 is not a CST of 2 digits or a CSOSN of 3"},
    {"PIS/COFINS CST of one digit", [](SaleRows& s) { s.items[0].set("CDCSTPISCOF", "1"); },
     "CDCSTPISCOF '1' of item 1 is not a CST of 2 digits"},
    {"empty product name in production",
     [](SaleRows& s) {
       // Production is set, and a name made only of a control byte and a blank counts as empty.
       s.sale("IDTPAMBNFCE", "1");
       s.items[0].set("NMPRODUTO", "\x01 ");
     },
     "NMPRODUTO '\x01 ' of item 1 is empty (xProd)"},
    {"responsible party without an e-mail",
     [](SaleRows& s) { s = test::with_responsible(s).sale("DSEMAILRESPTEC", std::nullopt); },
     "DSEMAILRESPTEC is empty in the sale (infRespTec email)"},
    {"responsible party with a short CNPJ",
     [](SaleRows& s) { s = test::with_responsible(s).sale("NRCNPJRESPTEC", "191"); },
     "NRCNPJRESPTEC '191' is not a CNPJ of 14 digits in the sale (infRespTec CNPJ)"},
    {"10,000 items",
     [](SaleRows& s) { s.items.assign(10000, test::goods_item()); },
     "the sale has 10000 items; a document holds at most 990"},
};

// Every case starts from a fresh base sale, so changes never carry over between cases.
TEST(DocumentChecks, RefusedSalesFailNamingTheColumnAndTheItem) {
  for (const RefusedCase& c : kRefused) {
    SaleRows s = test::base_sale();
    c.change(s);
    EXPECT_EQ(outcome(s), c.error) << c.what;
  }
}

TEST(DocumentChecks, TheLimitsThemselvesAreAccepted) {
  SaleRows s = test::base_sale();
  // kMaxItems items: the 990 named in the 10,000-item error.
  s.items.assign(nfce::kMaxItems, test::goods_item());
  // 11 digits before the point with 2 decimals, and a quantity with 4 decimals, are both at their
  // limits.
  s.items[0].set("VRUNITVEND", "99999999999.99").set("QTPRODVEND", "0.0001");
  // A 3-digit CSOSN is accepted where a 2-digit CST is also valid.
  s.items[1].set("CDCSTICMS", "102");  // a CSOSN
  EXPECT_EQ(outcome(s), "built");
}

// Free text is cut to its element's length in characters, never inside one, with no blank
// left at the end.
TEST(DocumentChecks, LongFreeTextIsCutToItsElementAtACharacterBoundary) {
  std::string ao;
  // Each repetition adds one 3-byte sequence, counted as 2 characters.
  for (int i = 0; i < 250; ++i) ao += "\xc3\xa3o";  // 500 characters, 750 bytes
  SaleRows s = test::base_sale();
  // 59 'R's, a blank and "tail": cutting to 60 characters leaves a trailing blank, which is
  // dropped, so only the 59 'R's remain.
  s.sale("IDTPAMBNFCE", "1").sale("NMRAZSOCFILI", std::string(59, 'R') + " tail").sale("DSOBSCUPFIS", ao);
  s.items[0].set("NMPRODUTO", ao);
  const std::string xml = build(s).xml;
  const std::string xProd = test::xml_values(xml, "prod/xProd").at(0);
  // xProd is cut to 120 characters, and the cut must be a prefix of the input, so no multi-byte
  // character is split.
  EXPECT_EQ(utf8_length(xProd), 120u);
  EXPECT_TRUE(ao.starts_with(xProd)) << xProd;
  EXPECT_EQ(test::xml_values(xml, "emit/xNome").at(0), std::string(59, 'R'));
  // infCpl keeps all 500 characters plus the tax text, because that total is within its 5000.
  EXPECT_EQ(test::xml_values(xml, "infAdic/infCpl").at(0), ao + " Trib aprox R$ 4.10");  // within 5000
}

}  // namespace
}  // namespace kor
