// The answer bindings: reading by local name whatever the namespace, missing elements, lists
// in document order, bad texts; building an event the official schema accepts once signed.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "hostlib/http.h"
#include "nfce/bindings/nfecanxml_v100.h"
#include "nfce/bindings/retconsrecinfe_v400.h"
#include "nfce/bindings/retenvinfe_v400.h"
#include "support/sandbox_process.h"
#include "support/test_database.h"
#include "support/xml_schema.h"

namespace kor::bindings {
namespace {

// A 44-character key, read back from answers and also used inside the event Id.
const std::string kKey = "35261212345678000199650010000000011000000019";

// retEnviNFe with its protocol, the elements written as `open`/`close` make them.
std::string ret_envi(const std::string& root_attrs, const std::string& p) {
  // p goes before every element name, so one builder yields the plain, default-namespace and
  // prefixed forms. root_attrs carries the namespace declaration.
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?><" + p + "retEnviNFe" + root_attrs + " versao=\"4.00\">" +
         "<" + p + "tpAmb>2</" + p + "tpAmb><" + p + "cStat>104</" + p + "cStat><" + p +
         "xMotivo>Lote processado</" + p + "xMotivo><" + p + "protNFe versao=\"4.00\"><" + p +
         "infProt Id=\"ID135260000000001\"><" + p + "chNFe>" + kKey + "</" + p + "chNFe><" + p +
         "nProt>135260000000001</" + p + "nProt><" + p + "cStat>100</" + p + "cStat><" + p +
         "xMotivo>Autorizado o uso da NF-e</" + p + "xMotivo></" + p + "infProt></" + p + "protNFe></" + p +
         "retEnviNFe>";
}

TEST(Bindings, NamespaceDefaultPrefixedOrNoneReadsTheSame) {
  const struct {
    const char* name;
    std::string xml;
  } cases[] = {
      {"no namespace", ret_envi("", "")},
      {"default namespace", ret_envi(" xmlns=\"http://www.portalfiscal.inf.br/nfe\"", "")},
      {"prefixed", ret_envi(" xmlns:nfe=\"http://www.portalfiscal.inf.br/nfe\"", "nfe:")},
  };
  // Reading goes by local name, so all three forms must yield the same values, including
  // protNFe/infProt reached through the single-item accessor.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto doc = RetEnviNFeDocument::FromXML(c.xml);
    const RetEnviNFe ret = doc.root();
    EXPECT_EQ(ret.versao(), "4.00");
    EXPECT_EQ(ret.cStat(), "104");
    EXPECT_EQ(ret.xMotivo(), "Lote processado");
    EXPECT_EQ(ret.protNFe_count(), 1u);
    const InfProt inf = ret.protNFe().infProt();
    EXPECT_EQ(inf.Id(), "ID135260000000001");
    EXPECT_EQ(inf.chNFe(), kKey);
    EXPECT_EQ(inf.nProt(), "135260000000001");
    EXPECT_EQ(inf.cStat(), "100");
    EXPECT_EQ(inf.xMotivo(), "Autorizado o uso da NF-e");
  }
}

TEST(Bindings, MissingElementsReadEmptyAndLeaveTheDocumentAlone) {
  const std::string xml = "<retEnviNFe versao=\"4.00\"><cStat>215</cStat></retEnviNFe>";
  auto doc = RetEnviNFeDocument::FromXML(xml);
  const RetEnviNFe ret = doc.root();
  EXPECT_EQ(ret.cStat(), "215");
  EXPECT_EQ(ret.xMotivo(), "");
  // Reading through parents that are absent returns empty text at any depth instead of throwing.
  EXPECT_EQ(ret.infRec().nRec(), "");
  EXPECT_FALSE(ret.protNFe().exists());
  EXPECT_EQ(ret.protNFe_count(), 0u);
  EXPECT_EQ(ret.protNFe().infProt().cStat(), "");
  // An empty answer comes back even five levels below a protNFe that does not exist.
  EXPECT_EQ(ret.protNFe().Signature().SignedInfo().Reference().DigestValue(), "");
  EXPECT_EQ(ret.protNFe().versao(), "");
  // Reading must not create the elements it looked for: the serialized document still equals the
  // input byte for byte.
  EXPECT_EQ(doc.xml(), xml);
}

TEST(Bindings, TwoProtocolsAreTwoItemsInDocumentOrder) {
  std::string xml = "<retConsReciNFe xmlns=\"http://www.portalfiscal.inf.br/nfe\" versao=\"4.00\">"
                    "<cStat>104</cStat><cMsg>200</cMsg>";
  for (const char* n : {"1", "2"})
    xml += std::string("<protNFe versao=\"4.00\"><infProt><nProt>13526000000000") + n + "</nProt><cStat>10" + n +
           "</cStat></infProt></protNFe>";
  xml += "</retConsReciNFe>";
  auto doc = RetConsReciNFeDocument::FromXML(xml);
  const RetConsReciNFe ret = doc.root();
  EXPECT_EQ(ret.cMsg(), "200");
  // On RetConsReciNFe, protNFe() returns a list whose count and indexes follow document order.
  ASSERT_EQ(ret.protNFe().count(), 2u);
  EXPECT_EQ(ret.protNFe()[0].infProt().nProt(), "135260000000001");
  EXPECT_EQ(ret.protNFe()[1].infProt().nProt(), "135260000000002");
  EXPECT_EQ(ret.protNFe()[1].infProt().cStat(), "102");
  try {
    // at() checks its index. The error names the root, the element, the index asked for and how
    // many items exist.
    ret.protNFe().at(2);
    FAIL() << "a third protNFe was found";
  } catch (const BindingError& e) {
    EXPECT_STREQ(e.what(), "retConsReciNFe has no protNFe item 2 (it has 2)");
  }
  // A retEnviNFe with two protocols shows both; the single accessor gives the first.
  auto two = RetEnviNFeDocument::FromXML(
      "<retEnviNFe><protNFe><infProt><chNFe>A</chNFe></infProt></protNFe>"
      "<protNFe><infProt><chNFe>B</chNFe></infProt></protNFe></retEnviNFe>");
  EXPECT_EQ(two.root().protNFe_count(), 2u);
  EXPECT_EQ(two.root().protNFe().infProt().chNFe(), "A");
}

TEST(Bindings, TextsThatAreNotTheDocumentRaiseClearErrors) {
  const struct {
    std::string text;
    const char* message_start;
  } cases[] = {
      {"Gateway fora do ar (falha simulada)", "the text is not XML ("},
      {"<retEnviNFe><cStat>104</cStat>", "the text is not XML ("},
      {"", "the text is not XML ("},
      {"<?xml version=\"1.0\"?><erro><cStat>999</cStat></erro>", "the document is erro, expected retEnviNFe"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    try {
      RetEnviNFeDocument::FromXML(c.text);
      FAIL() << "no error";
    } catch (const BindingError& e) {
      // rfind from position 0 tests that the message starts with the expected prefix. Plain text,
      // an unclosed root and empty text fail as XML, while well-formed XML with another root fails
      // on its root name.
      EXPECT_EQ(std::string(e.what()).rfind(c.message_start, 0), 0u) << e.what();
    }
  }
}

TEST(Bindings, TransformWithSeveralXPathItems) {
  auto doc = RetEnviNFeDocument::FromXML(
      "<retEnviNFe><protNFe><Signature xmlns=\"http://www.w3.org/2000/09/xmldsig#\"><SignedInfo><Reference "
      "URI=\"#ID1\" Type=\"t\"><Transforms><Transform Algorithm=\"a1\"/><Transform Algorithm=\"a2\"><XPath>one"
      "</XPath><XPath>two</XPath></Transform></Transforms><DigestValue>abc=</DigestValue></Reference>"
      "</SignedInfo><SignatureValue>sig</SignatureValue></Signature></protNFe></retEnviNFe>");
  const SignatureType sig = doc.root().protNFe().Signature();
  const ReferenceType ref = sig.SignedInfo().Reference();
  EXPECT_EQ(ref.URI(), "#ID1");
  EXPECT_EQ(ref.Type_(), "t");
  EXPECT_EQ(ref.DigestValue(), "abc=");
  EXPECT_EQ(sig.SignatureValue().value(), "sig");
  ASSERT_EQ(ref.Transforms().Transform().count(), 2u);
  // Index 1 picks the second Transform, the one that has XPath children.
  TransformType t = ref.Transforms().Transform()[1];
  EXPECT_EQ(t.Algorithm(), "a2");
  ASSERT_EQ(t.XPath().count(), 2u);
  EXPECT_EQ(t.XPath()[0], "one");
  EXPECT_EQ(t.XPath()[1], "two");
  // insert(1, ...) places the new XPath before the current second item, and add appends at the
  // end, as the expected text shows.
  t.XPath().insert(1, "between");
  t.XPath().add("last");
  EXPECT_EQ(t.xml(), "<Transform Algorithm=\"a2\"><XPath>one</XPath><XPath>between</XPath><XPath>two</XPath>"
                     "<XPath>last</XPath></Transform>");
}

// The cancellation event as the package builds it, in schema order.
std::string build_cancellation_event() {
  // Children are written in the order they are first set, so these calls follow the schema's
  // order. Moving a call moves its element in the output, and the schema check below would then
  // fail.
  auto doc = NewenvEvento();
  EnvEvento env = doc.root();
  env.set_versao("1.00");
  // xmlns is set as an ordinary attribute, here and on evento, and both appear in the output.
  env.set_attr("xmlns", kNFeNamespace);
  env.set_idLote("00010000000019");
  // evento is a list: add() appends an item and returns it for filling.
  Evento ev = env.evento().add();
  ev.set_versao("1.00");
  ev.set_attr("xmlns", kNFeNamespace);
  // infEvento() and detEvento() return elements that the setters below fill in place.
  InfEvento inf = ev.infEvento();
  inf.set_Id("ID110111" + kKey + "01");
  inf.set_cOrgao("35");
  inf.set_tpAmb("2");
  inf.set_CNPJ("12345678000199");
  inf.set_chNFe(kKey);
  inf.set_dhEvento("2026-12-07T10:45:00-03:00");
  inf.set_tpEvento("110111");
  inf.set_nSeqEvento("1");
  inf.set_verEvento("1.00");
  DetEvento det = inf.detEvento();
  det.set_versao("1.00");
  det.set_descEvento("Cancelamento");
  det.set_nProt("135260000000001");
  det.set_xJust("Venda Cancelada no Sistema..");
  return doc.xml();
}

TEST(Bindings, BuildsTheCancellationEventInTheOrderItIsSet) {
  EXPECT_EQ(build_cancellation_event(),
            "<?xml version=\"1.0\"?><envEvento versao=\"1.00\" xmlns=\"http://www.portalfiscal.inf.br/nfe\">"
            "<idLote>00010000000019</idLote><evento versao=\"1.00\" xmlns=\"http://www.portalfiscal.inf.br/nfe\">"
            "<infEvento Id=\"ID110111" + kKey + "01\"><cOrgao>35</cOrgao><tpAmb>2</tpAmb>"
            "<CNPJ>12345678000199</CNPJ><chNFe>" + kKey + "</chNFe><dhEvento>2026-12-07T10:45:00-03:00</dhEvento>"
            "<tpEvento>110111</tpEvento><nSeqEvento>1</nSeqEvento><verEvento>1.00</verEvento>"
            "<detEvento versao=\"1.00\"><descEvento>Cancelamento</descEvento><nProt>135260000000001</nProt>"
            "<xJust>Venda Cancelada no Sistema..</xJust></detEvento></infEvento></evento></envEvento>");
  // Writing below a missing element creates the elements between, once.
  auto doc = NewEvento();
  // Reaching infEvento a second time does not add another one. cOrgao lands after detEvento
  // because it is set later.
  doc.root().infEvento().detEvento().set_descEvento("Cancelamento");
  doc.root().infEvento().set_cOrgao("35");
  EXPECT_EQ(doc.xml(), "<?xml version=\"1.0\"?><evento><infEvento><detEvento><descEvento>Cancelamento"
                       "</descEvento></detEvento><cOrgao>35</cOrgao></infEvento></evento>");
}

TEST(Bindings, SignedEventAndItsProcessedFormPassTheOfficialSchemas) {
  KOR_REQUIRE_SCHEMA("nfe/envEventoCancNFe_v1.00.xsd");
  test::SandboxProcess sandbox;
  const std::string event = build_cancellation_event();
  // The sandbox answers with the event signed: the evento read back below carries a Signature
  // whose Reference URI is "#" plus the infEvento Id.
  const std::string signed_event =
      ConectaIdHttp(sandbox.url(), "15", "P_FUNCAO=assinaStrCert&P_XML=" + event + "&P_TAG=infEvento");
  EXPECT_EQ(test::schema_errors(signed_event, "nfe/envEventoCancNFe_v1.00.xsd"), "") << signed_event;

  // Reloaded with its declaration set, read back, and put with an answer's retEvento into
  // the processed event.
  auto env = EnvEventoDocument::FromXML(signed_event);
  // Once set, the output begins with a declaration carrying both version and encoding.
  env.set_declaration("1.0", "UTF-8");
  EXPECT_EQ(env.xml().rfind("<?xml version=\"1.0\" encoding=\"UTF-8\"?><envEvento", 0), 0u);
  // This evento is copied into the processed event below. The xmlsec1 check at the end shows its
  // signature survives the copy.
  const Evento ev = env.root().evento()[0];
  EXPECT_EQ(ev.infEvento().detEvento().nProt(), "135260000000001");
  EXPECT_EQ(ev.Signature().SignedInfo().Reference().URI(), "#ID110111" + kKey + "01");
  EXPECT_EQ(ev.Signature().SignedInfo().Reference().Transforms().Transform().count(), 2u);
  // The signature also carries a certificate in KeyInfo, which must not be empty.
  EXPECT_EQ(ev.Signature().KeyInfo().X509Data().X509Certificate().empty(), false);

  auto answer = RetEnvEventoDocument::FromXML(
      "<retEnvEvento xmlns=\"http://www.portalfiscal.inf.br/nfe\" versao=\"1.00\"><idLote>1</idLote>"
      "<tpAmb>2</tpAmb><verAplic>SP</verAplic><cOrgao>35</cOrgao><cStat>128</cStat>"
      "<xMotivo>Lote de Evento Processado</xMotivo><retEvento versao=\"1.00\"><infEvento><tpAmb>2</tpAmb>"
      "<verAplic>SP</verAplic><cOrgao>35</cOrgao><cStat>135</cStat><xMotivo>Evento registrado e vinculado a "
      "NF-e</xMotivo><chNFe>" + kKey + "</chNFe><tpEvento>110111</tpEvento><nSeqEvento>1</nSeqEvento>"
      "<dhRegEvento>2026-12-07T10:45:02-03:00</dhRegEvento><nProt>135260000000009</nProt></infEvento>"
      "</retEvento></retEnvEvento>");
  const RetEnvEvento ret = answer.root();
  EXPECT_EQ(ret.cStat(), "128");
  EXPECT_EQ(ret.retEvento()[0].infEvento().cStat(), "135");
  EXPECT_EQ(ret.retEvento()[0].infEvento().nProt(), "135260000000009");

  auto proc = NewProcEvento();
  proc.root().set_attr("xmlns", kNFeNamespace);
  proc.root().set_versao("1.00");
  // set_evento and set_retEvento copy whole elements out of the other two documents into the new
  // procEventoNFe.
  proc.root().set_evento(ev);
  proc.root().set_retEvento(ret.retEvento()[0]);
  KOR_REQUIRE_SCHEMA("nfe/procEventoCancNFe_v1.00.xsd");
  // The assembled document must pass its own schema, and the copied parts must still be readable
  // through the new root.
  EXPECT_EQ(test::schema_errors(proc.xml(), "nfe/procEventoCancNFe_v1.00.xsd"), "") << proc.xml();
  EXPECT_EQ(proc.root().evento().infEvento().chNFe(), kKey);
  EXPECT_EQ(proc.root().retEvento().infEvento().dhRegEvento(), "2026-12-07T10:45:02-03:00");

  // The copy of the signed evento still verifies.
  if (std::system("xmlsec1 --version >/dev/null 2>&1") != 0) GTEST_SKIP() << "xmlsec1 not installed";
  const test::TempDir dir;
  const auto file = dir.path() / "proc.xml";
  std::ofstream(file) << proc.xml();
  // The sandbox's certificate is the trusted key. --id-attr:Id infEvento tells xmlsec1 that the Id
  // attribute of infEvento is the ID the Reference URI names.
  const std::string verify = "xmlsec1 --verify --trusted-pem '" + sandbox.certificate_path().string() +
                             "' --id-attr:Id infEvento '" + file.string() + "' >/dev/null 2>&1";
  EXPECT_EQ(std::system(verify.c_str()), 0) << proc.xml();
}

TEST(Bindings, CopiedElementsKeepTheirNamespace) {
  // An answer that names the NF-e namespace by a prefix declared on its root.
  auto answer = RetEnvEventoDocument::FromXML(
      "<n:retEnvEvento xmlns:n=\"http://www.portalfiscal.inf.br/nfe\"><n:retEvento versao=\"1.00\"><n:infEvento>"
      "<n:cStat>135</n:cStat></n:infEvento></n:retEvento></n:retEnvEvento>");
  auto proc = NewProcEvento();
  proc.root().set_attr("xmlns", kNFeNamespace);
  // The source declared prefix n on its root, above the copied retEvento. The copy therefore gains
  // its own xmlns:n, since the destination declares the namespace only as default.
  proc.root().set_retEvento(answer.root().retEvento()[0]);
  EXPECT_EQ(proc.xml(), "<?xml version=\"1.0\"?><procEventoNFe xmlns=\"http://www.portalfiscal.inf.br/nfe\">"
                        "<n:retEvento versao=\"1.00\" xmlns:n=\"http://www.portalfiscal.inf.br/nfe\"><n:infEvento>"
                        "<n:cStat>135</n:cStat></n:infEvento></n:retEvento></procEventoNFe>");
  // A declaration the destination already makes is not repeated.
  auto plain = RetEnvEventoDocument::FromXML(
      "<retEnvEvento xmlns=\"http://www.portalfiscal.inf.br/nfe\"><retEvento><infEvento/></retEvento>"
      "</retEnvEvento>");
  auto proc2 = NewProcEvento();
  proc2.root().set_attr("xmlns", kNFeNamespace);
  // The source's default namespace equals the destination's, so the copied retEvento gets no xmlns
  // of its own.
  proc2.root().set_retEvento(plain.root().retEvento()[0]);
  EXPECT_EQ(proc2.xml(), "<?xml version=\"1.0\"?><procEventoNFe xmlns=\"http://www.portalfiscal.inf.br/nfe\">"
                         "<retEvento><infEvento/></retEvento></procEventoNFe>");
}

}  // namespace
}  // namespace kor::bindings
