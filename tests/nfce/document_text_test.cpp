// Text columns hold whatever a database or a user put there: every byte value and broken
// UTF-8 in each text the builders copy into the document. A conforming parser must read the
// document, and each text back as it was, minus what XML cannot hold, Latin-1 bytes repaired.
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "nfce/document.h"
#include "nfce/document_fixtures.h"
#include "support/xml_read.h"

namespace kor {
namespace {

using test::SaleRows;
using test::Values;

enum class Source { sale, item, payment, consumer, order, branch_integration };

struct TextColumn {
  Source source;
  const char* column;
  const char* path;                   // where it is read back (test::xml_values)
  void (*setup)(SaleRows&) = nullptr;  // what makes the element appear
  const char* lead = "";              // written before the probe (a value needs a length)
  const char* prefix = "";            // what the builder writes before the value
  const char* suffix = "";            // ... and after it
  const char* removed = "";           // characters the builder itself removes
};

void production(SaleRows& s) { s.sale("IDTPAMBNFCE", "1"); }
void card(SaleRows& s) { s.pagamentos = {test::card_payment("15")}; }
void service(SaleRows& s) { s.items = {test::service_item()}; }
void reform(SaleRows& s) {
  s.sale("IDADESAOREFTRIB", "S");
  s.items[0].set("CDCSTIS", "000").set("CDCLASTRIBIS", "000001").set("CDCSTIC", "000").set("CDCLASTRIBIC", "000001");
}
void consumer(SaleRows& s) {
  production(s);
  s.consumidor = {test::consumidor_row().set("NRINSCRCONS", "38647195264").set("NMCONSVEND", "Maria")};
  s.sale("DSENDECONSVENDA", "Rua Augusta, 10");
}
void order(SaleRows& s) {
  s.sale("NRVENDAREST", "777");
  s.comanda = {test::comanda_row()
                   .set("IDORGCMDVENDA", "0001IFD")
                   .set("NRINSCCONSCMD", "38647195264")
                   .set("DSENDECONSCOMAN", "Rua Cardeal Arcoverde, 1500")
                   .set("DSBAIRRO", "Pinheiros")
                   .set("SGESTADO", "SP")};
  s.integracao_fili = {test::integracao_fili_row().set("NRCNPJINTFILI", "14380200000121").set("DSTOKENFILI", "loja")};
}

constexpr const char* kIssuerName = "\"!@$&*()";  // ret_caracter_especial

// Free texts and codes copied as they are. Sale columns of a fixed shape (the key, codes,
// the state) are refused before anything is written (document_checks_test).
const TextColumn kColumns[] = {
    {Source::sale, "NMRAZSOCFILI", "emit/xNome", nullptr, "", "", "", kIssuerName},
    {Source::sale, "NMFILIAL", "emit/xFant", nullptr, "", "", "", kIssuerName},
    {Source::sale, "DSENDEIEST", "enderEmit/xLgr"},
    {Source::sale, "NRENDEFILISEP", "enderEmit/nro"},
    {Source::sale, "NMBAIRIEST", "enderEmit/xBairro"},
    {Source::sale, "NMMUNICIPIO", "enderEmit/xMun"},
    {Source::sale, "DSOBSCUPFIS", "infAdic/infCpl", nullptr, "", "", " Trib aprox R$ 4.10"},
    {Source::sale, "IDORIGEMVENDA", "obsCont/xTexto", nullptr, "", "0001-001-0000000001-"},
    {Source::sale, "IDCSRTHOMONFCE", "infRespTec/idCSRT",
     [](SaleRows& s) { s = test::with_responsible(s).sale("DSCSRTHOMONFCE", "CSRT"); }},
    {Source::sale, "NMCONTRESPTEC", "infRespTec/xContato", [](SaleRows& s) { s = test::with_responsible(s); }},
    {Source::sale, "DSENDECONSVENDA", "enderDest/xLgr", consumer, "Rua "},
    {Source::item, "CDARVPROD", "prod/cProd"},
    {Source::item, "NMPRODUTO", "prod/xProd", production},
    {Source::item, "SGUNIDADE", "prod/uTrib"},
    {Source::item, "CDCLASFISC", "prod/NCM"},
    {Source::item, "CDCFOPPFIS", "prod/CFOP"},
    {Source::item, "CDCEST", "prod/CEST", [](SaleRows& s) { s.items[0].set("CDCSTICMS", "60"); }, "", "", "", "."},
    {Source::item, "CDCBENEF", "prod/cBenef", nullptr, "SP123456", "", "", ",."},
    {Source::item, "CDCCREDPRES", "gCred/cCredPresumido", [](SaleRows& s) { s.items[0].set("VRALIQCREDPRES", "1"); }},
    {Source::item, "CDITEMLISTASERV", "ISSQN/cListServ", service},
    {Source::item, "IDEXIGIBILISS", "ISSQN/indISS", service},
    {Source::item, "CDSERVICOISS", "ISSQN/cServico", service},
    {Source::item, "IDINCENTIVOISS", "ISSQN/indIncentivo", service},
    {Source::item, "CDCLASTRIBIS", "IS/cClassTribIS", reform},
    {Source::item, "CDCLASTRIBIC", "IBSCBS/cClassTrib", reform},
    {Source::payment, "NMTIPORECE", "detPag/xPag", [](SaleRows& s) { s.pagamentos[0].set("IDTIPORECE", "Z"); }},
    {Source::payment, "CDNSUHOSTTEF", "card/cAut", card},
    {Source::payment, "CDBANCARTSEFAZ", "card/tBand", card},
    {Source::payment, "NRAUTORIZATEF", "card/cAut",
     [](SaleRows& s) {
       card(s);
       s.pagamentos[0].set("IDTIPORECE", "H").set("DSCARTDIGITAL", "PIX");
     }},
    {Source::consumer, "NRINSCRCONS", "dest/CNPJ", consumer},
    {Source::consumer, "NMCONSVEND", "dest/xNome", consumer},
    {Source::order, "DSBAIRRO", "enderDest/xBairro", order},
    {Source::branch_integration, "NRCNPJINTFILI", "infIntermed/CNPJ", order},
    {Source::branch_integration, "DSTOKENFILI", "infIntermed/idCadIntTran", order},
};

void set(SaleRows& s, Source source, const char* column, const std::string& value) {
  switch (source) {
    case Source::sale: s.sale(column, value); break;
    case Source::item: s.items[0].set(column, value); break;
    case Source::payment: s.pagamentos[0].set(column, value); break;
    case Source::consumer: s.consumidor[0].set(column, value); break;
    case Source::order: s.comanda[0].set(column, value); break;
    case Source::branch_integration: s.integracao_fili[0].set(column, value); break;
  }
}

struct Probe {
  std::string in;         // between "A" and "Z" in the column
  std::string read_back;  // what a parser reads between them
};

// Every byte value, then UTF-8 broken in the ways a legacy database or a cut text breaks it.
std::vector<Probe> probes() {
  std::vector<Probe> all;
  for (int c = 0; c < 256; ++c) {
    Probe p{std::string(1, static_cast<char>(c)), ""};
    if (c == '\t' || c == '\n' || c == '\r' || (c >= 0x20 && c < 0x7F)) {
      p.read_back = p.in;
    } else if (c >= 0xA0) {  // a Latin-1 letter or sign; 0x80-0x9F are C1 controls
      p.read_back += static_cast<char>(0xC0 | (c >> 6));
      p.read_back += static_cast<char>(0x80 | (c & 0x3F));
    }
    all.push_back(p);
  }
  const Probe broken[] = {
      {"\xc3", "\xc3\x83"},                  // a sequence cut short
      {"\xc0\xaf", "\xc3\x80\xc2\xaf"},      // an overlong form
      {"\xed\xa0\x80", "\xc3\xad\xc2\xa0"},  // a surrogate
      {"\xe2\x82", "\xc3\xa2"},              // three bytes cut to two
      {"\xf4\x90\x80\x80", "\xc3\xb4"},      // above U+10FFFF
      {"\xef\xbf\xbf", ""},                  // U+FFFF
      {"P\xe3o \xe0 vista", "P\xc3\xa3o \xc3\xa0 vista"},
      {"\xe2\x82\xac\xf0\x9f\x98\x80", "\xe2\x82\xac\xf0\x9f\x98\x80"},  // valid: the euro sign, an emoji
  };
  all.insert(all.end(), std::begin(broken), std::end(broken));
  return all;
}

std::string printable(std::string_view s) {
  std::string out;
  for (unsigned char c : s) {
    if (c >= 0x20 && c < 0x7F) {
      out += static_cast<char>(c);
    } else {
      static constexpr char hex[] = "0123456789ABCDEF";
      out += "\\x";
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

TEST(DocumentText, EveryByteInEveryTextColumnReadsBackFromAWellFormedDocument) {
  const std::vector<Probe> all = probes();
  for (const TextColumn& col : kColumns) {
    for (const Probe& probe : all) {
      SaleRows s = test::base_sale();
      if (col.setup) col.setup(s);
      set(s, col.source, col.column, col.lead + ("A" + probe.in + "Z"));
      const bool removed = probe.in.size() == 1 && std::string_view(col.removed).find(probe.in[0]) != std::string_view::npos;
      const std::string expected =
          std::string(col.prefix) + col.lead + "A" + (removed ? "" : probe.read_back) + "Z" + col.suffix;

      Rowset venda = s.venda(), consumidor = s.consumidor_rows(), fili = s.integracao_fili_rows(),
             comanda = s.comanda_rows(), integracao = s.integracao_rows(), pagamentos = s.pagamento_rows();
      const NFCeDocument doc =
          build_nfce_document({venda, consumidor, fili, comanda, integracao, pagamentos}, {"1", "-03:00", "1.0.0"});
      std::vector<std::string> values;
      try {
        values = test::xml_values(doc.xml, col.path);
      } catch (const std::exception& e) {
        ADD_FAILURE() << col.column << " holding " << printable(probe.in) << ": " << e.what();
        continue;
      }
      ASSERT_FALSE(values.empty()) << col.column << ": no " << col.path << " in the document";
      EXPECT_EQ(printable(values[0]), printable(expected)) << col.column << " holding " << printable(probe.in);
    }
  }
}

}  // namespace
}  // namespace kor
