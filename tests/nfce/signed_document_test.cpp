// The signing answer held against the document sent: only that document, with one Signature
// added, is a signature of this sale.
#include "nfce/signed_document.h"

#include <gtest/gtest.h>

#include <string>

#include "nfce/signed_document_fixture.h"

namespace kor {
namespace {

using test::kChave;
using test::kSent;

std::string signature(const std::string& uri = "#NFe" + kChave, const std::string& prefix = "") {
  const std::string p = prefix.empty() ? "" : prefix + ":";
  const std::string ns = prefix.empty() ? " xmlns" : " xmlns:" + prefix;
  return "<" + p + "Signature" + ns + "=\"http://www.w3.org/2000/09/xmldsig#\"><" + p + "SignedInfo><" + p +
         "Reference URI=\"" + uri + "\"><" + p + "DigestValue>kP0F9ZzQm1s7dCq3Vb8Xy2Lh4Tw=</" + p +
         "DigestValue></" + p + "Reference></" + p + "SignedInfo><" + p + "SignatureValue>AAAA</" + p +
         "SignatureValue></" + p + "Signature>";
}

std::string replaced(std::string text, const std::string& from, const std::string& to) {
  return text.replace(text.find(from), from.size(), to);
}

// The sent document with `from` replaced by `to`, then signed.
std::string signed_with(const std::string& from, const std::string& to, const std::string& sig = signature()) {
  std::string doc = kSent;
  if (!from.empty()) doc.replace(doc.find(from), from.size(), to);
  doc.insert(doc.rfind("</NFe>"), sig);
  return doc;
}

TEST(SignedDocument, OnlyTheDocumentSentWithOneSignatureAddedIsAccepted) {
  struct Case {
    const char* name;
    std::string answer;
    std::string refusal;  // empty: accepted; else a part of the reason
  } cases[] = {
      {"as sent", signed_with("", ""), ""},
      {"written another way, same canonical form",
       signed_with("<infAdicFisco/>", "<infAdicFisco></infAdicFisco>")
           .replace(0, 38, "<?xml version='1.0' encoding='utf-8'?>\n"),
       ""},
      {"a text as CDATA, attributes in another order",
       replaced(signed_with("<xProd>Pao &amp; cafe</xProd>", "<xProd>Pao <![CDATA[& cafe]]></xProd>"),
                "Id=\"NFe" + kChave + "\" versao=\"4.00\"", "versao=\"4.00\" Id=\"NFe" + kChave + "\""),
       ""},
      {"line breaks around the Signature", signed_with("</infNFe>", "</infNFe>\n", "\n" + signature() + "\n"), ""},
      {"Signature with a prefix", signed_with("", "", signature("#NFe" + kChave, "ds")), ""},

      {"another Id", signed_with("NFe" + kChave, "NFe35261234587219000150650010000000021472819350",
                                 signature("#NFe35261234587219000150650010000000021472819350")),
       "is not the NFe NFe" + kChave},
      {"an almost empty infNFe with the right Id",
       "<NFe xmlns=\"http://www.portalfiscal.inf.br/nfe\"><infNFe Id=\"NFe" + kChave + "\" versao=\"4.00\"/>" +
           signature() + "</NFe>",
       "differs from the document sent"},
      {"an amount changed", signed_with("<vNF>10.00</vNF>", "<vNF>1.00</vNF>"), "differs"},
      {"a text changed by an escape", signed_with("Pao &amp; cafe", "Pao &amp;amp; cafe"), "differs"},
      {"an attribute added", signed_with("<det nItem=\"1\">", "<det nItem=\"1\" extra=\"x\">"), "differs"},
      {"a comment added", signed_with("<vNF>", "<!-- c --><vNF>"), ""},
      {"an element added beside infNFe", signed_with("</infNFe>", "</infNFe><infNFeSupl/>"), "differs"},
      {"another namespace", signed_with("xmlns=\"http://www.portalfiscal.inf.br/nfe\"", "xmlns=\"urn:outro\""),
       "is not a signed NFe"},
      {"no Signature", kSent, "has no Signature"},
      {"two Signatures", signed_with("</infNFe>", "</infNFe>" + signature()), "more than one Signature"},
      {"a Signature inside infNFe only", signed_with("<infAdicFisco/>", "<infAdicFisco/>" + signature(), ""),
       "has no Signature"},
      {"a Signature of another element", signed_with("", "", signature("#outro")), "does not refer to NFe" + kChave},
      {"the gateway's error document",
       "<erro><cStat>999</cStat><xMotivo>Certificado nao encontrado</xMotivo></erro>",
       "999 - Certificado nao encontrado"},
      {"invalid UTF-8", signed_with("Pao", "P\xE3o"), "not well-formed"},
      {"a NUL and junk after the root", signed_with("", "") + std::string("\0<x/>", 5), "NUL"},
      {"duplicate attributes", signed_with("nItem=\"1\"", "nItem=\"1\" nItem=\"2\""), "not well-formed"},
      {"an undefined entity", signed_with("Pao &amp;", "Pao &nbsp;"), "not well-formed"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string got = signed_nfe_refusal(kSent, c.answer, kChave);
    if (c.refusal.empty()) {
      EXPECT_EQ("", got);
    } else {
      EXPECT_NE(std::string::npos, got.find(c.refusal)) << got;
    }
  }
}

}  // namespace
}  // namespace kor
