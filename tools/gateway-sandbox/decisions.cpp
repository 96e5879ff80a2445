/*
 * Turns control forms into Decision values and queues them in DecisionPlan, which the authority
 * draws on once per request. parse_decision rejects unknown fields and malformed values before
 * anything is queued. add and take share waiting_ under the mutex, and take picks a decision for
 * the request's key ahead of a general one and counts it as used.
 */
#include "decisions.h"

#include <stdexcept>

#include "codec.h"
#include "form.h"

namespace kor::sandbox {

Decision parse_decision(const std::map<std::string, std::string> &form) {
  static const char *known[] = {"cStat", "xMotivo", "cMsg",  "xMsg",
                                "lote",  "chNFe",   "count", "funcao"};
  // Any field outside the list fails the whole form, so a misspelt name is not silently ignored.
  for (const auto &[name, ignored] : form) {
    bool ok = false;
    for (const char *k : known) ok = ok || name == k;
    if (!ok) throw std::invalid_argument("unknown decision field '" + name + "'");
  }
  Decision d;
  d.cStat = form_field(form, "cStat");
  // Only "none" or three digits, such as "110", pass; add treats "none" as a clear.
  if (d.cStat != "none" && (!all_digits(d.cStat) || d.cStat.size() != 3))
    throw std::invalid_argument("cStat must be three digits or none, not '" + d.cStat + "'");
  d.xMotivo = form_field(form, "xMotivo");
  if (d.xMotivo.size() > 255) throw std::invalid_argument("xMotivo longer than 255");
  d.cMsg = form_field(form, "cMsg");
  d.xMsg = form_field(form, "xMsg");
  if (!d.cMsg.empty() && (!all_digits(d.cMsg) || d.cMsg.size() > 4))
    throw std::invalid_argument("cMsg must be 1 to 4 digits");
  if (d.cMsg.empty() != d.xMsg.empty())
    throw std::invalid_argument("cMsg and xMsg go together");
  if (d.xMsg.size() > 200) throw std::invalid_argument("xMsg longer than 200");
  if (const std::string lote = form_field(form, "lote"); !lote.empty()) {
    if (lote != "0" && lote != "1") throw std::invalid_argument("lote must be 0 or 1");
    d.lote = lote == "1";
  }
  d.chNFe = form_field(form, "chNFe");
  if (!d.chNFe.empty() && (!all_digits(d.chNFe) || d.chNFe.size() != 44))
    throw std::invalid_argument("chNFe must be 44 digits");
  if (const std::string count = form_field(form, "count"); !count.empty()) {
    // "-1" is accepted. A digit string too large for int makes stoi throw std::out_of_range rather
    // than std::invalid_argument.
    if (count != "-1" && !all_digits(count)) throw std::invalid_argument("count must be a number");
    d.count = std::stoi(count);
  }
  if (const std::string funcao = form_field(form, "funcao"); !funcao.empty()) {
    if (funcao != "transmiteNFCe" && funcao != "cancelaTransmissaoNFCe")
      throw std::invalid_argument("funcao must be transmiteNFCe or cancelaTransmissaoNFCe");
    d.funcao = funcao;
  }
  return d;
}

void DecisionPlan::add(const Decision &decision) {
  std::lock_guard lock(mutex_);
  if (decision.cStat == "none") {
    std::erase_if(waiting_, [&](const Decision &d) {
      // A clear without a key removes every waiting decision of its function, keyed or not; a
      // clear with a key removes only that key's decisions.
      return d.funcao == decision.funcao && (decision.chNFe.empty() || d.chNFe == decision.chNFe);
    });
    return;
  }
  // A count of 0 would answer no request, so it is not queued; a negative count stays until
  // cleared.
  if (decision.count != 0) waiting_.push_back(decision);
}

std::optional<Decision> DecisionPlan::take(const std::string &funcao, const std::string &chNFe) {
  std::lock_guard lock(mutex_);
  auto pick = waiting_.end();
  for (auto it = waiting_.begin(); it != waiting_.end(); ++it) {
    // Example: with [general A, keyed for K] waiting, a request for K gets the keyed one even
    // though A came first, and a request for any other key gets A.
    if (it->funcao != funcao) continue;
    if (!it->chNFe.empty()) {
      if (it->chNFe == chNFe) {
        pick = it;
        break;
      }
    } else if (pick == waiting_.end()) {
      pick = it;
    }
  }
  if (pick == waiting_.end()) return std::nullopt;
  Decision chosen = *pick;
  // A negative count never decreases, so the decision answers every matching request; a positive
  // one is erased on its last use.
  if (pick->count > 0 && --pick->count == 0) waiting_.erase(pick);
  return chosen;
}

}  // namespace kor::sandbox
