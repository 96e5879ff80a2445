#pragma once

#include <filesystem>
#include <string>

#include "answer.h"
#include "dte_decisions.h"
#include "dte_ledger.h"
#include "facele_provider.h"
#include "febos_provider.h"
#include "sii_completion.h"

namespace kor::sandbox {

// The Chilean DTE providers behind the gateway, each at its path prefix, sharing the
// folio series and the kept documents of the state folder.
class DteProviders {
 public:
  // Throws std::runtime_error when the state folder cannot hold the ledger or a key
  // cannot be read. See SiiCompletion for the other arguments.
  DteProviders(const std::filesystem::path &state_dir, const std::filesystem::path &signing_key,
               const std::filesystem::path &schema_dir, Signer &signer, Clock &clock);

  // "facele" for a path beginning "/facele", "febos" for "/febos"; empty for any other.
  static std::string provider_of(const std::string &path);
  // The provider's answer to a request body. REQUIRES provider_of(path) non-empty.
  Answer handle(const std::string &provider, const std::string &body);
  void add(const DteDecision &decision) { decisions_.add(decision); }
  const DteLedger &ledger() const { return ledger_; }

 private:
  DteLedger ledger_;
  DteDecisionPlan decisions_;
  SiiCompletion completion_;
  FaceleProvider facele_;
  FebosProvider febos_;
};

}  // namespace kor::sandbox
