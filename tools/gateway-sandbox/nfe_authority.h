#pragma once

#include <map>
#include <mutex>
#include <string>

#include "answer.h"
#include "authority_state.h"
#include "clock.h"
#include "decisions.h"
#include "document_checks.h"

namespace kor::sandbox {

using Form = std::map<std::string, std::string>;

struct AuthorityOptions {
  // CSC tokens by identifier (leading zeros ignored). Empty: QR hashes are not checked.
  std::map<std::string, std::string> csc;
  // How long after its authorisation an NFC-e may still be cancelled.
  int cancel_window_minutes = 30;
};

// The NF-e authority behind the gateway: authorises the NFC-e batches it receives
// ("transmiteNFCe") and registers their cancellation events ("cancelaTransmissaoNFCe"),
// after the checks an authority makes, unless a decision on demand says otherwise.
// Answers are the authority's documents: retEnviNFe (or retConsReciNFe) and retEnvEvento.
class NfeAuthority {
 public:
  NfeAuthority(Clock &clock, AuthorityState &state, DecisionPlan &decisions, SchemaSet &schemas,
               AuthorityOptions options)
      : clock_(clock), state_(state), decisions_(decisions), schemas_(schemas),
        options_(std::move(options)) {}

  Answer transmiteNFCe(const Form &form);
  Answer cancelaTransmissaoNFCe(const Form &form);

  // What one request's answer is made of (defined where it is used).
  struct Batch;
  struct EventBatch;

 private:
  Answer decide_batch(Batch &b, const Decision &d);
  Answer authorise(Batch &b, const std::string &cStat, const std::string &cMsg,
                   const std::string &xMsg);
  std::pair<std::string, std::string> qr_problem(const std::string &qrCode) const;

  std::string event_answer(EventBatch &e, xmlNode *evento, const Decision *decision);

  std::mutex mutex_;  // one request at a time: the state is shared
  Clock &clock_;
  AuthorityState &state_;
  DecisionPlan &decisions_;
  SchemaSet &schemas_;
  AuthorityOptions options_;
};

// The authority's text (xMotivo) for a code; a generic text for codes it does not list.
std::string motivo(const std::string &cStat);

// Mod-11 check digit of the first 43 digits of an access key.
char access_key_digit(const std::string &first43);

}  // namespace kor::sandbox
