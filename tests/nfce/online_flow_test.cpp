// NFCeOnline end to end through the C entry point, on each database, with the sandbox as the
// authority: authorised online (nfeProc stored), denied and re-issued in contingency under
// the new key, a register that always issues offline, the print flag, and a sale that
// cannot be issued at all.
#include <pugixml.hpp>

#include "hostlib/datetime.h"
#include "nfce/issuing_fixture.h"
#include "support/xml_schema.h"

namespace kor::test {
namespace {

class OnlineFlow : public IssuingTest {};

std::string element_text(const std::string& xml, const std::string& path) {
  pugi::xml_document doc;
  doc.load_string(xml.c_str());
  return doc.select_node(path.c_str()).node().text().get();
}

TEST_P(OnlineFlow, AuthorisedOnlineStoresTheDistributionDocument) {
  const Issued r = issue();
  // The streamed text is only built when the assertion fails; it shows the last captured message,
  // or nothing when none was raised.
  ASSERT_TRUE(r.result) << (messages.empty() ? "" : messages.back().texto);
  ASSERT_TRUE(r.assigned);
  EXPECT_EQ(r.chave, kDemoKey);
  // The 15-character return value is the protocol number; the same value must be stored in
  // NRPROTOCOLONFCE below.
  EXPECT_EQ(r.retorno.size(), 15u);
  // rfind(prefix, 0) == 0 is a starts-with check, so the QR link must begin with the homologation
  // host.
  EXPECT_EQ(r.link.rfind("https://www.homologacao.nfce.fazenda.sp.gov.br/", 0), 0u) << r.link;

  // venda reads the listed columns of the sale row that issue() just processed.
  Rowset v = venda("IDSTATUSNFCE, DSOBSSTATUSNFCE, NRPROTOCOLONFCE, DTHRPROTOCONFCE, DTENVIONFCE, IDMODOPERACNFCE, "
                   "IDCONSUINDEVIDO, DSQRCODENFCE, IDXMLVALIDNFCE, DSARQXMLNFCE, CDVERSXMLNFCVND, IDIMPVENDA, "
                   "NRACESSONFCE");
  EXPECT_EQ(v.text("IDSTATUSNFCE"), "A");
  EXPECT_EQ(v.text("DSOBSSTATUSNFCE"), "100 - Autorizado o uso da NF-e");
  EXPECT_EQ(v.text("NRPROTOCOLONFCE"), r.retorno);
  EXPECT_TRUE(v.datetime("DTHRPROTOCONFCE")->valid());
  // DTENVIONFCE keeps only the date, so it is compared with today's date and not with the current
  // time.
  EXPECT_EQ(*v.datetime("DTENVIONFCE"), now().date_only());
  EXPECT_EQ(v.text("IDMODOPERACNFCE"), "1");
  EXPECT_EQ(v.text("IDCONSUINDEVIDO"), "N");
  EXPECT_EQ(v.text("DSQRCODENFCE"), r.link);
  EXPECT_EQ(v.text("IDXMLVALIDNFCE"), "S");
  EXPECT_EQ(v.text("CDVERSXMLNFCVND"), "4.00");
  // An authorised sale leaves the print flag at A, the same value
  // PrintFlagOtherThanPrintedBecomesAwaiting expects for a flag that was not I.
  EXPECT_EQ(v.text("IDIMPVENDA"), "A");
  EXPECT_EQ(v.text("NRACESSONFCE"), kDemoKey);

  const std::string proc = v.text("DSARQXMLNFCE");
  // The distribution document is stored on one line, with no newline anywhere.
  EXPECT_EQ(proc.find('\n'), std::string::npos);
  // The XML declaration, the nfeProc wrapper and the NFe element follow each other with no
  // whitespace in between.
  EXPECT_EQ(proc.rfind("<?xml version=\"1.0\" encoding=\"UTF-8\"?><nfeProc versao=\"4.00\" "
                       "xmlns=\"http://www.portalfiscal.inf.br/nfe\"><NFe",
                       0),
            0u)
      << proc.substr(0, 200);
  EXPECT_EQ(element_text(proc, "//*[local-name()='protNFe']/*/*[local-name()='nProt']"), r.retorno);
  EXPECT_EQ(element_text(proc, "//*[local-name()='protNFe']/*/*[local-name()='chNFe']"), kDemoKey);
  // The batch that went is the file of the key.
  const std::string lote = read_text(folder() / (std::string("NFCe") + kDemoKey + ".xml"));
  // The batch file on disk starts with enviNFe, then idLote and indSinc, and then the NFe itself.
  EXPECT_EQ(lote.rfind("<enviNFe xmlns=\"http://www.portalfiscal.inf.br/nfe\" versao=\"4.00\"><idLote>"
                       "00011047281935</idLote><indSinc>1</indSinc><NFe",
                       0),
            0u)
      << lote.substr(0, 200);
  // Exactly one signing call and one transmission, in that order, and no other gateway function.
  EXPECT_EQ(gateway_functions(), (std::vector<std::string>{"assinaStrCert", "transmiteNFCe"}));
  // front() is only evaluated when this expectation fails, and at that point messages has at least
  // one entry.
  EXPECT_TRUE(messages.empty()) << messages.front().texto;

  KOR_REQUIRE_SCHEMA("nfe/procNFe_v4.00.xsd");
  // schema_errors returns an empty string when the document is valid against the named schema.
  EXPECT_EQ(schema_errors(proc, "nfe/procNFe_v4.00.xsd"), "");
  EXPECT_EQ(schema_errors(lote, "nfe/enviNFe_v4.00.xsd"), "");
}

// The key of the contingency document: the first key with emission type 9 and its own check
// digit; everything else (number, code) the same.
void expect_contingency_key(const std::string& chave) {
  // ASSERT rather than EXPECT, so the substr calls below never run on a key that is too short.
  ASSERT_EQ(chave.size(), 44u);
  // Index 34 is the emission type, 35 to 42 the eight-character code and 43 the check digit; the
  // first 34 characters hold everything else, including the number.
  EXPECT_EQ(chave.substr(0, 34), std::string(kDemoKey).substr(0, 34));
  EXPECT_EQ(chave[34], '9');
  EXPECT_EQ(chave.substr(35, 8), std::string(kDemoKey).substr(35, 8));
  EXPECT_NE(chave[43], kDemoKey[43]);  // 35261234587219000150650010000000019472819351
}

TEST_P(OnlineFlow, DeniedGoesToContingencyUnderTheNewKey) {
  // The sandbox is told to decide cStat 110, the code expected at the start of DSOBSSTATUSNFCE
  // below.
  sandbox->set_decision("cStat=110&count=1");
  const Issued r = issue();
  // Issuing in contingency still reports failure, even though a document and key were assigned.
  EXPECT_FALSE(r.result);
  ASSERT_TRUE(r.assigned);
  // CONTIGENCIA is spelled as the code writes it, and the same word is stored as the protocol
  // number.
  EXPECT_EQ(r.retorno, "CONTIGENCIA");
  expect_contingency_key(r.chave);

  Rowset v = venda("IDSTATUSNFCE, DSOBSSTATUSNFCE, NRPROTOCOLONFCE, NRACESSONFCE, NRLANCTONFCE, DSQRCODENFCE, "
                   "IDXMLVALIDNFCE, DSARQXMLNFCE");
  // The denial was written under the first key, before the sale took the new one.
  EXPECT_EQ(v.text("IDSTATUSNFCE"), "D");
  // Only the "110 - " prefix is checked, because the reason text after it comes from the sandbox.
  EXPECT_EQ(v.text("DSOBSSTATUSNFCE").substr(0, 6), "110 - ");
  EXPECT_EQ(v.text("NRPROTOCOLONFCE"), "CONTIGENCIA");
  EXPECT_EQ(v.text("NRACESSONFCE"), r.chave);
  // The day of the month followed by the new key's eight-character code; for example, on the 13th
  // with the code 47281935 the value is "1347281935".
  EXPECT_EQ(v.text("NRLANCTONFCE"), now().format("dd") + r.chave.substr(35, 8));
  EXPECT_EQ(v.text("DSQRCODENFCE"), r.link);
  EXPECT_EQ(v.text("IDXMLVALIDNFCE"), "S");

  const std::string doc = v.text("DSARQXMLNFCE");
  // The stored document is byte for byte the file written to the folder under the new key.
  EXPECT_EQ(doc, read_text(folder() / ("NFCe" + r.chave + ".xml")));
  EXPECT_EQ(element_text(doc, "//*[local-name()='tpEmis']"), "9");
  // The contingency document keeps the same batch number that the online batch used.
  EXPECT_EQ(element_text(doc, "//*[local-name()='idLote']"), "00011047281935");
  // The QR link is embedded in a CDATA section, identical to DSQRCODENFCE.
  EXPECT_NE(doc.find("<qrCode><![CDATA[" + r.link + "]]></qrCode>"), std::string::npos);
  // The infNFe Id is rebuilt from the new key, not the first one.
  EXPECT_NE(doc.find("Id=\"NFe" + r.chave + "\""), std::string::npos);
  // Signed twice (online and contingency), sent once.
  EXPECT_EQ(gateway_functions(), (std::vector<std::string>{"assinaStrCert", "transmiteNFCe", "assinaStrCert"}));

  KOR_REQUIRE_SCHEMA("nfe/enviNFe_v4.00.xsd");
  // The stored contingency document is a complete enviNFe batch, so it is validated against the
  // batch schema.
  EXPECT_EQ(schema_errors(doc, "nfe/enviNFe_v4.00.xsd"), "");
}

TEST_P(OnlineFlow, RegisterIssuingOfflineNeverTransmits) {
  // The register is set to always issue in contingency.
  exec("UPDATE CAIXA SET IDEMITNFCECONTI = 'S'");
  exec("UPDATE VENDA SET IDIMPVENDA = 'I'");
  const Issued r = issue();
  EXPECT_FALSE(r.result);
  ASSERT_TRUE(r.assigned);
  EXPECT_EQ(r.retorno, "CONTIGENCIA");
  expect_contingency_key(r.chave);
  // Signing may still happen, but no call may transmit.
  for (const std::string& f : gateway_functions()) EXPECT_NE(f, "transmiteNFCe");
  Rowset v = venda("IDSTATUSNFCE, NRACESSONFCE, IDIMPVENDA, IDXMLVALIDNFCE");
  EXPECT_TRUE(v.is_null("IDSTATUSNFCE"));  // nothing was sent, so nothing was answered
  EXPECT_EQ(v.text("NRACESSONFCE"), r.chave);
  EXPECT_EQ(v.text("IDIMPVENDA"), "I");  // a printed receipt stays printed
  EXPECT_EQ(v.text("IDXMLVALIDNFCE"), "S");
}

TEST_P(OnlineFlow, ContingencyDocumentThatCouldNotBeSignedIsStoredBareAndInvalid) {
  // With the gateway answering HTTP 500, its calls fail, including the signing of the contingency
  // document.
  sandbox->set_fault("http500", -1);
  const Issued r = issue();
  EXPECT_FALSE(r.result);
  ASSERT_TRUE(r.assigned);
  Rowset v = venda("IDXMLVALIDNFCE, DSARQXMLNFCE, NRACESSONFCE");
  // N marks the stored document as not valid, since it has no signature.
  EXPECT_EQ(v.text("IDXMLVALIDNFCE"), "N");
  EXPECT_EQ(v.text("NRACESSONFCE"), r.chave);
  const std::string doc = v.text("DSARQXMLNFCE");
  // Stored bare, with no enviNFe wrapper and no Signature, yet tpEmis 9 shows it is the
  // contingency form.
  EXPECT_EQ(doc.find("<enviNFe"), std::string::npos);
  EXPECT_EQ(doc.find("<Signature"), std::string::npos);
  EXPECT_EQ(element_text(doc, "//*[local-name()='tpEmis']"), "9");
}

TEST_P(OnlineFlow, PrintFlagOtherThanPrintedBecomesAwaiting) {
  // Two values that are not I, an unknown letter and the empty string, must each become A.
  for (const char* before : {"X", ""}) {
    // The status is cleared in each round, so each issue starts from a sale with no status.
    exec(std::string("UPDATE VENDA SET IDIMPVENDA = '") + before + "', IDSTATUSNFCE = NULL");
    // The result is ignored; only the print flag matters in this test.
    issue();
    EXPECT_EQ(column("IDIMPVENDA"), "A") << "'" << before << "'";
  }
}

TEST_P(OnlineFlow, SaleWithoutParametersFailsWithOutStringsUntouched) {
  // With no WEBSERVICE rows the sale has no parameters, so NFCeOnline raises before anything else
  // happens.
  exec("DELETE FROM WEBSERVICE");
  const Issued r = issue();
  EXPECT_FALSE(r.result);
  // assigned false means the out strings were left as they were.
  EXPECT_FALSE(r.assigned);
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].texto.rfind("Exception NFCeOnline: ", 0), 0u) << messages[0].texto;
  // Type 3 is the type used for exception messages, the same as in the service status tests.
  EXPECT_EQ(messages[0].tipo, 3);
  // The failure happens before any gateway call.
  EXPECT_TRUE(gateway_functions().empty());
}

// The backend name becomes the suffix of each test name, so it must be a valid gtest name.
INSTANTIATE_TEST_SUITE_P(Databases, OnlineFlow, ::testing::ValuesIn(database_backends()),
                         [](const auto& info) { return info.param; });

}  // namespace
}  // namespace kor::test
