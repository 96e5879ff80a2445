// geraXmlDTE from rowset literals: one table of what each kind of sale must and must not
// write, the bytes of the text (one line, ASCII under its ISO-8859-1 declaration, well-formed
// whatever the names hold), and a reviewed golden per kind of document.
#include <gtest/gtest.h>
#include <pugixml.hpp>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <sstream>

#include "chile/chile_part.h"
#include "hostlib/text.h"
#include "support/xml_read.h"

namespace kor {
namespace {

namespace fs = std::filesystem;
// Drives geraXmlDTE with in-memory rowsets built from Item literals and checks its text three
// ways. A table of Case rows names the substrings each kind of document must and must not contain.
// Byte checks require one line of printable ASCII that parses. A parameterised test compares the
// text with golden files on disk. venda builds the item rowset the function reads, totais builds
// the single totals row, and every call passes kHoje so the emission date is fixed. Goldens are
// stored indented in Latin-1 and normalised back to one ASCII line before the comparison; setting
// KOR94000_UPDATE_GOLDEN=1 rewrites them from the current output first.
const fs::path kGoldenDir = fs::path(KOR_SOURCE_DIR) / "tests" / "chile" / "golden";
// Every document's FchEmis is taken from this value, which the fixed substring check in the test
// loop relies on.
const DateTime kHoje{2026, 12, 11, 10, 0, 0};

// One sale line as text, in the order venda places it among the item columns; every field but
// codigo becomes a non-null cell.
struct Item {
  const char* seq;
  const char* codigo;  // nullptr: a null code
  const char* nome;
  const char* quantidade;
  const char* unitario;
  const char* desconto;
  const char* acrescimo;
  const char* tipo;  // IDTPIMPOSFIS
  const char* total;  // VRTOTITEM
  const char* imposto;  // VRIMPOPRODIT per unit
};

// The demo outlet's sale: 2 x empanada 2490 and 1 x bebida 1190 taxed, 1 x libro exempt.
const Item kEmpanada{"001", "CL101", "Empanada de pino", "2", "2490", "0", "0", "T", "4186", "397"};
const Item kBebida{"002", "CL102", "Bebida 500 ml", "1", "1190", "0", "0", "T", "1000", "190"};
const Item kLibro{"003", "CL201", "Libro de cuentos", "1", "8000", "0", "0", "I", "8000", "0"};

// Builds the item rowset, one row per Item. The issuer, branch, address, series, folio and
// emission columns are repeated identically in every row. The last two columns, the credit-note
// receiver name and address, start null, and the receiver test overwrites them.
Rowset venda(const std::vector<Item>& itens) {
  std::vector<std::string> cols = {"CDINSCMUNI", "NMRAZSOCEMPR", "NMRAZSOCFILI", "CDCODSCONSPROD", "DSENDEIEST",
                                   "NMMUNICIPIO", "NMESTADO", "NRSEQUITVEND", "CDARVPROD", "NMPRODUTO",
                                   "QTPRODVEND", "VRUNITVEND", "VRDESITVEND", "VRACRITVEND", "IDTPIMPOSFIS",
                                   "VRTOTITEM", "VRIMPOPRODIT", "CDSERIENFCE", "NRNOTAFISCALCE", "DTEMISSAONFCE",
                                   "NMRECEPDTECRED", "DSENDRECEPDTECRED"};
  std::vector<std::vector<Cell>> rows;
  for (const Item& i : itens) {
    // A null codigo becomes an empty Cell, which the awkward-names case expects to be written as
    // an empty VlrCodigo.
    auto cell = [](const char* v) { return v ? Cell(v) : Cell(); };
    // Positions must match cols one for one. Series 039 and folio 000000042, dated before kHoje,
    // are what a credit note cites in its Referencia.
    rows.push_back({"76123456-0", "EMPANADAS DEMOSTRACION SPA", "VENTA DE EMPANADAS Y BEBIDAS", "81234567",
                    "Av. Libertador Bernardo O'Higgins 1234", "Santiago", "Santiago", i.seq, cell(i.codigo),
                    i.nome, i.quantidade, i.unitario, i.desconto, i.acrescimo, i.tipo, i.total, i.imposto, "039",
                    "000000042", "2026-12-10 12:00:00", Cell(), Cell()});
  }
  return Rowset(cols, rows);
}

// Builds the one-row totals rowset: taxed base, exempt base and tax as decimal text, with
// IDINTBOLETCHILE fixed at 1. The tax is passed unrounded so that the IVA rounding can be tested
// through it.
Rowset totais(const char* tributado, const char* isento, const char* imposto) {
  return Rowset::table({"VRTOTTRIBUT", "VRTOTISENTO", "VRIMPOPRODIT", "IDINTBOLETCHILE"},
                       {{tributado, isento, imposto, "1"}});
}

// One row of the table: what to pass to geraXmlDTE, and what its text must and must not contain.
struct Case {
  const char* name;
  // Document type as these cases use it: 39 for a boleta, 41 for an exempt-only sale, 61 for a
  // credit note that cites the sale.
  const char* tipo;
  // The provider codes write different item layouts. With 1, PrcItem is VRTOTITEM over the
  // quantity (4186 / 2 = 2093) and MontoItem is VRTOTITEM. With 2, PrcItem is the unit price,
  // MontoItem is quantity times it (2 x 2490 = 4980), and the discount is rounded to whole units
  // (12.5 gives 13).
  const char* provedor;
  // A factory rather than a Rowset, so each loop iteration gets a fresh rowset whose final cursor
  // position the loop can check.
  std::function<Rowset()> itens;
  Rowset impostos;
  std::vector<std::string> has;      // substrings, each in the text
  std::vector<std::string> has_not;  // substrings none of which is in the text
};

std::vector<Case> cases() {
  return {
      {"exempt only", "41", "1", [] { return venda({kLibro}); }, totais("0", "8000", "0"),
       {"<TipoDTE>41</TipoDTE>", "<IndMntNeto>2</IndMntNeto>", "<MntExe>8000</MntExe><MntTotal>8000</MntTotal>",
        "<IndExe>1</IndExe><NmbItem>Libro de cuentos</NmbItem>"},
       {"<MntNeto>", "<IVA>", "<Febos>"}},
      {"taxed only", "39", "1", [] { return venda({kEmpanada, kBebida}); }, totais("5186", "0", "985.12605"),
       {"<Totales><MntNeto>5186</MntNeto><IVA>985</IVA><MntTotal>6171</MntTotal></Totales>",
        "<PrcItem>2093.000000</PrcItem><MontoItem>4186</MontoItem>", "<QtyItem>2.000000</QtyItem>",
        "<RznSocEmisor>EMPANADAS DEMOSTRACION SPA</RznSocEmisor>"},
       {"<MntExe>", "<IndExe>", "<RznSocRecep>", "<TasaIVA>", "<Referencia>"}},
      // MntTotal adds the unrounded tax: 5186 + 8000 + 985.6 = 14171.6.
      {"mixed", "39", "1", [] { return venda({kEmpanada, kBebida, kLibro}); }, totais("5186", "8000", "985.6"),
       {"<MntNeto>5186</MntNeto><MntExe>8000</MntExe><IVA>986</IVA><MntTotal>14172</MntTotal>",
        "<NroLinDet>003</NroLinDet>"},
       {}},
      {"discount and surcharge, Facele", "39", "1",
       [] { return venda({{"001", "CL101", "Empanada", "1", "2490", "12.5", "3.25", "T", "2093", "397"}}); },
       totais("2093", "0", "397.56"),
       {"<DescuentoPct>0.00</DescuentoPct><DescuentoMonto>12.50</DescuentoMonto>"
        "<RecargoPct>0.00</RecargoPct><RecargoMonto>3.25</RecargoMonto><MontoItem>2093</MontoItem>"},
       {}},
      {"discount, Febos", "39", "2",
       [] { return venda({{"001", "CL101", "Empanada", "1", "2490", "12.5", "0", "T", "2093", "397"}}); },
       totais("2092", "0", "398"),
       {"<PrcItem>2490.000000</PrcItem><DescuentoMonto>13</DescuentoMonto><MontoItem>2490</MontoItem>"},
       {"<DescuentoPct>", "<RecargoPct>"}},
      {"Febos boleta", "39", "2", [] { return venda({kEmpanada, kBebida}); }, totais("5184", "0", "986"),
       {"<IndServicio>3</IndServicio></IdDoc>", "<RUTRecep>66666666-6</RUTRecep><RznSocRecep>No Registra</RznSocRecep></Receptor>",
        "<PrcItem>2490.000000</PrcItem><MontoItem>4980</MontoItem>",
        "</Documento><Febos><customField name=\"ImpresoraRemota\">BoletaElectronica</customField></Febos></DTE>"},
       {"<IndMntNeto>"}},
      {"credit note, Facele", "61", "1", [] { return venda({kEmpanada, kBebida}); }, totais("5186", "0", "985.12605"),
       {"<RznSoc>EMPANADAS DEMOSTRACION SPA</RznSoc><GiroEmis>VENTA DE EMPANADAS Y BEBIDAS</GiroEmis>"
        "<Acteco>107100</Acteco><Acteco>561000</Acteco><Acteco>562900</Acteco><Acteco>960100</Acteco><CdgSIISucur>",
        "<Receptor><RUTRecep>66666666-6</RUTRecep><RznSocRecep>Consumidor Final</RznSocRecep><GiroRecep>Comercial"
        "</GiroRecep><DirRecep>Sin Direccion</DirRecep><CmnaRecep>COLINA</CmnaRecep><CiudadRecep>SANTIAGO</CiudadRecep>",
        "<MntNeto>5186</MntNeto><TasaIVA>19</TasaIVA><IVA>985</IVA><CredEC>0</CredEC><MntTotal>6171</MntTotal>",
        "</Detalle><Referencia><NroLinRef>1</NroLinRef><TpoDocRef>039</TpoDocRef><FolioRef>000000042</FolioRef>"
        "<FchRef>2026-12-10</FchRef><CodRef>1</CodRef></Referencia></Documento></DTE>"},
       {"<IndMntNeto>", "<RznSocEmisor>", "<Febos>"}},
      {"credit note, Febos", "61", "2", [] { return venda({kEmpanada}); }, totais("4184", "0", "796"),
       {"<RznSocRecep>No Registra</RznSocRecep><RznSocRecep>Consumidor Final</RznSocRecep>",
        "</Referencia></Documento><Febos>"},
       {"<IndMntNeto>"}},
      {"tax of 1000 exactly: units", "39", "1", [] { return venda({kBebida}); }, totais("1000", "0", "1000"),
       {"<IVA>1000</IVA><MntTotal>2000</MntTotal>"}, {}},
      {"tax of 1000.01: tens", "39", "1", [] { return venda({kBebida}); }, totais("1000", "0", "1000.01"),
       {"<IVA>1000</IVA><MntTotal>2000</MntTotal>"}, {}},
      {"tax above 1000 rounds to tens", "39", "1", [] { return venda({kBebida}); }, totais("1000", "0", "1005.01"),
       {"<IVA>1010</IVA><MntTotal>2005</MntTotal>"}, {}},
      // An exact half of ten goes to the even ten (1020), not up (1030).
      {"tax above 1000, an exact half", "39", "1", [] { return venda({kBebida}); }, totais("1000", "0", "1025"),
       {"<IVA>1020</IVA><MntTotal>2025</MntTotal>"}, {}},
      {"tax of 999.5 rounds to units", "39", "1", [] { return venda({kBebida}); }, totais("1000", "0", "999.5"),
       {"<IVA>1000</IVA>"}, {}},
      {"awkward names, a null code and a huge amount", "39", "1",
       [] {
         // The name holds every XML special character, a CDATA terminator, non-ASCII letters and
         // CR LF. The case expects them as entities and numeric character references, and expects
         // the raw terminator nowhere in the text. The amounts exceed 32-bit range, to check that
         // they are written whole.
         return venda({{"001", nullptr, "Pan & Queso <grande> ]]> Ñandú\r\nlínea", "1", "1190000000000", "0", "0",
                        "T", "1000000000000", "190000000000"}});
       },
       totais("1000000000000", "0", "190000000000"),
       {"<VlrCodigo></VlrCodigo>", "<NmbItem>Pan &amp; Queso &lt;grande&gt; ]]&gt; &#209;and&#250;&#13;&#10;l&#237;nea</NmbItem>",
        "<MontoItem>1000000000000</MontoItem>", "<MntTotal>1190000000000</MntTotal>"},
       {"]]>"}},
  };
}

// Runs every table row through geraXmlDTE and checks the common prefix, the folio and date, the
// listed substrings, then each byte and the parse.
TEST(DteDocument, EachKindWritesItsElements) {
  for (const Case& c : cases()) {
    SCOPED_TRACE(c.name);
    Rowset itens = c.itens();
    const std::string xml = geraXmlDTE(itens, c.impostos, c.tipo, c.provedor, kHoje);
    // rfind at position 0 is a starts-with test: the declaration, the root and the first elements
    // must open the text with nothing between them.
    EXPECT_EQ(xml.rfind("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><DTE><Documento><Encabezado><IdDoc><TipoDTE>", 0), 0u);
    // In every case Folio is written as 0 and FchEmis comes from kHoje, not from the sale's
    // DTEMISSAONFCE.
    EXPECT_NE(xml.find("<Folio>0</Folio><FchEmis>2026-12-11</FchEmis>"), std::string::npos);
    // The whole text goes into the failure message so that a mismatch can be read in place.
    for (const auto& s : c.has) EXPECT_NE(xml.find(s), std::string::npos) << s << "\n" << xml;
    for (const auto& s : c.has_not) EXPECT_EQ(xml.find(s), std::string::npos) << s << "\n" << xml;
    // One line of ASCII, well-formed: the declaration is true of the bytes.
    for (const char ch : xml) {
      // Stops at the first bad byte of a case. Any CR, LF, tab or byte above 0x7E fails, which is
      // why non-ASCII letters and line breaks must come out as character references.
      ASSERT_TRUE(ch >= 0x20 && ch < 0x7F) << "byte " << int(static_cast<unsigned char>(ch));
    }
    // xml_values throws on text that does not parse, so this checks that the whole document is
    // well-formed.
    EXPECT_NO_THROW(test::xml_values(xml, "DTE/Documento"));
    // The cursor ends past the items, or on the first for a credit note.
    EXPECT_EQ(itens.position(), std::string(c.tipo) == "61" ? 0u : itens.size());
  }
}

// Writes a name containing special characters and non-ASCII letters and reads it back through the
// parser, so the escapes must decode to exactly the original text.
TEST(DteDocument, NamesReadBackAsWritten) {
  Rowset itens = venda({{"001", "X", "Pan & Queso <grande> ]]> Ñandú", "1", "1190", "0", "0", "T", "1000", "190"}});
  const std::string xml = geraXmlDTE(itens, totais("1000", "0", "190"), "39", "1", kHoje);
  EXPECT_EQ(test::xml_values(xml, "Detalle/NmbItem"), std::vector<std::string>{"Pan & Queso <grande> ]]> Ñandú"});
}

TEST(DteDocument, CreditNoteReceiverComesFromTheBranchWhenSet) {
  Rowset itens = venda({kBebida});
  // Filling the two receiver cells that venda leaves null makes geraXmlDTE use them in place of
  // the default receiver that the table expects.
  itens.row(0)[itens.require("NMRECEPDTECRED")] = "Cliente Boletas Ltda";
  itens.row(0)[itens.require("DSENDRECEPDTECRED")] = "Calle Uno 1";
  const std::string xml = geraXmlDTE(itens, totais("1000", "0", "190"), "61", "1", kHoje);
  // Exactly one RznSocRecep is expected, so the branch's receiver replaces the default rather than
  // being added beside it.
  EXPECT_EQ(test::xml_values(xml, "Receptor/RznSocRecep"), std::vector<std::string>{"Cliente Boletas Ltda"});
  EXPECT_EQ(test::xml_values(xml, "Receptor/DirRecep"), std::vector<std::string>{"Calle Uno 1"});
}

TEST(DteDocument, ABadValueRaisesWithItsMessage) {
  // A quantity that is not a number; the error text must name the column it came from.
  Rowset itens = venda({{"001", "X", "Pan", "dos", "1190", "0", "0", "T", "1000", "190"}});
  try {
    geraXmlDTE(itens, totais("1000", "0", "190"), "39", "1", kHoje);
    // Reached only when geraXmlDTE returns normally.
    FAIL() << "no error";
  } catch (const std::runtime_error& e) {
    EXPECT_NE(std::string(e.what()).find("QTPRODVEND"), std::string::npos) << e.what();
  }
}

// ---- goldens ------------------------------------------------------------------------

std::string load_and_save(const std::string& xml, const char* indent, unsigned flags, pugi::xml_encoding enc) {
  // Parses the text and writes it again with the given indent, flags and encoding;
  // parse_declaration keeps the XML declaration as a node so that it is written back. A parse
  // failure returns a description in place of a document, and that description never equals an
  // expected text.
  pugi::xml_document doc;
  auto r = doc.load_buffer(xml.data(), xml.size(), pugi::parse_default | pugi::parse_declaration);
  if (!r) return "not well-formed: " + std::string(r.description());
  std::ostringstream out;
  doc.save(out, indent, flags, enc);
  return out.str();
}

// One golden document: name is both the file stem and the test name suffix, and the three amounts
// are passed to totais.
struct GoldenCase {
  const char* name;
  const char* tipo;
  const char* provedor;
  std::vector<Item> itens;
  const char* tributado;
  const char* isento;
  const char* imposto;
};

// gtest uses PrintTo to show the parameter in failure output, so only the case name appears
// instead of the struct's bytes.
void PrintTo(const GoldenCase& c, std::ostream* os) { *os << c.name; }

class DteGolden : public ::testing::TestWithParam<GoldenCase> {};

// The goldens are written indented, in Latin-1 as they declare; the build's text is the
// golden without indentation, every character outside ASCII as a reference.
TEST_P(DteGolden, MatchesTheReviewedDocument) {
  const GoldenCase& c = GetParam();
  Rowset itens = venda(c.itens);
  const std::string xml = geraXmlDTE(itens, totais(c.tributado, c.isento, c.imposto), c.tipo, c.provedor, kHoje);
  const fs::path file = kGoldenDir / (std::string(c.name) + ".xml");
  // Only the exact value 1 rewrites the golden, indented and in Latin-1, before the comparison
  // below. The comparison then passes by construction, and the new file is the thing that must be
  // checked.
  if (const char* update = std::getenv("KOR94000_UPDATE_GOLDEN"); update && std::string(update) == "1") {
    // Binary mode writes the Latin-1 bytes with no newline translation.
    std::ofstream(file, std::ios::binary) << load_and_save(xml, "  ", pugi::format_indent, pugi::encoding_latin1);
    std::cout << "golden written: " << file << "\n";
  }
  std::ifstream in(file, std::ios::binary);
  ASSERT_TRUE(in) << "no golden " << file << " (KOR94000_UPDATE_GOLDEN=1 writes it; review the result)";
  std::stringstream golden;
  golden << in.rdbuf();
  // The golden is reparsed, written raw in UTF-8 and passed through XmlAsciiLine. The result must
  // equal the build's text byte for byte, so any difference in escape form or attribute quoting
  // shows up here.
  EXPECT_EQ(XmlAsciiLine(load_and_save(golden.str(), "", pugi::format_raw, pugi::encoding_utf8)), xml);
}

// Each instance reads its file from the golden directory, and the name lambda makes the gtest
// names the file stems. Both credit notes use all three items, and the provider 2 totals (5184,
// 986) differ from those of provider 1.
INSTANTIATE_TEST_SUITE_P(
    Kinds, DteGolden,
    ::testing::Values(GoldenCase{"facele_39", "39", "1", {kEmpanada, kBebida, kLibro}, "5186", "8000", "985.12605"},
                      GoldenCase{"facele_41", "41", "1", {kLibro}, "0", "8000", "0"},
                      GoldenCase{"febos_39", "39", "2", {kEmpanada, kBebida, kLibro}, "5184", "8000", "986"},
                      GoldenCase{"facele_61", "61", "1", {kEmpanada, kBebida, kLibro}, "5186", "8000", "985.12605"},
                      GoldenCase{"febos_61", "61", "2", {kEmpanada, kBebida, kLibro}, "5184", "8000", "986"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace kor
