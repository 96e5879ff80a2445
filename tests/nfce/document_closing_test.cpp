// The closing groups from rowsets: the payment codes and card rules, totals, additional
// information, the technical contact with hashCSRT, and the hex/Base64 helpers.
#include <gtest/gtest.h>

#include "nfce/document_closing.h"
#include "nfce/document_fixtures.h"
#include "nfce/encoding_helpers.h"

namespace kor {
namespace {

using test::base_sale;
using test::group_xml;
using test::SaleRows;
using test::Values;

// The third argument chooses the code set for notes 110 and 120 (b) over the others (a). For 'H',
// a description containing "pix" in any case gives 17, and anything else, even empty, gives 18. A
// lower-case 'h', an empty id and unknown ids give 99.
TEST(DocumentClosing, TPagByPaymentKindAndTechnicalNote) {
  struct Case {
    const char* id;
    const char* descricao;
    const char* a;  // other technical notes
    const char* b;  // notes 110 and 120
  };
  const Case cases[] = {
      {"4", "", "01", "01"},  {"6", "", "99", "01"},  {"3", "", "02", "02"},  {"1", "", "03", "03"},
      {"2", "", "04", "04"},  {"F", "", "04", "10"},  {"G", "", "04", "11"},  {"5", "", "99", "11"},
      {"7", "", "99", "11"},  {"9", "", "05", "05"},  {"8", "", "99", "05"},  {"A", "", "99", "05"},
      {"E", "", "99", "05"},  {"C", "", "99", "19"},  {"I", "", "99", "19"},  {"K", "", "99", "19"},
      {"H", "Pix", "17", "17"}, {"H", "pagamento via pIx", "17", "17"}, {"H", "Carteira digital", "18", "18"},
      {"H", "", "18", "18"},  {"", "", "99", "99"},   {"Z", "", "99", "99"},  {"h", "PIX", "99", "99"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(codigo_tPag(c.id, c.descricao, false), c.a) << "IDTIPORECE '" << c.id << "' " << c.descricao;
    EXPECT_EQ(codigo_tPag(c.id, c.descricao, true), c.b) << "IDTIPORECE '" << c.id << "' " << c.descricao;
  }
}

// For kind '5', notes 110 and 120 give code 11 with no xPag. Note 100 and an empty note give 99
// with xPag taken from NMTIPORECE.
TEST(DocumentClosing, NoteLevelSelectsTheColumn) {
  for (const char* nota : {"110", "120", "100", ""}) {
    SaleRows s = base_sale();
    s.sale("IDNOTATECNFCE", nota);
    Values credito_loja = test::cash_payment("10");
    credito_loja.set("IDTIPORECE", "5").set("NMTIPORECE", "Credito loja");
    Rowset venda = s.venda(), pagamentos = SaleRows::rows({credito_loja});
    const bool b = std::string(nota) == "110" || std::string(nota) == "120";
    EXPECT_EQ(group_xml([&](XmlWriter& w) { write_pag(w, venda, pagamentos); }),
              b ? "<pag><detPag><tPag>11</tPag><vPag>10.00</vPag></detPag><vTroco>0.00</vTroco></pag>"
                : "<pag><detPag><tPag>99</tPag><xPag>Credito loja</xPag><vPag>10.00</vPag></detPag>"
                  "<vTroco>0.00</vTroco></pag>")
        << "IDNOTATECNFCE " << nota;
  }
}

// Each case puts one payment in the sale with the given state. The card and Pix builders start
// from fixture payments and apply the case's change.
TEST(DocumentClosing, CardRules) {
  auto card = [](std::function<void(Values&)> change) {
    Values v = test::card_payment("21");
    change(v);
    return v;
  };
  auto pix = [](const char* admin, const char* autorizacao) {
    Values v = test::cash_payment("30");
    v.set("IDTIPORECE", "H").set("NMTIPORECE", "Pix").set("DSCARTDIGITAL", "pix qr");
    // A null pointer becomes a null cell, not an empty text.
    v.set("CDADMINCART", admin ? Cell(admin) : std::nullopt);
    v.set("NRAUTORIZATEF", autorizacao ? Cell(autorizacao) : std::nullopt);
    return v;
  };
  struct Case {
    const char* name;
    const char* uf;
    Values payment;
    const char* detPag;
  };
  // CE and MT add CNPJReceb and idTermPag. Without an administrator, flag or NSU the fields are
  // filled with zeros or 99. IDDESABTEF 'S' gives tpIntegra 2, dropping the CNPJ and flag and
  // keeping cAut only when there is an NSU. For Pix, the punctuation is stripped from the CNPJ and
  // the authorisation is cut to 20 characters, e.g. 26 becomes 20.
  const Case cases[] = {
      {"integrated credit card", "SP", card([](Values&) {}),
       "<detPag><tPag>03</tPag><vPag>21.00</vPag><card><tpIntegra>1</tpIntegra><CNPJ>28591463000194</CNPJ>"
       "<tBand>02</tBand><cAut>000123456</cAut></card></detPag>"},
      {"integrated card in CE names the receiver and the terminal", "CE", card([](Values&) {}),
       "<detPag><tPag>03</tPag><vPag>21.00</vPag><card><tpIntegra>1</tpIntegra><CNPJ>28591463000194</CNPJ>"
       "<tBand>02</tBand><cAut>000123456</cAut><CNPJReceb>34587219000150</CNPJReceb><idTermPag>001</idTermPag>"
       "</card></detPag>"},
      {"integrated card in MT", "MT", card([](Values& v) { v.set("IDTIPORECE", "2"); }),
       "<detPag><tPag>04</tPag><vPag>21.00</vPag><card><tpIntegra>1</tpIntegra><CNPJ>28591463000194</CNPJ>"
       "<tBand>02</tBand><cAut>000123456</cAut><CNPJReceb>34587219000150</CNPJReceb><idTermPag>001</idTermPag>"
       "</card></detPag>"},
      {"integrated card without administrator, flag or NSU", "SP",
       card([](Values& v) {
         v.set("IDTIPORECE", "G").set("CDADMINCART", std::nullopt).set("CDBANCARTSEFAZ", std::nullopt);
         v.set("CDNSUHOSTTEF", std::nullopt);
       }),
       "<detPag><tPag>11</tPag><vPag>21.00</vPag><card><tpIntegra>1</tpIntegra><CNPJ>00000000000000</CNPJ>"
       "<tBand>99</tBand><cAut>000000000</cAut></card></detPag>"},
      {"card outside the terminal keeps its NSU", "CE", card([](Values& v) { v.set("IDDESABTEF", "S"); }),
       "<detPag><tPag>03</tPag><vPag>21.00</vPag><card><tpIntegra>2</tpIntegra><cAut>000123456</cAut></card>"
       "</detPag>"},
      {"card outside the terminal without NSU", "SP",
       card([](Values& v) { v.set("IDDESABTEF", "S").set("CDNSUHOSTTEF", "  ").set("IDTIPORECE", "F"); }),
       "<detPag><tPag>10</tPag><vPag>21.00</vPag><card><tpIntegra>2</tpIntegra></card></detPag>"},
      {"Pix through an acquirer: first 20 characters of the authorisation", "SP",
       pix("28.591.463/0001-94", "E1234567820261210123456789"),
       "<detPag><tPag>17</tPag><vPag>30.00</vPag><card><tpIntegra>1</tpIntegra><CNPJ>28591463000194</CNPJ>"
       "<cAut>E1234567820261210123</cAut></card></detPag>"},
      {"Pix through an acquirer without authorisation", "SP", pix("28.591.463/0001-94", nullptr),
       "<detPag><tPag>17</tPag><vPag>30.00</vPag><card><tpIntegra>1</tpIntegra><CNPJ>28591463000194</CNPJ>"
       "<cAut>000000000</cAut></card></detPag>"},
      {"Pix without acquirer has no card", "SP", pix(nullptr, "E123"),
       "<detPag><tPag>17</tPag><vPag>30.00</vPag></detPag>"},
  };
  for (const auto& c : cases) {
    SaleRows s = base_sale();
    s.sale("SGESTADO", c.uf);
    Rowset venda = s.venda(), pagamentos = SaleRows::rows({c.payment});
    EXPECT_EQ(group_xml([&](XmlWriter& w) { write_pag(w, venda, pagamentos); }),
              std::string("<pag>") + c.detPag + "<vTroco>0.00</vTroco></pag>")
        << c.name;
  }
}

// Change rows write no detPag. Only the first one gives vTroco, and amounts are written with two
// decimals, e.g. "10.5" becomes 10.50. A blank NMTIPORECE is written as OUTROS.
TEST(DocumentClosing, PaymentsChangeAndOtherKinds) {
  Values outros = test::cash_payment("3");
  outros.set("IDTIPORECE", "Z").set("NMTIPORECE", "Vale da casa");
  Values sem_nome = test::cash_payment("2");
  sem_nome.set("IDTIPORECE", "Z").set("NMTIPORECE", " ");
  struct Case {
    const char* name;
    std::vector<Values> rows;
    const char* pag;
  };
  const Case cases[] = {
      {"two cash payments and change", {test::cash_payment("20"), test::change_row("5"), test::cash_payment("10.5")},
       "<pag><detPag><tPag>01</tPag><vPag>20.00</vPag></detPag><detPag><tPag>01</tPag><vPag>10.50</vPag></detPag>"
       "<vTroco>5.00</vTroco></pag>"},
      {"only the first change row counts", {test::cash_payment("20"), test::change_row("1"), test::change_row("2")},
       "<pag><detPag><tPag>01</tPag><vPag>20.00</vPag></detPag><vTroco>1.00</vTroco></pag>"},
      {"other kinds name themselves, or OUTROS", {outros, sem_nome},
       "<pag><detPag><tPag>99</tPag><xPag>Vale da casa</xPag><vPag>3.00</vPag></detPag>"
       "<detPag><tPag>99</tPag><xPag>OUTROS</xPag><vPag>2.00</vPag></detPag><vTroco>0.00</vTroco></pag>"},
  };
  for (const auto& c : cases) {
    Rowset venda = base_sale().venda(), pagamentos = SaleRows::rows(c.rows);
    EXPECT_EQ(group_xml([&](XmlWriter& w) { write_pag(w, venda, pagamentos); }), c.pag) << c.name;
  }
}

TEST(DocumentClosing, CancelledSaleIsOnePaymentOfOtherKind) {
  // adqRecCancNFCe: an empty IDTIPORECE and the sale's value, nothing else.
  Rowset venda = base_sale().sale("IDSITUVENDA", "C").venda();
  // A null IDTIPORECE is treated like an unknown kind: code 99 and OUTROS.
  Rowset pagamentos = Rowset::table({"IDTIPORECE", "VRMOVIVEND"}, {{nullptr, "41"}});
  EXPECT_EQ(group_xml([&](XmlWriter& w) { write_pag(w, venda, pagamentos); }),
            "<pag><detPag><tPag>99</tPag><xPag>OUTROS</xPag><vPag>41.00</vPag></detPag><vTroco>0.00</vTroco></pag>");
}

// The ST and FCP-ST totals, written as zero in both totals tests.
const char* const kICMSTotZero =
    "<vBCST>0.00</vBCST><vST>0.00</vST><vFCPST>0.00</vFCPST><vFCPSTRet>0.00</vFCPSTRet>";

TEST(DocumentClosing, TotalOfGoods) {
  DocumentTotals t;
  // vICMSDeson is written but not subtracted from vNF: 41.96 − 0.96 + 0.50 = 41.50.
  t.vBC = 35, t.vICMS = 6.3, t.vICMSDeson = 0.01, t.vFCP = 0.7, t.vTotTrib = 12.3;
  t.goods_gross = 41.96, t.goods_discount = 0.96, t.goods_surcharge = 0.5, t.goods_pis = 0.27, t.goods_cofins = 1.23;
  Rowset venda = base_sale().venda();
  EXPECT_EQ(group_xml([&](XmlWriter& w) { write_total(w, venda, t); }),
            std::string("<total><ICMSTot><vBC>35.00</vBC><vICMS>6.30</vICMS><vICMSDeson>0.01</vICMSDeson>"
                        "<vFCP>0.70</vFCP>") +
                kICMSTotZero +
                "<vProd>41.96</vProd><vFrete>0.00</vFrete><vSeg>0.00</vSeg><vDesc>0.96</vDesc><vII>0.00</vII>"
                "<vIPI>0.00</vIPI><vIPIDevol>0.00</vIPIDevol><vPIS>0.27</vPIS><vCOFINS>1.23</vCOFINS>"
                "<vOutro>0.50</vOutro><vNF>41.50</vNF><vTotTrib>12.30</vTotTrib></ICMSTot></total>");
}

TEST(DocumentClosing, TotalOfServicesOnly) {
  DocumentTotals t;
  // vServ is the base less the surcharge plus the discount, 9.5 − 2 + 0.5 = 8.00. vNF is vServ −
  // vDesc + vOutro, 8 − 0.5 + 2 = 9.50. The service PIS and COFINS go only into ISSQNtot.
  t.service_base = 9.5, t.service_discount = 0.5, t.service_surcharge = 2, t.vISS = 0.19;
  t.service_pis = 0.06, t.service_cofins = 0.29;
  SaleRows s = base_sale();
  // IDREGESPTRIBEMP "03" becomes cRegTrib 3. "99" and an empty value write no cRegTrib.
  for (auto [regime, cRegTrib] : {std::pair{"03", "<cRegTrib>3</cRegTrib>"}, {"99", ""}, {"", ""}}) {
    s.sale("IDREGESPTRIBEMP", regime);
    Rowset venda = s.venda();
    EXPECT_EQ(group_xml([&](XmlWriter& w) { write_total(w, venda, t); }),
              std::string("<total><ICMSTot><vBC>0.00</vBC><vICMS>0.00</vICMS><vICMSDeson>0.00</vICMSDeson>"
                          "<vFCP>0.00</vFCP>") +
                  kICMSTotZero +
                  "<vProd>0.00</vProd><vFrete>0.00</vFrete><vSeg>0.00</vSeg><vDesc>0.50</vDesc><vII>0.00</vII>"
                  "<vIPI>0.00</vIPI><vIPIDevol>0.00</vIPIDevol><vPIS>0.00</vPIS><vCOFINS>0.00</vCOFINS>"
                  "<vOutro>2.00</vOutro><vNF>9.50</vNF><vTotTrib>0.00</vTotTrib></ICMSTot>"
                  "<ISSQNtot><vServ>8.00</vServ><vBC>9.50</vBC><vISS>0.19</vISS><vPIS>0.06</vPIS>"
                  "<vCOFINS>0.29</vCOFINS><dCompet>2026-12-10</dCompet><vOutro>2.00</vOutro>"
                  "<vDescIncond>0.50</vDescIncond>" +
                  cRegTrib + "</ISSQNtot></total>")
        << "IDREGESPTRIBEMP '" << regime << "'";
  }
}

TEST(DocumentClosing, TaxReformTotals) {
  DocumentTotals t;
  // vIBS is the state and city parts added, 0.10 + 0.05 = 0.15. vNFTot stays at the goods' 100.00,
  // with vIS not added.
  t.goods_gross = 100, t.vIS = 1.5, t.ibscbs_base = 100, t.ibs_uf = 0.1, t.ibs_mun = 0.05, t.cbs = 0.9;
  SaleRows s = base_sale();
  s.sale("IDADESAOREFTRIB", "S");
  Rowset venda = s.venda();
  std::string xml = group_xml([&](XmlWriter& w) { write_total(w, venda, t); });
  EXPECT_NE(xml.find("</ICMSTot><ISTot><vIS>1.50</vIS></ISTot><IBSCBSTot><vBCIBSCBS>100.00</vBCIBSCBS><gIBS>"
                     "<gIBSUF><vDif>0.00</vDif><vDevTrib>0.00</vDevTrib><vIBSUF>0.10</vIBSUF></gIBSUF>"
                     "<gIBSMun><vDif>0.00</vDif><vDevTrib>0.00</vDevTrib><vIBSMun>0.05</vIBSMun></gIBSMun>"
                     "<vIBS>0.15</vIBS><vCredPres>0.00</vCredPres><vCredPresCondSus>0.00</vCredPresCondSus></gIBS>"
                     "<gCBS><vDif>0.00</vDif><vDevTrib>0.00</vDevTrib><vCBS>0.90</vCBS><vCredPres>0.00</vCredPres>"
                     "<vCredPresCondSus>0.00</vCredPresCondSus></gCBS></IBSCBSTot><vNFTot>100.00</vNFTot></total>"),
            std::string::npos)
      << xml;
  // Without IS and IBS/CBS amounts only vNFTot is written; without adhesion nothing.
  DocumentTotals plain;
  plain.goods_gross = 10;
  // With adhesion but no IS or IBS/CBS amounts, only vNFTot follows ICMSTot.
  EXPECT_NE(group_xml([&](XmlWriter& w) { write_total(w, venda, plain); }).find("</ICMSTot><vNFTot>10.00</vNFTot></total>"),
            std::string::npos);
  Rowset sem_adesao = base_sale().venda();
  // Without IDADESAOREFTRIB 'S', nothing after ICMSTot is written, vNFTot included.
  EXPECT_EQ(group_xml([&](XmlWriter& w) { write_total(w, sem_adesao, t); }).find("vNFTot"), std::string::npos);
}

TEST(DocumentClosing, InfAdicByStateAndEmissionType) {
  const std::string procon =
      "PROCOM RJ - FONE 151 - Av. Rio Branco, 25 - Centro, Rio de Janeiro - RJ, 20.090-030 (LEI 5.817/2010)";
  // obsCont is written in every case, with or without infCpl.
  const std::string obs = "<obsCont xCampo=\"NrSeqVen-IdOrigemVen\"><xTexto>0001-001-0000000001-BAL</xTexto></obsCont>";
  struct Case {
    const char* uf;
    const char* tpEmis;
    const char* nota;
    std::string infCpl;  // empty: none
  };
  // In RJ the fixed consumer-agency text goes first, and tpEmis 9 puts the contingency text before
  // everything. Each CRLF in the note becomes one blank, so a trailing CRLF leaves two blanks
  // before the tax text. The tax text appears only when there is a note. A note of blanks alone
  // gives no infCpl.
  const Case cases[] = {
      {"RJ", "9", "Volte\r\nsempre", "NFCe EMITIDA EM CONTIGENCIA - " + procon + " Volte sempre Trib aprox R$ 12.34"},
      {"RJ", "9", nullptr, "NFCe EMITIDA EM CONTIGENCIA - " + procon},
      {"RJ", "1", "Volte sempre", procon + " Volte sempre Trib aprox R$ 12.34"},
      {"RJ", "1", "", procon},
      {"SP", "9", "Volte sempre", "NFCe EMITIDA EM CONTIGENCIA Volte sempreTrib aprox R$ 12.34"},
      {"SP", "9", nullptr, "NFCe EMITIDA EM CONTIGENCIA"},
      {"CE", "1", "Linha 1\r\nLinha 2\r\n", "Linha 1 Linha 2  Trib aprox R$ 12.34"},
      {"SP", "1", "   ", ""},
  };
  for (const auto& c : cases) {
    SaleRows s = base_sale();
    s.sale("SGESTADO", c.uf).sale("DSOBSCUPFIS", c.nota ? Cell(c.nota) : std::nullopt);
    Rowset venda = s.venda();
    // The 12.34 argument becomes the "Trib aprox R$ 12.34" text.
    EXPECT_EQ(group_xml([&](XmlWriter& w) { write_infAdic(w, venda, c.tpEmis, 12.34); }),
              "<infAdic>" + (c.infCpl.empty() ? "" : "<infCpl>" + c.infCpl + "</infCpl>") + obs + "</infAdic>")
        << c.uf << " tpEmis " << c.tpEmis;
  }
}

TEST(DocumentClosing, InfRespTecFromTheBranchWithAndWithoutCsrt) {
  const std::string contato =
      "<infRespTec><CNPJ>34587219000150</CNPJ><xContato>Suporte Fiscal</xContato>"
      "<email>fiscal@example.com</email><fone>11999999999</fone>";
  // `s` is reused by all the cases, so each case only overwrites the columns it sets.
  SaleRows s = test::with_responsible(base_sale());
  // The authority's published example: CSRT and key give this digest.
  s.sale("NRACESSONFCE", "41180678393592000146558900000006041028190697");
  // The production CSRT and its id "01". The same CSRT text is later used for homologation, which
  // is why the expected hash matches in both.
  s.sale("DSCSRTPRODNFCE", "G8063VRTNDMO886SFNK5LDUDEI24XJ22YIPO").sale("IDCSRTPRODNFCE", "01");
  struct Case {
    const char* ambiente;
    const char* csrt_homologacao;
    std::string tail;
  };
  // Production uses the production CSRT with id 01. Homologation needs its own CSRT, takes its id
  // 02, and without one ends the group at fone.
  const Case cases[] = {
      {"1", nullptr, "<idCSRT>01</idCSRT><hashCSRT>aWv6LeEM4X6u4+qBI2OYZ8grigw=</hashCSRT>"},
      {"2", nullptr, ""},  // no CSRT for homologation: ends with fone
      {"2", "G8063VRTNDMO886SFNK5LDUDEI24XJ22YIPO", "<idCSRT>02</idCSRT><hashCSRT>aWv6LeEM4X6u4+qBI2OYZ8grigw=</hashCSRT>"},
  };
  for (const auto& c : cases) {
    s.sale("IDTPAMBNFCE", c.ambiente).sale("IDCSRTHOMONFCE", "02");
    s.sale("DSCSRTHOMONFCE", c.csrt_homologacao ? Cell(c.csrt_homologacao) : std::nullopt);
    Rowset venda = s.venda();
    EXPECT_EQ(group_xml([&](XmlWriter& w) { write_infRespTec(w, venda); }), contato + c.tail + "</infRespTec>")
        << "tpAmb " << c.ambiente;
  }
  // A branch that names no party has no group, even with a CSRT.
  s.sale("NRCNPJRESPTEC", std::nullopt).sale("IDTPAMBNFCE", "1");
  Rowset venda = s.venda();
  EXPECT_EQ(group_xml([&](XmlWriter& w) { write_infRespTec(w, venda); }), "");
}

TEST(DocumentClosing, InfIntermedOnlyWhenPresent) {
  // A default Intermediador writes nothing. One flagged present writes its CNPJ and registration
  // id.
  EXPECT_EQ(group_xml([](XmlWriter& w) { write_infIntermed(w, Intermediador{}); }), "");
  EXPECT_EQ(group_xml([](XmlWriter& w) { write_infIntermed(w, Intermediador{true, "12345678000195", "loja-42"}); }),
            "<infIntermed><CNPJ>12345678000195</CNPJ><idCadIntTran>loja-42</idCadIntTran></infIntermed>");
}

TEST(EncodingHelpers, RetCaracterEspecial) {
  // Quotes, '&', parentheses, '*', '@', '$' and '!' are removed. Each removal can leave two blanks
  // side by side.
  EXPECT_EQ(ret_caracter_especial("\"Bar & Cia\" (Filial *1*) @centro $! ok"), "Bar  Cia Filial 1 centro  ok");
  // Accented letters, '-' and '#' are kept.
  EXPECT_EQ(ret_caracter_especial("PADARIA SÃO JOSÉ LTDA-ME #2"), "PADARIA SÃO JOSÉ LTDA-ME #2");
}

// Digits are read in pairs, and an odd trailing digit is dropped: "4D616E7" encodes as "4D616E"
// does. Upper- and lower-case digits are both accepted.
TEST(EncodingHelpers, HexToBase64) {
  struct Case {
    const char* hex;
    const char* base64;
  };
  const Case cases[] = {
      {"", ""}, {"4", ""}, {"4D", "TQ=="}, {"4d61", "TWE="}, {"4D616E", "TWFu"}, {"4D616E7", "TWFu"},
      {"00FF10", "AP8Q"}, {"696BFA2DE10CE17EAEE3EA8123639867C82B8A0C", "aWv6LeEM4X6u4+qBI2OYZ8grigw="},
  };
  for (const auto& c : cases) EXPECT_EQ(hex_to_base64(c.hex), c.base64) << c.hex;
  EXPECT_EQ(hex_to_bytes("00ff7F"), std::string("\x00\xff\x7f", 3));
  // Any non-hex character in a counted pair, a blank included, throws std::invalid_argument.
  for (const char* bad : {"0G", "G0", "12 4", "x1"}) EXPECT_THROW(hex_to_bytes(bad), std::invalid_argument) << bad;
  // A bad digit in the ignored odd position does not count.
  EXPECT_EQ(hex_to_bytes("41Z"), "A");
}

}  // namespace
}  // namespace kor
