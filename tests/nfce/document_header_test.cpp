// ide, emit and dest from rowsets: the identification rules, the presence indicator with the
// order's intermediary, the issuer, and where the recipient's values come from.
#include <gtest/gtest.h>

#include "nfce/document_fixtures.h"
#include "nfce/document_header.h"

namespace kor {
namespace {

using test::base_sale;
using test::group_xml;
using test::SaleRows;
using test::Values;

// Renders only the <ide> group. The default intermediary is empty, so unless a case passes one,
// indPres is 1 and no indIntermed is written.
std::string ide_of(const SaleRows& s, const std::string& tpEmis = "1", const Intermediador& im = {}) {
  Rowset venda = s.venda();
  return group_xml([&](XmlWriter& w) { write_ide(w, venda, im, {tpEmis, "-03:00", "1.0.0"}); });
}

TEST(DocumentHeader, IdeOfTheBaseSale) {
  // The base sale is in homologation (tpAmb 2). cDV 5 is the last digit of the access key.
  EXPECT_EQ(ide_of(base_sale()),
            "<ide><cUF>35</cUF><cNF>47281935</cNF><natOp>Descricao da Natureza da Operacao: Venda</natOp>"
            "<mod>65</mod><serie>1</serie><nNF>1</nNF><dhEmi>2026-12-10T12:34:56-03:00</dhEmi><tpNF>1</tpNF>"
            "<idDest>1</idDest><cMunFG>3550308</cMunFG><tpImp>4</tpImp><tpEmis>1</tpEmis><cDV>5</cDV>"
            "<tpAmb>2</tpAmb><finNFe>1</finNFe><indFinal>1</indFinal><indPres>1</indPres><procEmi>0</procEmi>"
            "<verProc>1.0.0</verProc></ide>");
}

// Each case checks one piece of <ide> rather than the whole group. Cases emitted with type 1 also
// check that no contingency element appears.
TEST(DocumentHeader, IdeRules) {
  struct Case {
    const char* name;
    std::function<void(SaleRows&)> change;
    const char* tpEmis;
    const char* expected;  // a piece of <ide>
  };
  // Municipality codes shorter than seven digits get the state's IBGE code in front: 50308 becomes
  // 3550308. Contingency (type 9) adds dhCont with the emission instant and a fixed justification
  // after verProc.
  const Case cases[] = {
      {"series and number lose their leading zeros",
       [](SaleRows& s) { s.sale("CDSERIENFCE", "010").sale("NRNOTAFISCALCE", "000000123"); }, "1",
       "<serie>10</serie><nNF>123</nNF>"},
      {"contingency adds dhCont and xJust after verProc", [](SaleRows&) {}, "9",
       "<tpEmis>9</tpEmis><cDV>5</cDV><tpAmb>2</tpAmb><finNFe>1</finNFe><indFinal>1</indFinal><indPres>1</indPres>"
       "<procEmi>0</procEmi><verProc>1.0.0</verProc><dhCont>2026-12-10T12:34:56-03:00</dhCont>"
       "<xJust>Motivo da Emissao em Contigencia: Caixa OffLine</xJust></ide>"},
      {"technical note 110 writes indIntermed 0", [](SaleRows& s) { s.sale("IDNOTATECNFCE", "110"); }, "1",
       "<indPres>1</indPres><indIntermed>0</indIntermed><procEmi>0</procEmi>"},
      {"a 6-character municipality takes the state's code", [](SaleRows& s) { s.sale("CDMUNICIBGE", "50308"); },
       "1", "<cMunFG>3550308</cMunFG>"},
      {"production", [](SaleRows& s) { s.sale("IDTPAMBNFCE", "1"); }, "1", "<tpAmb>1</tpAmb>"},
  };
  // Every case starts from a fresh base sale, so changes do not accumulate.
  for (const auto& c : cases) {
    SaleRows s = base_sale();
    c.change(s);
    std::string xml = ide_of(s, c.tpEmis);
    EXPECT_NE(xml.find(c.expected), std::string::npos) << c.name << "\n" << xml;
    if (std::string(c.tpEmis) == "1") {
      EXPECT_EQ(xml.find("dhCont"), std::string::npos) << c.name;
    }
  }
}

// The order (adqIdIntegracao) and the integrations decide indPres, indIntermed and infIntermed.
TEST(DocumentHeader, PresenceAndIntermediary) {
  struct Case {
    const char* name;
    const char* retira_na_loja;   // IDRETBALLOJA
    const char* doc_pedido;       // NRINSCCONSCMD
    const char* origem;           // IDORGCMDVENDA (characters 5-7: the integration)
    const char* cnpj_fili;        // NRCNPJINTFILI
    const char* token_fili;       // DSTOKENFILI
    const char* cnpj_int;         // NRCNPJINT
    const char* nome_int;         // NMINTEGRACAO
    bool presente;
    const char* cnpj;
    const char* id;
  };
  // Presence needs all of these: the order is not picked up at the store, the order carries a
  // consumer document, characters 5-7 of the origin name an integration, and a CNPJ exists on the
  // branch's integration or on the integration itself. The branch's CNPJ wins and its token
  // becomes idCadIntTran; without a token the id is empty. Only without branch rows are the
  // integration's CNPJ and name used.
  const Case cases[] = {
      {"branch's own registration", "N", "38647195264", "CMD-IFD", "12345678000195", "tok-1", nullptr, nullptr,
       true, "12345678000195", "tok-1"},
      {"branch CNPJ without token: the integration's name is not looked up", "N", "38647195264", "CMD-IFD",
       "12345678000195", nullptr, "99999999000191", "iFood", true, "12345678000195", ""},
      {"the integration's registration", "N", "38647195264", "CMD-IFD", nullptr, nullptr, "99999999000191",
       "iFood", true, "99999999000191", "iFood"},
      {"picked up at the store", "S", "38647195264", "CMD-IFD", "12345678000195", "tok-1", nullptr, nullptr, false,
       "", ""},
      {"no consumer document on the order", "N", nullptr, "CMD-IFD", "12345678000195", "tok-1", nullptr, nullptr,
       false, "", ""},
      {"no intermediary CNPJ anywhere", "N", "38647195264", "CMD-IFD", nullptr, nullptr, nullptr, "iFood", false,
       "", ""},
      {"no integration id", "N", "38647195264", "CMD", "12345678000195", "tok-1", nullptr, nullptr, false, "", ""},
  };
  // A null pointer becomes a null cell, so "absent" is tested apart from an empty string.
  auto cell = [](const char* v) { return v ? Cell(v) : std::nullopt; };
  for (const auto& c : cases) {
    SaleRows s = base_sale();
    s.sale("IDRETBALLOJA", c.retira_na_loja);
    s.comanda = {test::comanda_row().set("IDORGCMDVENDA", c.origem).set("NRINSCCONSCMD", cell(c.doc_pedido))};
    // Branch rows exist only when a case gives a branch CNPJ. Otherwise the rowset is empty and
    // built with the branch row's columns.
    if (c.cnpj_fili) s.integracao_fili = {test::integracao_fili_row().set("NRCNPJINTFILI", c.cnpj_fili).set("DSTOKENFILI", cell(c.token_fili))};
    s.integracao = {test::integracao_row().set("NRCNPJINT", cell(c.cnpj_int)).set("NMINTEGRACAO", cell(c.nome_int))};
    Rowset venda = s.venda(), fili = SaleRows::rows(s.integracao_fili, test::integracao_fili_row()),
           comanda = SaleRows::rows(s.comanda), integracao = SaleRows::rows(s.integracao);
    // The intermediary is decided once from the four rowsets and then handed to write_ide, which
    // turns it into indPres and indIntermed.
    Intermediador im = intermediador(venda, fili, comanda, integracao);
    EXPECT_EQ(im.presente, c.presente) << c.name;
    EXPECT_EQ(im.CNPJ, c.cnpj) << c.name;
    EXPECT_EQ(im.idCadIntTran, c.id) << c.name;
    std::string ide = ide_of(s, "1", im);
    // When present, indPres 4 is followed by indIntermed 1. Otherwise indPres 1 is followed
    // directly by procEmi, so no indIntermed is written.
    EXPECT_NE(ide.find(c.presente ? "<indPres>4</indPres><indIntermed>1</indIntermed>" : "<indPres>1</indPres><procEmi>"),
              std::string::npos)
        << c.name;
  }
  // With no branch integration rows the integration itself must be consulted. A branch row with a
  // CNPJ makes that lookup unnecessary.
  EXPECT_TRUE(consulta_integracao(SaleRows::rows({}, test::integracao_fili_row())));
  EXPECT_FALSE(consulta_integracao(SaleRows::rows({test::integracao_fili_row().set("NRCNPJINTFILI", "1")})));
  // The integration id is characters 5-7 of the origin: "0001RAP" gives "RAP".
  EXPECT_EQ(id_integracao(SaleRows::rows({test::comanda_row().set("IDORGCMDVENDA", "0001RAP")})), "RAP");
}

TEST(DocumentHeader, Emit) {
  const char* endereco =
      "<enderEmit><xLgr>RUA DOS PINHEIROS</xLgr><nro>1234</nro><xBairro>PINHEIROS</xBairro><cMun>3550308</cMun>"
      "<xMun>São Paulo</xMun><UF>SP</UF><CEP>05422001</CEP><cPais>1058</cPais><xPais>BRASIL</xPais></enderEmit>";
  SaleRows s = base_sale();
  Rowset venda = s.venda();
  // The address sits between xFant and IE, with country 1058 and BRASIL always appended.
  EXPECT_EQ(group_xml([&](XmlWriter& w) { write_emit(w, venda); }),
            std::string("<emit><CNPJ>34587219000150</CNPJ><xNome>LANCHONETE PAULISTA DEMONSTRACAO LTDA</xNome>"
                        "<xFant>LANCHONETE PAULISTA PINHEIROS</xFant>") +
                endereco + "<IE>147283560117</IE><IM>45678901</IM><CNAE>5611201</CNAE><CRT>3</CRT></emit>");

  // Quotes, ampersands, parentheses and exclamation marks are dropped from the names, not
  // replaced. "\"BAR & CIA\" (ME)" therefore keeps a double space: "BAR  CIA ME". A municipal
  // registration of ISENTA is written as ISENTO.
  s.sale("NMRAZSOCFILI", "\"BAR & CIA\" (ME)").sale("NMFILIAL", "Bar do Zé!").sale("CDINSCMUNI", "ISENTA");
  // A null street number is written as 000.
  s.sale("NRENDEFILISEP", std::nullopt);
  venda = s.venda();
  std::string xml = group_xml([&](XmlWriter& w) { write_emit(w, venda); });
  EXPECT_NE(xml.find("<xNome>BAR  CIA ME</xNome><xFant>Bar do Zé</xFant>"), std::string::npos) << xml;
  EXPECT_NE(xml.find("<nro>000</nro>"), std::string::npos) << xml;
  EXPECT_NE(xml.find("<IM>ISENTO</IM><CNAE>5611201</CNAE>"), std::string::npos) << xml;
}

TEST(DocumentHeader, Dest) {
  struct Case {
    const char* name;
    std::function<void(SaleRows&)> change;
    const char* dest;       // whole <dest>, or "" for none
    const char* doc_consumidor;
  };
  // Replaces the consumer row with one holding the given document and name; a null name becomes a
  // null cell.
  auto consumer = [](SaleRows& s, const char* doc, const char* nome) {
    s.consumidor = {test::consumidor_row().set("NRINSCRCONS", doc).set("NMCONSVEND", nome ? Cell(nome) : std::nullopt)};
  };
  // A document of 11 digits is a CPF and one of 14 a CNPJ. Homologation always replaces the name.
  // Production trims the name and strips accents, or writes CONSUMIDOR FINAL when there is none.
  // Any other environment writes no xNome. A street of three characters or fewer writes no
  // enderDest. Otherwise the street comes from the sale and the district, municipality and state
  // from the issuer, with nro 000 and no CEP.
  const Case cases[] = {
      {"no document, no dest", [](SaleRows&) {}, "", ""},
      {"CPF in homologation: the name is the homologation text",
       [&](SaleRows& s) { consumer(s, "38647195264", "Maria"); },
       "<dest><CPF>38647195264</CPF><xNome>NF-E EMITIDA EM AMBIENTE DE HOMOLOGACAO - SEM VALOR FISCAL</xNome>"
       "<indIEDest>9</indIEDest></dest>",
       "38647195264"},
      {"CNPJ in production, name without accents",
       [&](SaleRows& s) {
         consumer(s, "12345678000195", "  José Ação  ");
         s.sale("IDTPAMBNFCE", "1");
       },
       "<dest><CNPJ>12345678000195</CNPJ><xNome>Jose Acao</xNome><indIEDest>9</indIEDest></dest>", "12345678000195"},
      {"production without a name",
       [&](SaleRows& s) {
         consumer(s, "38647195264", nullptr);
         s.sale("IDTPAMBNFCE", "1");
       },
       "<dest><CPF>38647195264</CPF><xNome>CONSUMIDOR FINAL</xNome><indIEDest>9</indIEDest></dest>", "38647195264"},
      {"unknown environment: no name",
       [&](SaleRows& s) {
         consumer(s, "38647195264", "Maria");
         s.sale("IDTPAMBNFCE", "3");
       },
       "<dest><CPF>38647195264</CPF><indIEDest>9</indIEDest></dest>", "38647195264"},
      {"the sale's street of 3 characters: no address",
       [&](SaleRows& s) {
         consumer(s, "38647195264", "Maria");
         s.sale("DSENDECONSVENDA", "R 1");
       },
       "<dest><CPF>38647195264</CPF><xNome>NF-E EMITIDA EM AMBIENTE DE HOMOLOGACAO - SEM VALOR FISCAL</xNome>"
       "<indIEDest>9</indIEDest></dest>",
       "38647195264"},
      {"the sale's street, the issuer's district and state",
       [&](SaleRows& s) {
         consumer(s, "38647195264", "Maria");
         s.sale("DSENDECONSVENDA", " Rua Açaí, 10 ");
       },
       "<dest><CPF>38647195264</CPF><xNome>NF-E EMITIDA EM AMBIENTE DE HOMOLOGACAO - SEM VALOR FISCAL</xNome>"
       "<enderDest><xLgr>Rua Acai, 10</xLgr><nro>000</nro><xBairro>PINHEIROS</xBairro><cMun>3550308</cMun>"
       "<xMun>São Paulo</xMun><UF>SP</UF><cPais>1058</cPais><xPais>BRASIL</xPais></enderDest>"
       "<indIEDest>9</indIEDest></dest>",
       "38647195264"},
      {"the order's values win; FDocConsumidor stays the sale's consumer",
       [&](SaleRows& s) {
         // The order's document, name, address and CEP replace the sale's. The name is escaped,
         // and the CEP is written with digits only.
         consumer(s, "11144477735", "Maria");
         s.sale("IDTPAMBNFCE", "1").sale("DSENDECONSVENDA", "Rua da venda");
         s.comanda = {test::comanda_row()
                          .set("NRINSCCONSCMD", "38647195264")
                          .set("DSCONSUMIDOR", "João & Filhos <entrega>")
                          .set("DSENDECONSCOMAN", "Av. São João, 500")
                          .set("DSBAIRRO", "Centro")
                          .set("SGESTADO", "SP")
                          .set("NRCEPCONSCOMAND", "01035-000")};
       },
       "<dest><CPF>38647195264</CPF><xNome>Joao &amp; Filhos &lt;entrega&gt;</xNome>"
       "<enderDest><xLgr>Av. Sao Joao, 500</xLgr><nro>000</nro><xBairro>Centro</xBairro><cMun>3550308</cMun>"
       "<xMun>São Paulo</xMun><UF>SP</UF><CEP>01035000</CEP><cPais>1058</cPais><xPais>BRASIL</xPais></enderDest>"
       "<indIEDest>9</indIEDest></dest>",
       "11144477735"},
  };
  for (const auto& c : cases) {
    SaleRows s = base_sale();
    c.change(s);
    Rowset venda = s.venda(), consumidor = SaleRows::rows(s.consumidor, test::consumidor_row()),
           comanda = SaleRows::rows(s.comanda, test::comanda_row());
    // The output document starts as "unchanged" so that an assignment by write_dest can be seen;
    // it is checked only when a dest is written.
    std::string doc = "unchanged";
    bool written = false;
    std::string xml = group_xml([&](XmlWriter& w) { written = write_dest(w, venda, consumidor, comanda, doc); });
    EXPECT_EQ(xml, c.dest) << c.name;
    // The return value must say whether a <dest> was written: true exactly when the expected text
    // is not empty.
    EXPECT_EQ(written, *c.dest != '\0') << c.name;
    if (written) {
      EXPECT_EQ(doc, c.doc_consumidor) << c.name;
    }
  }
}

}  // namespace
}  // namespace kor
