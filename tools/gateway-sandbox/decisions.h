#pragma once

#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <string>

namespace kor::sandbox {

// An outcome forced on the authority instead of the one its checks would give.
struct Decision {
  std::string funcao = "transmiteNFCe";  // or "cancelaTransmissaoNFCe"
  std::string cStat;                     // the code to answer
  std::string xMotivo;                   // empty: the authority's text for the code
  std::string cMsg, xMsg;                // message for the taxpayer (MS lottery: cMsg 200)
  std::optional<bool> lote;              // code on the batch answer instead of the document's
  std::string chNFe;                     // only requests for this key; empty: any request
  int count = -1;                        // requests it holds for; < 0 until changed
};

// Reads a decision written as a form ("cStat=110&count=2&chNFe=..."), as the start option
// and the control endpoint take it. cStat "none" clears. Throws std::invalid_argument.
Decision parse_decision(const std::map<std::string, std::string> &form);

// Decisions waiting for requests: those for a key first, then the others in the order
// they were given; each holds for its count of requests of its function.
class DecisionPlan {
 public:
  // A decision with cStat "none" removes the waiting ones of its function (of its key only,
  // when it names one).
  void add(const Decision &decision);
  // The decision for this request, counted as used; nothing when none waits.
  std::optional<Decision> take(const std::string &funcao, const std::string &chNFe);

 private:
  std::mutex mutex_;
  std::deque<Decision> waiting_;
};

}  // namespace kor::sandbox
