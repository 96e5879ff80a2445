// The sandbox as the NF-e authority: "transmiteNFCe" checks the batch and answers
// retEnviNFe; decisions on demand force other outcomes.
#include <gtest/gtest.h>

#include <httplib.h>

#include <functional>
#include <memory>
#include <string>

#include "authority_helpers.h"

namespace kor::test::sandbox {
namespace {

// One sandbox process serves every test in the suite. Authorised keys and decisions carry over
// between tests, so each test takes new numbers from next_number.
class SandboxAuthority : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { sandbox_ = start_authority(); }
  static void TearDownTestSuite() { sandbox_.reset(); }
  static std::unique_ptr<SandboxProcess> sandbox_;
};
std::unique_ptr<SandboxProcess> SandboxAuthority::sandbox_;

TEST_F(SandboxAuthority, ValidNfceIsAuthorisedWithAProtocol) {
  const Nfce n = signed_nfce(*sandbox_, next_number());
  // The only test that adds the QR supplement; batch 104 with protocol 100 and both receipt times
  // equal to the sandbox's fixed clock.
  const Ret r = transmit(*sandbox_, batch(n.signed_xml, qr_supl(n, kCscId, kCsc)));
  EXPECT_EQ(r.root, "retEnviNFe");
  EXPECT_EQ(r.cStat, "104");
  EXPECT_EQ(r.xMotivo, "Lote processado");
  EXPECT_EQ(r.prot_cStat, "100") << r.raw;
  EXPECT_EQ(r.prot_xMotivo, "Autorizado o uso da NF-e");
  EXPECT_EQ(r.chNFe, n.key);
  EXPECT_TRUE(is_digits(r.nProt, 15)) << r.nProt;
  EXPECT_EQ(r.digVal, n.digest);
  EXPECT_EQ(r.dhRecbto, kClock);
  EXPECT_EQ(r.prot_dhRecbto, kClock);
  EXPECT_EQ(r.cUF, "35");
  expect_valid(r.raw, "retEnviNFe_v4.00.xsd");
}

TEST_F(SandboxAuthority, ResendingAnAuthorisedKeyIsADuplicate) {
  const Nfce n = signed_nfce(*sandbox_, next_number());
  const Ret first = transmit(*sandbox_, batch(n.signed_xml));
  ASSERT_EQ(first.prot_cStat, "100") << first.raw;

  // A resend of an authorised key gets 204 quoting the first protocol and its time, and no new
  // nProt.
  const Ret same = transmit(*sandbox_, batch(n.signed_xml));
  EXPECT_EQ(same.prot_cStat, "204");
  EXPECT_EQ(same.prot_xMotivo,
            "Rejeição: Duplicidade de NF-e [nProt:" + first.nProt + "][dhAut:" + kClock + "]");
  EXPECT_EQ(same.nProt, "");

  // The same key over another document (another total): a different digest.
  const Nfce other = signed_nfce(*sandbox_, n.number, [](std::string &xml) {
    replace_once(xml, "<infCpl>Pague", "<infCpl>Leve");
  });
  ASSERT_EQ(other.key, n.key);
  ASSERT_NE(other.digest, n.digest);
  const Ret changed = transmit(*sandbox_, batch(other.signed_xml));
  EXPECT_EQ(changed.prot_cStat, "539");
  EXPECT_EQ(changed.prot_xMotivo, "Rejeição: Duplicidade de NF-e, com diferença na Chave de Acesso [chNFe:" +
                                      n.key + "][nProt:" + first.nProt + "][dhAut:" + kClock + "]");

  // The same number under another key (another random code).
  const Nfce recoded = signed_nfce(*sandbox_, n.number, [](std::string &xml) {
    replace_once(xml, "<cNF>00000001</cNF>", "<cNF>00000002</cNF>");
  });
  ASSERT_NE(recoded.key, n.key);
  const Ret renumbered = transmit(*sandbox_, batch(recoded.signed_xml));
  EXPECT_EQ(renumbered.prot_cStat, "539");
  EXPECT_NE(renumbered.prot_xMotivo.find("[chNFe:" + n.key + "]"), std::string::npos)
      << renumbered.prot_xMotivo;
  expect_valid(renumbered.raw, "retEnviNFe_v4.00.xsd");

  // Contingency (emission type 9) of the same number is another NFC-e.
  const Nfce contingency = signed_nfce(*sandbox_, n.number, [](std::string &xml) {
    replace_once(xml, "<tpEmis>1</tpEmis>", "<tpEmis>9</tpEmis>");
  });
  EXPECT_EQ(transmit(*sandbox_, batch(contingency.signed_xml)).prot_cStat, "100");
}

struct DecisionCase {
  const char *form;  // what the control endpoint receives, without the key
  const char *cStat, *xMotivo;           // the batch answer
  const char *prot_cStat, *prot_xMotivo;  // the protocol's; "" when there is none
  bool protocol_number;                   // nProt present
  const char *cMsg, *xMsg;
};

TEST_F(SandboxAuthority, DecisionsOnDemandForceTheAnswer) {
  // With lote=1 the forced status applies to the batch itself, so no protocol comes back; 105 and
  // 225 are batch-level answers as well.
  const DecisionCase cases[] = {
      {"cStat=110", "104", "Lote processado", "110", "Uso Denegado", true, "", ""},
      {"cStat=301", "104", "Lote processado", "301", "Uso Denegado: Irregularidade fiscal do emitente", true, "", ""},
      {"cStat=302", "104", "Lote processado", "302", "Uso Denegado: Irregularidade fiscal do destinatário", true, "", ""},
      {"cStat=150", "104", "Lote processado", "150", "Autorizado o uso da NF-e, autorização fora de prazo", true, "", ""},
      {"cStat=656", "104", "Lote processado", "656", "Rejeição: Consumo Indevido", false, "", ""},
      {"cStat=778&xMotivo=Rejei%C3%A7%C3%A3o%3A+Informado+NCM+inexistente+%5BnItem%3A3%5D", "104",
       "Lote processado", "778", "Rejeição: Informado NCM inexistente [nItem:3]", false, "", ""},
      {"cStat=105", "105", "Lote em processamento", "", "", false, "", ""},
      {"cStat=225", "225", "Rejeição: Falha no Schema XML do lote de NFe", "", "", false, "", ""},
      {"cStat=656&lote=1", "656", "Rejeição: Consumo Indevido", "", "", false, "", ""},
      {"cStat=100&cMsg=200&xMsg=01-15-22-34-48", "104", "Lote processado", "100",
       "Autorizado o uso da NF-e", true, "200", "01-15-22-34-48"},
  };
  for (const DecisionCase &c : cases) {
    SCOPED_TRACE(c.form);
    // Each case uses a new number, and the decision is bound to that key through chNFe.
    const Nfce n = signed_nfce(*sandbox_, next_number());
    sandbox_->set_decision(std::string(c.form) + "&chNFe=" + n.key);
    const Ret r = transmit(*sandbox_, batch(n.signed_xml));
    EXPECT_EQ(r.cStat, c.cStat) << r.raw;
    EXPECT_EQ(r.xMotivo, c.xMotivo);
    EXPECT_EQ(r.prot_cStat, c.prot_cStat);
    EXPECT_EQ(r.prot_xMotivo, c.prot_xMotivo);
    EXPECT_EQ(is_digits(r.nProt, 15), c.protocol_number) << r.nProt;
    EXPECT_EQ(r.cMsg, c.cMsg);
    EXPECT_EQ(r.xMsg, c.xMsg);
    // chNFe is checked only where the case expects a protocol.
    if (*c.prot_cStat) {
      EXPECT_EQ(r.chNFe, n.key);
    }
    expect_valid(r.raw, "retEnviNFe_v4.00.xsd");
    // A decision for a key holds until changed; clearing it lets the checks answer.
    EXPECT_EQ(transmit(*sandbox_, batch(n.signed_xml)).cStat, c.cStat);
    // cStat=none clears the key's decision so later tests are not affected.
    sandbox_->set_decision("cStat=none&chNFe=" + n.key);
  }
}

TEST_F(SandboxAuthority, DecisionForTheNextRequestsOnly) {
  // A decision without a key but with count=2 applies to the next two transmissions of any key;
  // the third goes through the normal checks and gets 100.
  sandbox_->set_decision("cStat=302&count=2");
  const char *expected[] = {"302", "302", "100"};
  for (const char *cStat : expected) {
    const Nfce n = signed_nfce(*sandbox_, next_number());
    EXPECT_EQ(transmit(*sandbox_, batch(n.signed_xml)).prot_cStat, cStat);
  }
  // A denied key stays denied.
  const Nfce n = signed_nfce(*sandbox_, next_number());
  // After the denial, resending the same key gets 205 quoting the denial's protocol, even with the
  // decision spent.
  sandbox_->set_decision("cStat=110&count=1");
  const Ret denied = transmit(*sandbox_, batch(n.signed_xml));
  ASSERT_EQ(denied.prot_cStat, "110");
  const Ret again = transmit(*sandbox_, batch(n.signed_xml));
  EXPECT_EQ(again.prot_cStat, "205");
  EXPECT_EQ(again.prot_xMotivo, "Rejeição: NF-e está denegada na base de dados da SEFAZ [nProt:" +
                                    denied.nProt + "][dhDeneg:" + kClock + "]");
}

TEST_F(SandboxAuthority, BadDecisionsAreRefused) {
  // Each form breaks one rule: a short or non-numeric status, a non-numeric count, a short key,
  // cMsg without xMsg, another funcao, an unknown field, or a lote other than 1.
  const char *forms[] = {"cStat=10", "cStat=abc", "cStat=100&count=x", "cStat=100&chNFe=123",
                         "cStat=100&cMsg=200", "cStat=100&funcao=outra", "cStat=100&sabor=1",
                         "cStat=100&lote=2"};
  for (const char *form : forms) {
    SCOPED_TRACE(form);
    EXPECT_THROW(sandbox_->set_decision(form), std::runtime_error);
  }
}

}  // namespace
}  // namespace kor::test::sandbox
