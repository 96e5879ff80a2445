#pragma once

#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <string>

namespace kor::sandbox {

// An answer of a DTE provider forced on demand, for one provider and function.
struct DteDecision {
  std::string provider;              // "facele" or "febos"
  std::string funcao = "generaDTE";  // Facele also "obtieneDTE"
  std::string codigo;    // Facele estadoOperacion, Febos answer code; empty: the provider's own
  std::string mensagem;  // descripcionOperacion / the Febos message; empty: the provider's text
  std::string detalhe;   // Febos rejection detail
  std::string resposta;  // Febos: the whole answer text, as given
  std::string prefixo;   // Facele: text put ahead of the answer, followed by "*"
  int count = -1;        // requests it holds for; < 0 until cleared
  bool clear = false;    // clears the waiting decisions of the provider's function
};

// Reads a decision written as a form ("provider=febos&codigo=99&count=1"). Throws
// std::invalid_argument on an unknown field or a malformed value.
DteDecision parse_dte_decision(const std::map<std::string, std::string> &form);

class DteDecisionPlan {
 public:
  void add(const DteDecision &decision);
  // The first waiting decision for this provider's function, counted as used.
  std::optional<DteDecision> take(const std::string &provider, const std::string &funcao);

 private:
  std::mutex mutex_;
  std::deque<DteDecision> waiting_;
};

}  // namespace kor::sandbox
