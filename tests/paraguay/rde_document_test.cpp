// The rDE from rowset literals: the CDC (composition and check digit against an independent
// computation), the IVA rounding, the document's amounts per line and in total, the fixed
// texts and the payment table, one reviewed golden document, and the SIFEN schema check of the
// document once completed as the integration completes it.
//
// Regenerate the golden after a reviewed change: KOR94000_UPDATE_GOLDEN=1 paraguay_rde_test
// --gtest_filter='*Golden*', then read the diff of tests/paraguay/golden.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "paraguay/iva_amounts.h"
#include "paraguay/paraguay_part.h"
#include "paraguay/rde_document.h"
#include "paraguay/rde_fixture.h"
#include "support/sifen_completion.h"
#include "support/xml_read.h"
#include "support/xml_schema.h"

namespace kor {
namespace {

using test::kEmissao;
using test::LinhaVenda;
using test::VendaParaguai;
using test::xml_values;

// The authority's rule, written apart from the package's: weights 2, 3, ... 11 from the
// right, cycling; r = sum mod 11.
int remainder_of(const std::string& digits) {
  // Worked on "12": reading from the right, 2 × 2 + 1 × 3 = 7, so r is 7. After weight 11 the next
  // digit is weighted 2 again.
  int sum = 0, weight = 2;
  for (auto it = digits.rbegin(); it != digits.rend(); ++it) {
    sum += (*it - '0') * weight;
    weight = weight == 11 ? 2 : weight + 1;
  }
  return sum % 11;
}

// Each case builds a CDC and compares it whole. It then recomputes r over the first 43 characters
// with the rule above, and checks the 44th: 0 when r is 0 or 1, otherwise 11 − r. For example, r =
// 7 gives 4 and r = 10 gives 1.
TEST(SignatureCdc, PiecesAndCheckDigit) {
  struct Case {
    const char *ruc, *dv, *est, *pto, *numero, *emissao, *codigo;
    const char* expected;
    int remainder;
    const char* note;
  };
  const Case cases[] = {
      {"80069563", "1", "001", "002", "0000042", "1", "123456789", "01800695631001002000004222026121311234567894", 7,
       "weights 2 to 9 would give 5"},
      {"8006956", "8", "001", "002", "0000042", "1", "123456789", "01080069568001002000004222026121311234567890", 0,
       "a 7-digit RUC is zero-filled to 8"},
      {"80069563", "1", "001", "2", "0000042", "1", "123456789", "01800695631001002000004222026121311234567894", 7,
       "the point of issue zero-filled to 3"},
      {"80069563", "1", "001", "002", "0000042", "2", "123456789", "01800695631001002000004222026121321234567894", 7,
       "contingency: the 34th character is 2"},
      {"80069563", "1", "001", "002", "0000042", "1", "100000003", "01800695631001002000004222026121311000000030", 0,
       "remainder 0 gives 0"},
      {"80069563", "1", "001", "002", "0000042", "1", "100000009", "01800695631001002000004222026121311000000090", 1,
       "remainder 1 gives 0"},
      {"80069563", "1", "001", "002", "0000042", "1", "100000008", "01800695631001002000004222026121311000000081", 10,
       "remainder 10 gives 1"},
  };
  for (const auto& c : cases) {
    const std::string cdc = ParaguayPart::gerarChaveAcessoSignature("1", c.ruc, c.dv, c.est, c.pto, c.numero, "2",
                                                                    c.emissao, c.codigo, kEmissao);
    EXPECT_EQ(cdc, c.expected) << c.note;
    const int r = remainder_of(cdc.substr(0, 43));
    EXPECT_EQ(r, c.remainder) << c.note;
    // Checking the digit apart from the expected string keeps an error shared by the package and
    // the table from passing unseen.
    EXPECT_EQ(cdc.back() - '0', r < 2 ? 0 : 11 - r) << c.note;
  }
}

// Each piece must be all digits and fit its width (RUC 8, point 3, number 7, code 9). Letters, an
// empty RUC, a 9-wide RUC or an overlong piece throw invalid_argument instead of being cut or
// padded.
TEST(SignatureCdc, PiecesThatCannotBeDigitsOfTheirWidthAreRefused) {
  struct Case {
    const char *ruc, *pto, *numero, *codigo;
  };
  const Case cases[] = {{"80A69563", "002", "0000042", "123456789"},
                        {"800695631", "002", "0000042", "123456789"},  // the RUC with its digit: 9 wide
                        {"", "002", "0000042", "123456789"},
                        {"80069563", "0002", "0000042", "123456789"},
                        {"80069563", "002", "00000042", "123456789"},
                        {"80069563", "002", "0000042", "12345678X"}};
  for (const auto& c : cases)
    EXPECT_THROW(ParaguayPart::gerarChaveAcessoSignature("1", c.ruc, "1", "001", c.pto, c.numero, "2", "1", c.codigo,
                                                         kEmissao),
                 std::invalid_argument)
        << c.ruc << " " << c.pto << " " << c.numero << " " << c.codigo;
}

TEST(SignatureCdc, SecurityCodeHasNineDigitsAndIsNeverTheNumber) {
  // Repeated 200 times because the code may change from call to call. Each code must be nine
  // digits and must not equal the number 42 read as an integer.
  for (int i = 0; i < 200; ++i) {
    const std::string code = ParaguayPart::getNrLancSignature("42");
    ASSERT_EQ(code.size(), 9u);
    ASSERT_EQ(code.find_first_not_of("0123456789"), std::string::npos) << code;
    ASSERT_NE(std::stoll(code), 42);
  }
  // The number is read as an integer first, so a non-digit number throws before any code is made.
  EXPECT_THROW(ParaguayPart::getNrLancSignature("4x"), std::invalid_argument);
}

// round_half_odd(num, den) rounds num/den to the nearest integer. An exact half goes to the odd
// neighbour: 2.5 gives 3, 3.5 stays 3 and 0.5 gives 1. Negatives mirror positives.
TEST(IvaRounding, AnExactHalfEndsOnAnOddDigit) {
  struct Case {
    long long num, den, expected;
    const char* note;
  };
  const Case cases[] = {
      {25, 10, 3, "2.5: even, one unit away"},
      {35, 10, 3, "3.5: odd, kept"},
      {5, 10, 1, "0.5: 0 is even"},
      {15, 10, 1, ""},
      {-25, 10, -3, "negatives mirror positives"},
      {-35, 10, -3, ""},
      {26, 10, 3, "above the half: away from zero"},
      {-26, 10, -3, ""},
      {24, 10, 2, "below the half: kept"},
      {21474836475, 10, 2147483647, "beyond 32 bits, odd"},
      {21474836485, 10, 2147483649, "beyond 32 bits, even"},
      {-21474836485, 10, -2147483649, ""},
      {1000000000000000000, 11, 90909090909090909, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(round_half_odd(c.num, c.den), c.expected) << c.num << "/" << c.den << " " << c.note;
}

// Amounts are in hundredths, and share and rate in millionths. The first case gives base 9000000 ×
// 1 / 1.1 = 8181818.18…, so 8181818, and tax 8181818 × 0.1 = 818181.8, so 818182. In the second,
// 76190.5 is an exact half after the even digit 0, so it becomes 76191.
TEST(IvaRounding, LineBaseAndTax) {
  struct Case {
    long long total, share, rate, base, iva;
    const char* note;
  };
  const Case cases[] = {
      {9000000, 1000000, 100000, 8181818, 818182, "90,000.00 at 10 %"},
      {1600000, 1000000, 50000, 1523810, 76191, "the tax 761.905 is an exact half on an even digit"},
      {-1600000, 1000000, 50000, -1523810, -76191, "a negative line"},
      {110000, 500000, 100000, 50000, 5000, "half the base taxed"},
      {100000000000000, 1000000, 100000, 90909090909091, 9090909090909, "10^12 Guarani"},
      {2147483648, 1000000, 100000, 1952257862, 195225786, "just past 2^31 cents"},
  };
  for (const auto& c : cases) {
    const IvaLinha l = iva_linha(c.total, c.share, c.rate);
    EXPECT_EQ(l.base, c.base) << c.note;
    EXPECT_EQ(l.iva, c.iva) << c.note;
  }
}

// The sale of the golden document: 5 % and 10 % lines, an exempt line by weight, a discount
// and a surcharge; cash, two cards, an electronic payment and the change.
VendaParaguai mixed_sale() {
  VendaParaguai v;
  // Agua carries a discount of 500 and Servicio a surcharge of 1, so their line totals become
  // 16000 and 10000. Pan is the exempt line, sold by weight.
  v.lines = {{"B01", "Bife de chorizo", "UN", "2", "45000", "0", "0", "T", "10"},
             {"A02", "Agua mineral", "UN", "3", "5500", "500", "0", "T", "5"},
             {"P03", "Pan de campo", "KG", "0.35", "12000", "0", "0", "I", "0"},
             {"S04", "Servicio de mesa", "UN", "1", "9999", "0", "1", "T", "10"}};
  // The last row, marked S, is the change. PaymentsByKind shows that the document leaves it out.
  v.payments = {{"4", "50000", "E"}, {"1", "40000", "E"}, {"2", "20000", "E"}, {"H", "10200", "E"}, {"4", "10000", "S"}};
  return v;
}

// The number is always "42" and the security code "123456789". Only the emission type and the
// series vary.
DocumentoSignature build(const VendaParaguai& v, const char* tipoEmissao = "1", const char* serie = "001") {
  Rowset venda = v.venda(), pagamentos = v.pagamentos();
  return montar_rDE(venda, pagamentos, serie, "42", "123456789", tipoEmissao, kEmissao);
}

// Returns the single value, or a marker such as "<0 values of …>". A missing or repeated element
// then fails with a readable text.
std::string one(const std::string& xml, const std::string& path) {
  const auto v = xml_values(xml, path);
  return v.size() == 1 ? v[0] : "<" + std::to_string(v.size()) + " values of " + path + ">";
}

TEST(SignatureDocument, AmountsPerLineAndInTotal) {
  const auto doc = build(mixed_sale());
  const std::string& x = doc.xml;
  using V = std::vector<std::string>;
  EXPECT_EQ(xml_values(x, "gCamItem/dCantProSer"), (V{"2.0000", "3.0000", "0.3500", "1.0000"}));
  EXPECT_EQ(xml_values(x, "gValorItem/dPUniProSer"), (V{"45000.0000", "5500.0000", "12000.0000", "9999.0000"}));
  EXPECT_EQ(xml_values(x, "gValorItem/dTotBruOpeItem"), (V{"90000.0000", "16500.0000", "4200.0000", "9999.0000"}));
  EXPECT_EQ(xml_values(x, "gValorRestaItem/dDescItem"), (V{"0.0000", "500.0000", "0.0000", "0.0000"}));
  EXPECT_EQ(xml_values(x, "gValorRestaItem/dTotOpeItem"), (V{"90000.0000", "16000.0000", "4200.0000", "10000.0000"}));
  EXPECT_EQ(xml_values(x, "gCamIVA/iAfecIVA"), (V{"1", "1", "3", "1"}));
  EXPECT_EQ(xml_values(x, "gCamIVA/dDesAfecIVA"), (V{"Gravado IVA", "Gravado IVA", "Exento", "Gravado IVA"}));
  EXPECT_EQ(xml_values(x, "gCamIVA/dTasaIVA"), (V{"10", "5", "0", "10"}));
  // 90000 / 1.1; 16000 / 1.05 = 15238.095...; 10000 / 1.1 = 9090.909...
  EXPECT_EQ(xml_values(x, "gCamIVA/dBasGravIVA"), (V{"81818.1800", "15238.1000", "0.0000", "9090.9100"}));
  // 8181.818; 761.905 (an exact half after an even digit: up); 909.091
  EXPECT_EQ(xml_values(x, "gCamIVA/dLiqIVAItem"), (V{"8181.8200", "761.9100", "0.0000", "909.0900"}));
  EXPECT_EQ(xml_values(x, "gCamIVA/dPropIVA"), (V{"100.0000", "100.0000", "100.0000", "100.0000"}));
  EXPECT_EQ(xml_values(x, "gCamItem/cUniMed"), (V{"77", "77", "83", "77"}));
  EXPECT_EQ(xml_values(x, "gCamItem/dDesUniMed"), (V{"UNI", "UNI", "kg", "UNI"}));

  // dSub10 = 90000 + 10000, and dTotOpe = 4200 + 16000 + 100000. dIVA10 = 8181.82 + 909.09, and
  // dTotIVA = 761.91 + 9090.91. dTBasGraIVA = 15238.10 + 90909.09. With no global discount and no
  // rounding, dTotGralOpe equals dTotOpe.
  const std::pair<const char*, const char*> totals[] = {
      {"dSubExe", "4200.0000"},     {"dSubExo", "0.0000"},       {"dSub5", "16000.0000"},
      {"dSub10", "100000.0000"},    {"dTotOpe", "120200.0000"},  {"dTotDesc", "500.0000"},
      {"dTotDescGlotem", "0"},      {"dDescTotal", "500.0000"},  {"dRedon", "0"},
      {"dTotGralOpe", "120200.0000"}, {"dIVA5", "761.9100"},   {"dIVA10", "9090.9100"},
      {"dTotIVA", "9852.8200"},     {"dBaseGrav5", "15238.1000"}, {"dBaseGrav10", "90909.0900"},
      {"dTBasGraIVA", "106147.1900"}};
  for (const auto& [name, value] : totals) EXPECT_EQ(one(x, std::string("gTotSub/") + name), value) << name;
}

TEST(SignatureDocument, TotalsByKindOfLine) {
  struct Case {
    const char* name;
    std::vector<LinhaVenda> lines;
    const char *exe, *sub5, *sub10, *ope, *geral, *iva, *bases;
  };
  const Case cases[] = {
      {"exempt only",
       {{"P03", "Pan", "KG", "1.5", "12000", "0", "0", "I", "0"}, {"P04", "Pan dulce", "UN", "2", "3000", "100", "0", "N", "0"}},
       "23900.0000", "0.0000", "0.0000", "23900.0000", "23900.0000", "0.0000", "0.0000"},
      {"another rate counts in the grand total only",
       {{"X01", "Importado", "UN", "1", "11800", "0", "0", "T", "18"}, {"B01", "Bife", "UN", "1", "11000", "0", "0", "T", "10"}},
       "0.0000", "0.0000", "11000.0000", "11000.0000", "22800.0000", "1000.0000", "10000.0000"},
      {"amounts of 10^12 Guarani",
       {{"B01", "Lote", "UN", "1", "1000000000000", "0", "0", "T", "10"}},
       "0.0000", "0.0000", "1000000000000.0000", "1000000000000.0000", "1000000000000.0000", "90909090909.0900",
       "909090909090.9100"},
  };
  for (const auto& c : cases) {
    VendaParaguai v;
    v.lines = c.lines;
    const auto doc = build(v);
    EXPECT_EQ(one(doc.xml, "gTotSub/dSubExe"), c.exe) << c.name;
    EXPECT_EQ(one(doc.xml, "gTotSub/dSub5"), c.sub5) << c.name;
    EXPECT_EQ(one(doc.xml, "gTotSub/dSub10"), c.sub10) << c.name;
    EXPECT_EQ(one(doc.xml, "gTotSub/dTotOpe"), c.ope) << c.name;
    EXPECT_EQ(one(doc.xml, "gTotSub/dTotGralOpe"), c.geral) << c.name;
    EXPECT_EQ(one(doc.xml, "gTotSub/dTotIVA"), c.iva) << c.name;
    EXPECT_EQ(one(doc.xml, "gTotSub/dTBasGraIVA"), c.bases) << c.name;
  }
  // A lone exempt line still carries its IVA group, with rate 0 and a zero base and tax.
  VendaParaguai isento;
  isento.lines = {{"P03", "Pan", "KG", "1.5", "12000", "0", "0", "I", "0"}};
  const auto doc = build(isento);
  EXPECT_EQ(xml_values(doc.xml, "gCamIVA/dTasaIVA"), std::vector<std::string>{"0"});
  EXPECT_EQ(xml_values(doc.xml, "gCamIVA/dBasGravIVA"), std::vector<std::string>{"0.0000"});
  EXPECT_EQ(xml_values(doc.xml, "gCamIVA/dLiqIVAItem"), std::vector<std::string>{"0.0000"});
}

TEST(SignatureDocument, PaymentsByKind) {
  struct Case {
    const char* name;
    std::vector<test::Pagamento> payments;
    std::vector<std::string> iTiPago, dDesTiPag, dMonTiPag;
    size_t cards;
  };
  const Case cases[] = {
      {"the table",
       {{"1", "10", "E"}, {"2", "20", "E"}, {"4", "30", "E"}, {"5", "40", "E"}, {"H", "50", "E"}, {"G", "60", "E"},
        {"A", "70", "E"}, {"9", "80", "E"}, {"8", "90", "E"}, {"7", "100.5", "E"}},
       {"3", "4", "1", "9", "21", "99", "99", "99", "99", "99"},
       {"Tarjeta de credito", "Tarjeta de debito", "Efectivo", "Vale", "Pago Electronico", "Otro", "Otro", "Otro",
        "Otro", "Otro"},
       {"10.0000", "20.0000", "30.0000", "40.0000", "50.0000", "60.0000", "70.0000", "80.0000", "90.0000",
        "100.5000"},
       2},
      {"the change (S) is left out", {{"4", "100", "E"}, {"4", "20", "S"}}, {"1"}, {"Efectivo"}, {"100.0000"}, 0},
      {"no payments", {}, {}, {}, {}, 0},
  };
  for (const auto& c : cases) {
    VendaParaguai v;
    v.lines = {{"B01", "Bife", "UN", "1", "11000", "0", "0", "T", "10"}};
    v.payments = c.payments;
    const auto doc = build(v);
    EXPECT_EQ(xml_values(doc.xml, "gPaConEIni/iTiPago"), c.iTiPago) << c.name;
    EXPECT_EQ(xml_values(doc.xml, "gPaConEIni/dDesTiPag"), c.dDesTiPag) << c.name;
    EXPECT_EQ(xml_values(doc.xml, "gPaConEIni/dMonTiPag"), c.dMonTiPag) << c.name;
    EXPECT_EQ(xml_values(doc.xml, "gPagTarCD/iDenTarj").size(), c.cards) << c.name;
    EXPECT_EQ(one(doc.xml, "gCamCond/iCondOpe"), "1") << c.name;
    EXPECT_EQ(one(doc.xml, "gCamCond/dDCondOpe"), "Contado") << c.name;
  }
}

TEST(SignatureDocument, CustomerIdentificationAndEmission) {
  struct Case {
    const char *doc, *name, *tipoEmissao;
    const char *dNumIDRec, *dNomRec, *dDesTipEmi;
  };
  // Accents are dropped from the name. An empty, null or blank document or name becomes "0" and
  // "Sin Nombre".
  const Case cases[] = {{"4567890", "Juan Pérez", "1", "4567890", "Juan Perez", "Normal"},
                        {"", "", "1", "0", "Sin Nombre", "Normal"},
                        {nullptr, nullptr, "2", "0", "Sin Nombre", "Contingencia"},
                        {"  ", " ", "2", "0", "Sin Nombre", "Contingencia"}};
  for (const auto& c : cases) {
    VendaParaguai v = mixed_sale();
    v.customer_doc = c.doc;
    v.customer_name = c.name;
    const auto doc = build(v, c.tipoEmissao);
    EXPECT_EQ(one(doc.xml, "gDatRec/dNumIDRec"), c.dNumIDRec);
    EXPECT_EQ(one(doc.xml, "gDatRec/dNomRec"), c.dNomRec);
    EXPECT_EQ(one(doc.xml, "gOpeDE/iTipEmi"), c.tipoEmissao);
    EXPECT_EQ(one(doc.xml, "gOpeDE/dDesTipEmi"), c.dDesTipEmi);
    // Character 34 of the CDC (index 33) is the emission type. The DE Id is the whole CDC, and
    // dDVId is its 44th character.
    EXPECT_EQ(doc.cdc.substr(33, 1), c.tipoEmissao);
    EXPECT_EQ(one(doc.xml, "DE/@Id"), doc.cdc);
    EXPECT_EQ(one(doc.xml, "DE/dDVId"), doc.cdc.substr(43));
  }
}

TEST(SignatureDocument, IssuerStampAndCdcPieces) {
  struct Case {
    const char *ruc, *caixa, *serie;
    const char *dRucEm, *dDVEmi, *dPunExp, *cdc_head;
    size_t series;
  };
  // The RUC arrives with its check digit, with or without a dash. For "80069568" the last digit
  // splits off and 8006956 is zero-filled to 8 in the CDC. Register "2" is printed as-is in
  // dPunExp but appears as 002 in the CDC.
  const Case cases[] = {{"800695631", "002", "001", "80069563", "1", "002", "0180069563110100200000422", 0},
                        {"80069563-1", "002", "AAB", "80069563", "1", "002", "0180069563110100200000422", 1},
                        {"80069568", "2", "001", "8006956", "8", "2", "0108006956810100200000422", 0}};
  for (const auto& c : cases) {
    VendaParaguai v = mixed_sale();
    v.ruc = c.ruc;
    v.caixa = c.caixa;
    const auto doc = build(v, "1", c.serie);
    EXPECT_EQ(one(doc.xml, "gEmis/dRucEm"), c.dRucEm) << c.ruc;
    EXPECT_EQ(one(doc.xml, "gEmis/dDVEmi"), c.dDVEmi) << c.ruc;
    EXPECT_EQ(one(doc.xml, "gTimb/dPunExp"), c.dPunExp) << c.ruc;
    EXPECT_EQ(one(doc.xml, "gTimb/dEst"), "101") << c.ruc;  // the store's last three characters
    EXPECT_EQ(one(doc.xml, "gTimb/dNumDoc"), "0000042") << c.ruc;
    EXPECT_EQ(doc.cdc.substr(0, 25), c.cdc_head) << c.ruc;
    EXPECT_EQ(doc.cdc.size(), 44u) << c.ruc;
    // Series "001" adds no dSerieNum, while "AAB" adds one.
    EXPECT_EQ(xml_values(doc.xml, "gTimb/dSerieNum").size(), c.series) << c.serie;
  }
  // Only the series' last two characters are written.
  EXPECT_EQ(one(build(mixed_sale(), "1", "AAB").xml, "gTimb/dSerieNum"), "AB");
}

TEST(SignatureDocument, BadInputRaisesWithAClearMessage) {
  struct Case {
    const char* name;
    VendaParaguai sale;
    const char* numero;
    const char* message;
  };
  VendaParaguai letras = mixed_sale(), curto = mixed_sale(), sem_digito = mixed_sale(), nenhuma_linha = mixed_sale();
  letras.ruc = "80A695631";
  curto.ruc = "8";
  // The last digit is taken as the check digit, so "80069563" is read as 8006956 with 3. The digit
  // that 8006956 computes to is 8, so the call is refused.
  sem_digito.ruc = "80069563";  // read as 8006956 with digit 3; its digit is 8
  nenhuma_linha.lines.clear();
  const Case cases[] = {{"RUC with letters", letras, "42", "RUC '80A695631' is not digits"},
                        {"RUC of one character", curto, "42", "RUC '8' has no check digit"},
                        {"RUC without its digit", sem_digito, "42", "check digit 3 does not match 8006956 (8)"},
                        {"a number that is not an integer", mixed_sale(), "4,2", "'4,2' is not a valid integer"},
                        {"no lines", nenhuma_linha, "42", "no lines"}};
  for (const auto& c : cases) {
    Rowset venda = c.sale.venda(), pagamentos = c.sale.pagamentos();
    try {
      montar_rDE(venda, pagamentos, "001", c.numero, "123456789", "1", kEmissao);
      ADD_FAILURE() << c.name << ": no error";
    } catch (const std::exception& e) {
      // Each case needs only its message fragment to appear, so the surrounding wording can
      // change.
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << c.name << ": " << e.what();
    }
  }
}

TEST(SignatureDocument, OneLineWithoutAccentsAndWithItsTextsEscaped) {
  VendaParaguai v = mixed_sale();
  // The name mixes accents, XML specials and a line break. The expected values below show accents
  // dropped, CR and LF removed, and & and < escaped in the text, since xml_values returns them
  // unescaped.
  v.customer_name = "Ñandú & <Cía>\r\n";
  const auto doc = build(v);
  EXPECT_EQ(doc.xml.find('\n'), std::string::npos);
  EXPECT_EQ(doc.xml.find('\r'), std::string::npos);
  EXPECT_EQ(one(doc.xml, "gDatRec/dNomRec"), "Nandu & <Cia>");
  EXPECT_EQ(one(doc.xml, "gEmis/dNomEmi"), "Parrillada & Grill <Asuncion> S.A.");
  EXPECT_EQ(one(doc.xml, "gEmis/dDirEmi"), "Avda. Mcal. Lopez");
  // Only the two texts the layout enumerates keep their accents.
  EXPECT_EQ(one(doc.xml, "gTimb/dDesTiDE"), "Factura electrónica");
  EXPECT_EQ(one(doc.xml, "gOpeCom/dDesTipTra"), "Venta de mercadería");
  std::string rest = doc.xml;
  // Each kept text is erased once, and every remaining byte must then be ASCII.
  for (const char* kept : {"Factura electrónica", "Venta de mercadería"}) rest.erase(rest.find(kept), std::strlen(kept));
  for (unsigned char ch : rest) ASSERT_LT(ch, 0x80) << rest;
  EXPECT_EQ(one(doc.xml, "gCamFE/dDesIndPres"), "Operacion presencial");
  EXPECT_EQ(one(doc.xml, "gDatRec/dDTipIDRec"), "Cedula paraguaya");
  // rfind with position 0 tests for a prefix. The declaration must be followed straight by rDE and
  // its namespace, with nothing between them.
  EXPECT_EQ(doc.xml.rfind("<?xml version=\"1.0\" encoding=\"UTF-8\"?><rDE xmlns=\"http://ekuatia.set.gov.py/sifen/xsd\"", 0), 0u)
      << doc.xml.substr(0, 200);
}

TEST(SignatureDocument, CompletedDocumentPassesTheSifenSchema) {
  KOR_REQUIRE_SCHEMA(test::kSifenSchema);
  VendaParaguai sem_cliente = mixed_sale();
  sem_cliente.customer_doc = sem_cliente.customer_name = nullptr;
  VendaParaguai sem_pagamento = mixed_sale();
  sem_pagamento.payments.clear();
  // Each sale is built with both emission types, so six completed documents are checked against
  // the schema.
  const std::pair<const char*, VendaParaguai> cases[] = {
      {"mixed", mixed_sale()}, {"no customer", sem_cliente}, {"no payments", sem_pagamento}};
  for (const auto& [name, sale] : cases)
    for (const char* tipo : {"1", "2"}) {
      const auto doc = build(sale, tipo);
      // with_placeholder_signature adds what the integration adds before sending. An empty result
      // means no schema errors.
      EXPECT_EQ(test::schema_errors(test::with_placeholder_signature(doc.xml), test::kSifenSchema), "")
          << name << " " << tipo << "\n" << doc.xml;
    }
}

TEST(SignatureDocument, GoldenDocument) {
  const auto path = std::filesystem::path(KOR_SOURCE_DIR) / "tests" / "paraguay" / "golden" / "rde_mixed.xml";
  const auto doc = build(mixed_sale());
  // KOR94000_UPDATE_GOLDEN rewrites the golden before it is read, so the comparison then passes
  // and only the file diff shows the change.
  if (std::getenv("KOR94000_UPDATE_GOLDEN")) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << doc.xml;
  }
  std::ifstream in(path, std::ios::binary);
  // A missing golden stops the test here instead of comparing against "".
  ASSERT_TRUE(in) << "no golden " << path;
  std::stringstream golden;
  golden << in.rdbuf();
  EXPECT_EQ(doc.xml, golden.str());
  // The store piece here is 101, taken from the store, so this CDC differs from the first case of
  // PiecesAndCheckDigit and ends in 1.
  EXPECT_EQ(doc.cdc, "01800695631101002000004222026121311234567891");
}

}  // namespace
}  // namespace kor
