#pragma once

#include "answer.h"
#include "dte_decisions.h"
#include "dte_ledger.h"
#include "dte_request.h"
#include "sii_completion.h"

namespace kor::sandbox {

inline constexpr const char *kSoapEnvelopeNamespace = "http://schemas.xmlsoap.org/soap/envelope/";

// The Facele provider behind the gateway: SOAP 1.1 requests in P_XML.
// "generaDTE" takes the DTE, assigns the issuer's next folio of the type and keeps the
// completed document; "obtieneDTE" answers the kept document's receipt as a PDF in Base64.
// Answers are written with default-namespace declarations, as the provider writes them.
// A request it cannot read as its SOAP operation gets a SOAP Fault.
class FaceleProvider {
 public:
  FaceleProvider(DteLedger &ledger, DteDecisionPlan &decisions, SiiCompletion &completion)
      : ledger_(ledger), decisions_(decisions), completion_(completion) {}
  Answer handle(const Pieces &pieces);

 private:
  struct Request;
  Answer generaDTE(const Request &request, const std::optional<DteDecision> &decision);
  Answer obtieneDTE(const Request &request, const Pieces &pieces,
                    const std::optional<DteDecision> &decision);

  DteLedger &ledger_;
  DteDecisionPlan &decisions_;
  SiiCompletion &completion_;
};

}  // namespace kor::sandbox
