#pragma once

#include <mutex>
#include <random>

#include "answer.h"
#include "dte_decisions.h"
#include "dte_ledger.h"
#include "dte_request.h"
#include "sii_completion.h"

namespace kor::sandbox {

// The Febos provider behind the gateway: "generaDTE" with the DTE in P_XML (as its own
// declaration says), P_RUTEMISOR, P_INTERNALID (0 to 99999998, once per issuer) and
// P_IDTPDTE. Answers plain text: "10|folio|identifier|message" when it accepts,
// "code|message|detail" when it refuses.
class FebosProvider {
 public:
  FebosProvider(DteLedger &ledger, DteDecisionPlan &decisions, SiiCompletion &completion);
  Answer handle(const Pieces &pieces);

 private:
  std::string new_identifier();

  DteLedger &ledger_;
  DteDecisionPlan &decisions_;
  SiiCompletion &completion_;
  std::mutex random_mutex_;
  std::mt19937_64 random_;
};

}  // namespace kor::sandbox
