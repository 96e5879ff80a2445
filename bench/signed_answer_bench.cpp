// What the package adds to a signing exchange: the conforming check of the gateway's answer
// and the check that the signed answer is the document sent. Run with kor_bench_document.
//
// SignedAnswerCheck/N: a built document of N items, answered with a Signature added.
#include <benchmark/benchmark.h>

#include <string>

#include "hostlib/text.h"
#include "hostlib/xml_check.h"
#include "nfce/document.h"
#include "nfce/document_fixtures.h"
#include "nfce/signed_document.h"

namespace kor {
namespace {

const char* const kSignature =
    "<Signature xmlns=\"http://www.w3.org/2000/09/xmldsig#\"><SignedInfo><CanonicalizationMethod "
    "Algorithm=\"http://www.w3.org/TR/2001/REC-xml-c14n-20010315\"/><SignatureMethod "
    "Algorithm=\"http://www.w3.org/2000/09/xmldsig#rsa-sha1\"/><Reference URI=\"#NFe{KEY}\"><Transforms><Transform "
    "Algorithm=\"http://www.w3.org/2000/09/xmldsig#enveloped-signature\"/><Transform "
    "Algorithm=\"http://www.w3.org/TR/2001/REC-xml-c14n-20010315\"/></Transforms><DigestMethod "
    "Algorithm=\"http://www.w3.org/2000/09/xmldsig#sha1\"/><DigestValue>kP0F9ZzQm1s7dCq3Vb8Xy2Lh4Tw=</DigestValue>"
    "</Reference></SignedInfo><SignatureValue>c2lnbmF0dXJl</SignatureValue><KeyInfo><X509Data><X509Certificate>"
    "Y2VydGlmaWNhdGU=</X509Certificate></X509Data></KeyInfo></Signature>";

std::string signed_answer(int items, NFCeDocument& doc) {
  test::SaleRows s = test::base_sale();
  const test::Values item = s.items.front();
  s.items.clear();
  for (int i = 1; i <= items; ++i) {
    std::string seq = std::to_string(i);
    seq.insert(0, 4 - seq.size(), '0');
    s.items.push_back(test::Values(item).set("NRSEQUITVEND", seq));
  }
  Rowset venda = s.venda(), consumidor = s.consumidor_rows(), fili = s.integracao_fili_rows(),
         comanda = s.comanda_rows(), integracao = s.integracao_rows(), pagamentos = s.pagamento_rows();
  doc = build_nfce_document({venda, consumidor, fili, comanda, integracao, pagamentos}, {"1", "-03:00", "1.0.0"});
  std::string signature = kSignature;
  signature.replace(signature.find("{KEY}"), 5, doc.chave);
  std::string answer = RemoveAcentos(doc.xml);
  answer.insert(answer.rfind("</NFe>"), signature);
  return answer;
}

// The gateway client's check of every answer.
void AnswerWellFormed(benchmark::State& state) {
  NFCeDocument doc;
  const std::string answer = signed_answer(static_cast<int>(state.range(0)), doc);
  for (auto _ : state) benchmark::DoNotOptimize(parse_well_formed(answer).get());
  state.counters["bytes"] = static_cast<double>(answer.size());
}
BENCHMARK(AnswerWellFormed)->Arg(1)->Arg(10)->Arg(100)->Unit(benchmark::kMicrosecond);

// Both checks of a signing answer, as gerarXmlNFCe runs them.
void SignedAnswerCheck(benchmark::State& state) {
  NFCeDocument doc;
  const std::string answer = signed_answer(static_cast<int>(state.range(0)), doc);
  if (!signed_nfe_refusal(RemoveAcentos(doc.xml), answer, doc.chave).empty()) state.SkipWithError("refused");
  for (auto _ : state) {
    parse_well_formed(answer);  // the gateway client's check
    benchmark::DoNotOptimize(signed_nfe_refusal(RemoveAcentos(doc.xml), answer, doc.chave));
  }
  state.counters["bytes"] = static_cast<double>(answer.size());
}
BENCHMARK(SignedAnswerCheck)->Arg(1)->Arg(10)->Arg(100)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace kor
