// The Facele provider behind the gateway: generaDTE and obtieneDTE as the package sends
// them, read back as the package reads the answers.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "dte_helpers.h"

namespace kor::test::sandbox {
namespace {

// Reads the whole file as bytes; a file that cannot be opened gives an empty string, so a later
// find on it fails instead of throwing.
std::string read_file(const std::filesystem::path &path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Builds the path the sandbox stores an issued document under, e.g. kRut, "39", "2" gives
// state_dir/dte/76123456-0_39_2.xml.
std::string kept(const SandboxProcess &sandbox, const std::string &rut, const std::string &tipo,
                 const std::string &folio) {
  return read_file(sandbox.state_dir() / "dte" / (rut + "_" + tipo + "_" + folio + ".xml"));
}

// The six cases run in order, and each expected folio depends on the rows before it: the boleta
// takes 1 and 2, type 41, type 61 and the other issuer each start their own series at 1, and the
// boleta then continues at 3.
TEST(FaceleProvider, GeneraDTEGivesTheNextFolioPerIssuerAndTypeAndRemembersItOverARestart) {
  SandboxProcess sandbox;
  const std::string boleta = read_fixture("dte_39_facele.xml");
  // The type is changed inside the DTE as well, because a request whose tipo differs from the
  // DTE's own TipoDTE is rejected rather than numbered.
  const std::string exenta = fixture_with("dte_39_facele.xml", {{"<TipoDTE>39", "<TipoDTE>41"}});
  const std::string other = fixture_with("dte_39_facele.xml", {{kRut, kOtherRut}});
  const std::string nota = read_fixture("dte_61_facele.xml");
  // The fields are references to the strings above, which outlive the loop that reads them.
  struct Case {
    const std::string &dte;
    const char *tipo;
    const std::string &rut;
    const char *folio;
  } cases[] = {
      {boleta, "39", kRut, "1"}, {boleta, "39", kRut, "2"},      {exenta, "41", kRut, "1"},
      {nota, "61", kRut, "1"},   {other, "39", kOtherRut, "1"}, {boleta, "39", kRut, "3"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.tipo) + " " + c.rut + " folio " + c.folio);
    // The issuer and type go both into the request and inside the DTE, and the folio series is
    // chosen by that pair.
    const FaceleAnswer a = facele_post(sandbox, genera_body(c.dte, c.tipo, c.rut), "generaDTE");
    EXPECT_EQ(a.estado, "1") << a.raw;
    EXPECT_EQ(a.folio, c.folio);
    EXPECT_EQ(a.rut, c.rut);
    EXPECT_EQ(a.tipo, c.tipo);
    // A success still carries a description, so only estado tells success from rejection.
    EXPECT_FALSE(a.descripcion.empty());
    // The kept document carries the assigned folio instead of the shop's 0.
    EXPECT_NE(kept(sandbox, c.rut, c.tipo, c.folio).find(std::string("<Folio>") + c.folio + "</Folio>"),
              std::string::npos);
  }
  // A line cut by a crash mid-write is dropped, and the next one starts clean.
  sandbox.stop();
  // The line is appended while the sandbox is stopped and has no trailing newline, which is how a
  // cut write looks; if its folio 9 were taken, the next boleta would not get 4.
  std::ofstream(sandbox.state_dir() / "dte-ledger.tsv", std::ios::app) << "FOLIO\t" << kRut << "\t39\t9";
  // The ledger is read again on start, so the folios below come from disk, not from memory.
  sandbox.restart();
  EXPECT_EQ(facele_post(sandbox, genera_body(boleta), "generaDTE").folio, "4");
  // Type 41 continues its own series from before the restart (1, so now 2), undisturbed by the cut
  // line of type 39.
  EXPECT_EQ(facele_post(sandbox, genera_body(exenta, "41"), "generaDTE").folio, "2");
  // A second restart re-reads the records written after the cut line; the boleta's 4 survived, so
  // it gets 5.
  sandbox.restart();
  EXPECT_EQ(facele_post(sandbox, genera_body(boleta), "generaDTE").folio, "5");
}

// Requests that cannot be read as the expected SOAP get a fault and no estado; readable requests
// with wrong content get estado 0, folio 0 and a reason.
TEST(FaceleProvider, RequestsItCannotReadGetAFaultAndWrongContentARejection) {
  SandboxProcess sandbox;
  const std::string dte = read_fixture("dte_39_facele.xml");
  const std::string good_soap = facele_soap(
      "generaDTE", {{"rutEmisor", kRut}, {"tipoDTE", "39"}, {"formato", "XML"}, {"xml", dte}});
  // Replaces every occurrence of from, stepping past each inserted text so a replacement that
  // contains from is not rewritten again. For example, "rutEmisor>" becomes "doc:rutEmisor>" in
  // both the opening and the closing tag, and the loop still ends. The result is wrapped as a
  // generaDTE form.
  const auto with = [&](std::string soap, const std::string &from, const std::string &to) {
    for (size_t at = 0; (at = soap.find(from, at)) != std::string::npos; at += to.size())
      soap.replace(at, from.size(), to);
    return form_body({{"P_FUNCAO", "generaDTE"}, {"P_XML", soap}});
  };
  // Each case sets exactly one of fault and rejection, and the loop branches on fault alone.
  struct Case {
    const char *what;
    std::string body;
    const char *fault;      // expected in the faultstring, or
    const char *rejection;  // expected in descripcionOperacion with estadoOperacion 0
  } cases[] = {
      {"not XML", form_body({{"P_FUNCAO", "generaDTE"}, {"P_XML", "<soapenv:Envelope"}}), "bien formado", nullptr},
      {"prefixed child", with(good_soap, "rutEmisor>", "doc:rutEmisor>"), "namespace", nullptr},
      {"children out of order",
       form_body({{"P_FUNCAO", "generaDTE"},
                  {"P_XML", facele_soap("generaDTE", {{"tipoDTE", "39"}, {"rutEmisor", kRut},
                                                      {"formato", "XML"}, {"xml", dte}})}}),
       "inesperado", nullptr},
      {"no xml child",
       form_body({{"P_FUNCAO", "generaDTE"},
                  {"P_XML", facele_soap("generaDTE", {{"rutEmisor", kRut}, {"tipoDTE", "39"}, {"formato", "XML"}})}}),
       "falta el elemento xml", nullptr},
      {"SOAP 1.2 envelope",
       with(good_soap, "http://schemas.xmlsoap.org/soap/envelope/", "http://www.w3.org/2003/05/soap-envelope"),
       "SOAP 1.1", nullptr},
      {"operation in the envelope's namespace", with(good_soap, kServiceNs, "http://schemas.xmlsoap.org/soap/envelope/"),
       "namespace del servicio", nullptr},
      {"P_FUNCAO names another operation", form_body({{"P_FUNCAO", "obtieneDTE"}, {"P_XML", good_soap}}),
       "sin la operacion obtieneDTE", nullptr},
      {"two functions in one body", genera_body(dte) + "P_FUNCAO=obtieneDTE&", "repetida", nullptr},
      {"DTE of another issuer", genera_body(fixture_with("dte_39_facele.xml", {{kRut, kOtherRut}})), nullptr,
       "RUTEmisor 11111111-1"},
      {"wrong check digit", genera_body(fixture_with("dte_39_facele.xml", {{kRut, "76123456-1"}}), "39", "76123456-1"),
       nullptr, "invalido"},
      {"type the DTE does not have", genera_body(dte, "41"), nullptr, "TipoDTE 39"},
      {"factura", genera_body(fixture_with("dte_39_facele.xml", {{"<TipoDTE>39", "<TipoDTE>33"}}), "33"), nullptr,
       "no soportado"},
      {"formato PDF", with(good_soap, "<formato>XML", "<formato>PDF"), nullptr, "formato 'PDF'"},
      {"DTE not well-formed", genera_body(dte.substr(0, dte.size() - 6)), nullptr, "mal formado"},
  };
  // All cases share one sandbox, so the final generaDTE can check that none of them spent a folio.
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    const FaceleAnswer a = facele_post(sandbox, c.body, "generaDTE");
    // ASSERT ends the test on the first unparsed answer, since the checks below would only report
    // empty fields.
    ASSERT_TRUE(a.parsed) << a.raw;
    if (c.fault) {
      EXPECT_NE(a.fault.find(c.fault), std::string::npos) << a.raw;
      // A fault is not an operation answer, so it has no estadoOperacion.
      EXPECT_TRUE(a.estado.empty());
    } else {
      EXPECT_EQ(a.estado, "0") << a.raw;
      // A rejection reports folio 0 rather than leaving it out.
      EXPECT_EQ(a.folio, "0");
      EXPECT_NE(a.descripcion.find(c.rejection), std::string::npos) << a.descripcion;
    }
  }
  // None of them took a folio.
  EXPECT_EQ(facele_post(sandbox, genera_body(dte), "generaDTE").folio, "1");
}

// The DTE's text is split between two CDATA sections, and the stored document must hold it
// rejoined.
TEST(FaceleProvider, ADteSplitAcrossCdataSectionsIsReadWhole) {
  SandboxProcess sandbox;
  const std::string dte = read_fixture("dte_39_facele.xml");
  // How a writer keeps "]]>" out of one section: end it inside the text and open another.
  const size_t cut = dte.find("Empanada") + 3;
  std::string soap = facele_soap("generaDTE", {{"rutEmisor", kRut}, {"tipoDTE", "39"}, {"formato", "XML"}, {"xml", dte}});
  // facele_soap places the DTE verbatim inside CDATA, so its position in the envelope plus cut
  // marks the same point in the text.
  soap.insert(soap.find(dte) + cut, "]]><![CDATA[");
  const FaceleAnswer a = facele_post(sandbox, form_body({{"P_FUNCAO", "generaDTE"}, {"P_XML", soap}}), "generaDTE");
  EXPECT_EQ(a.estado, "1") << a.raw;
  // This sandbox is new, so the only document issued is folio 1 of type 39.
  std::ifstream in(sandbox.state_dir() / "dte" / (kRut + "_39_1.xml"), std::ios::binary);
  std::ostringstream kept;
  kept << in.rdbuf();
  EXPECT_NE(kept.str().find("<NmbItem>Empanada de pino</NmbItem>"), std::string::npos);
}

// Without a configured qpdf it returns true and leaves *uncompressed untouched. Otherwise it
// rewrites the PDF with qpdf's --qdf and object streams disabled, so the page text can be
// searched, and returns whether qpdf exited with status 0.
bool qpdf_checks(const std::string &pdf, std::string *uncompressed) {
  if (std::string(KOR_QPDF).empty()) return true;
  const auto dir = std::filesystem::temp_directory_path();
  const auto in = dir / ("kor-receipt-" + std::to_string(::getpid()) + ".pdf"), out = dir / "kor-receipt-qdf.pdf";
  std::ofstream(in, std::ios::binary) << pdf;
  const std::string cmd = std::string(KOR_QPDF) + " --qdf --object-streams=disable " + in.string() + " " +
                          out.string() + " >/dev/null 2>&1";
  const int status = std::system(cmd.c_str());
  *uncompressed = read_file(out);
  std::filesystem::remove(in);
  std::filesystem::remove(out);
  return status == 0;
}

TEST(FaceleProvider, ObtieneDTEAnswersTheReceiptOfAKeptDocumentAsAPdf) {
  SandboxProcess sandbox;
  const FaceleAnswer issued = facele_post(sandbox, genera_body(read_fixture("dte_39_facele.xml")), "generaDTE");
  // ASSERT, because every check below needs a stored document to fetch.
  ASSERT_EQ(issued.estado, "1") << issued.raw;

  const FaceleAnswer a = facele_post(sandbox, obtiene_body(issued.folio), "obtieneDTE");
  // The answer carries a Base64 PDF, so only its first 400 characters are printed.
  EXPECT_EQ(a.estado, "1") << a.raw.substr(0, 400);
  const std::string pdf = base64_decode(a.pdf);
  // rfind with position 0 matches only at the start, so this checks the "%PDF-" header.
  EXPECT_EQ(pdf.rfind("%PDF-", 0), 0u);
  std::string uncompressed;
  EXPECT_TRUE(qpdf_checks(pdf, &uncompressed));
  // The text checks run only when qpdf ran, since only then is uncompressed filled.
  if (!std::string(KOR_QPDF).empty()) {
    // "N. 1 " keeps its trailing space, so a receipt numbered 10 or 11 would not match.
    for (const char *line : {"BOLETA ELECTRONICA", "N. 1 ", "Empanada de pino", "MntTotal", "Timbre Electronico SII"})
      EXPECT_NE(uncompressed.find(line), std::string::npos) << line;
  }

  struct Case {
    const char *what;
    std::string body;
    const char *rejection;
  } cases[] = {
      {"folio never issued", obtiene_body("2"), "no encontrado"},
      {"type never issued", obtiene_body(issued.folio, "41"), "no encontrado"},
      {"P_FOLIO differs",
       form_body({{"P_FUNCAO", "obtieneDTE"},
                  {"P_XML", facele_soap("obtieneDTE", {{"rutEmisor", kRut}, {"tipoDTE", "39"}, {"folioDTE", "1"},
                                                       {"formato", "PDF_TERMICO"}})},
                  {"P_RUTEMISOR", kRut},
                  {"P_FOLIO", "2"}}),
       "P_FOLIO"},
      {"formato PDF",
       form_body({{"P_FUNCAO", "obtieneDTE"},
                  {"P_XML", facele_soap("obtieneDTE", {{"rutEmisor", kRut}, {"tipoDTE", "39"}, {"folioDTE", "1"},
                                                       {"formato", "PDF"}})},
                  {"P_RUTEMISOR", kRut},
                  {"P_FOLIO", "1"}}),
       "PDF_TERMICO"},
      {"folio not a number", obtiene_body("1a"), "invalido"},
  };
  // Every failure case must give estado 0, no PDF, and a description naming the reason.
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    const FaceleAnswer r = facele_post(sandbox, c.body, "obtieneDTE");
    EXPECT_EQ(r.estado, "0") << r.raw;
    EXPECT_TRUE(r.pdf.empty());
    EXPECT_NE(r.descripcion.find(c.rejection), std::string::npos) << r.descripcion;
  }
}

TEST(FaceleProvider, DecisionsHoldForTheirCountAndOnlyForTheirFunction) {
  SandboxProcess sandbox;
  const std::string dte = read_fixture("dte_39_facele.xml");
  // Each decision with count=1 is spent by one request. The first names no funcao and is taken by
  // the first generaDTE, while the two obtieneDTE decisions wait for obtieneDTE calls and are
  // taken in the order they were set.
  sandbox.set_dte_decision("provider=facele&codigo=3&mensagem=Sin+folios+disponibles&count=1");
  sandbox.set_dte_decision("provider=facele&funcao=obtieneDTE&prefixo=Procesando&count=1");
  sandbox.set_dte_decision("provider=facele&funcao=obtieneDTE&codigo=2&count=1");

  const FaceleAnswer refused = facele_post(sandbox, genera_body(dte), "generaDTE");
  EXPECT_EQ(refused.estado, "3");
  EXPECT_EQ(refused.descripcion, "Sin folios disponibles");
  // The refusal reports folio 0, and the next issue still gets 1.
  EXPECT_EQ(refused.folio, "0");
  const FaceleAnswer issued = facele_post(sandbox, genera_body(dte), "generaDTE");
  EXPECT_EQ(issued.estado, "1");
  EXPECT_EQ(issued.folio, "1");  // the refusal took no folio

  // Text ahead of a "*": only a reader that keeps what follows the first "*" parses it.
  const FaceleAnswer prefixed = facele_post(sandbox, obtiene_body("1"), "obtieneDTE");
  // rfind at 0 checks that the decided prefix and "*" come first in the raw body.
  EXPECT_EQ(prefixed.raw.rfind("Procesando*<?xml", 0), 0u) << prefixed.raw.substr(0, 60);
  // The raw body with its prefix is not XML, yet facele_answer, which cuts after the first "*",
  // still finds estado and the PDF.
  EXPECT_FALSE(parse_xml(prefixed.raw));
  EXPECT_EQ(prefixed.estado, "1");
  EXPECT_FALSE(prefixed.pdf.empty());
  const FaceleAnswer no_pdf = facele_post(sandbox, obtiene_body("1"), "obtieneDTE");
  // The second obtieneDTE decision, codigo 2, answers with no PDF.
  EXPECT_EQ(no_pdf.estado, "2");
  EXPECT_TRUE(no_pdf.pdf.empty());
  // Both obtieneDTE decisions are spent, so the third call is served normally.
  EXPECT_EQ(facele_post(sandbox, obtiene_body("1"), "obtieneDTE").estado, "1");

  // Without a count a decision holds until cleared.
  sandbox.set_dte_decision("provider=facele&codigo=4");
  EXPECT_EQ(facele_post(sandbox, genera_body(dte), "generaDTE").estado, "4");
  // A second refusal shows the decision was not spent by the first.
  EXPECT_EQ(facele_post(sandbox, genera_body(dte), "generaDTE").estado, "4");
  sandbox.set_dte_decision("provider=facele&clear=1");
  // The code-4 refusals took no folio, so after folio 1 above the next is 2.
  EXPECT_EQ(facele_post(sandbox, genera_body(dte), "generaDTE").folio, "2");
}

}  // namespace
}  // namespace kor::test::sandbox
