// Signed NFC-e batches and events for the authority tests, and their answers read back.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "support/sandbox_process.h"
#include "test_helpers.h"

namespace kor::test::sandbox {

inline const std::string kClock = "2026-12-07T10:31:00-03:00";
inline const std::string kCscId = "000001";
inline const std::string kCsc = "A1B2C3D4-E5F6-4711-8899-AABBCCDDEEFF";  // a test CSC

// A sandbox with the authority's clock fixed at kClock, the official schemas when present
// and the test CSC; extra arguments follow.
std::unique_ptr<SandboxProcess> start_authority(std::vector<std::string> extra = {});

// A fresh NFC-e number for this test process.
int next_number();

struct Nfce {
  int number = 0;
  std::string key, signed_xml, digest;  // signed_xml: the NFe element, no declaration
};

// The fixture NFC-e numbered `number`, changed by `edit` (before the key is made from its
// fields), keyed and signed by the sandbox.
Nfce signed_nfce(const SandboxProcess &sandbox, int number,
                 const std::function<void(std::string &)> &edit = {});

// infNFeSupl with a version-2 online QR link hashed with this CSC (computed here).
std::string qr_supl(const Nfce &n, const std::string &csc_id, const std::string &csc);
// The enviNFe batch around a signed NFe, with `supl` placed after </infNFe>.
std::string batch(const std::string &signed_nfe, const std::string &supl = "");

struct Ret {
  std::string raw, root, cStat, xMotivo, cUF, dhRecbto;
  std::string prot_cStat, prot_xMotivo, chNFe, nProt, digVal, prot_dhRecbto, cMsg, xMsg;
};
Ret transmit(const SandboxProcess &sandbox, const std::string &batch_xml,
             const std::string &ambiente = "2", const std::string &extra_fields = "");

void replace_once(std::string &text, const std::string &from, const std::string &to);
bool is_digits(const std::string &s, size_t n);
// The answer is valid against the official schema (skipped when the schemas are absent).
void expect_valid(const std::string &xml, const std::string &xsd);

}  // namespace kor::test::sandbox
