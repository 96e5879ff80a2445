/*
 * Forced answers for the Chilean DTE providers. parse_dte_decision checks a control form,
 * DteDecisionPlan::add queues the result or clears a provider's function, and take gives each
 * request the oldest matching decision. Unlike the NF-e plan, matching uses only provider and
 * function, never a key, in the order the decisions were given.
 */
#include "dte_decisions.h"

#include <algorithm>
#include <stdexcept>

#include "codec.h"
#include "form.h"

namespace kor::sandbox {

DteDecision parse_dte_decision(const std::map<std::string, std::string> &form) {
  static const char *known[] = {"provider", "funcao",  "codigo", "mensagem", "detalhe",
                                "resposta", "prefixo", "count",  "clear"};
  // Any field outside the list fails the whole form.
  for (const auto &[name, ignored] : form)
    if (std::none_of(std::begin(known), std::end(known), [&](const char *k) { return name == k; }))
      throw std::invalid_argument("unknown decision field '" + name + "'");
  DteDecision d;
  d.provider = form_field(form, "provider");
  if (d.provider != "facele" && d.provider != "febos")
    throw std::invalid_argument("provider must be facele or febos");
  if (const std::string f = form_field(form, "funcao"); !f.empty()) d.funcao = f;
  // Without a funcao field the default generaDTE stays; obtieneDTE is accepted only with facele.
  if (d.funcao != "generaDTE" && !(d.provider == "facele" && d.funcao == "obtieneDTE"))
    throw std::invalid_argument("funcao must be generaDTE (or obtieneDTE for facele)");
  d.codigo = form_field(form, "codigo");
  d.mensagem = form_field(form, "mensagem");
  d.detalhe = form_field(form, "detalhe");
  d.resposta = form_field(form, "resposta");
  d.prefixo = form_field(form, "prefixo");
  if (!d.codigo.empty() && (!all_digits(d.codigo) || d.codigo.size() > 4))
    throw std::invalid_argument("codigo must be 1 to 4 digits");
  // Each provider has its own fields: detalhe and resposta only with febos, prefixo only with
  // facele.
  if (d.provider == "facele" && (!d.detalhe.empty() || !d.resposta.empty()))
    throw std::invalid_argument("detalhe and resposta are Febos answers");
  if (d.provider == "febos" && !d.prefixo.empty())
    throw std::invalid_argument("prefixo is a Facele answer");
  // '*' follows the prefix in the answer, so the prefix itself must not contain one.
  if (d.prefixo.find('*') != std::string::npos)
    throw std::invalid_argument("prefixo must not hold '*'");
  // resposta is the whole answer text, so it cannot be combined with codigo, mensagem or detalhe.
  if (!d.resposta.empty() && (!d.codigo.empty() || !d.mensagem.empty() || !d.detalhe.empty()))
    throw std::invalid_argument("resposta goes alone");
  for (const std::string *text : {&d.mensagem, &d.detalhe, &d.resposta, &d.prefixo})
    if (text->size() > 1000) throw std::invalid_argument("text longer than 1000");
  if (const std::string count = form_field(form, "count"); !count.empty()) {
    if (count != "-1" && !all_digits(count)) throw std::invalid_argument("count must be a number");
    // "-1" is accepted. A digit string too large for int makes stoi throw std::out_of_range.
    d.count = std::stoi(count);
  }
  if (const std::string clear = form_field(form, "clear"); !clear.empty()) {
    if (clear != "1") throw std::invalid_argument("clear must be 1");
    d.clear = true;
  }
  // A decision must force something or clear: "provider=febos&detalhe=x" alone is refused here.
  if (!d.clear && d.codigo.empty() && d.mensagem.empty() && d.resposta.empty() && d.prefixo.empty())
    throw std::invalid_argument("a decision needs codigo, mensagem, resposta, prefixo or clear=1");
  return d;
}

void DteDecisionPlan::add(const DteDecision &decision) {
  std::lock_guard lock(mutex_);
  if (decision.clear) {
    // Removes every waiting decision of the provider's function, whatever its count. The clear
    // itself is never queued, and any other fields it carries are ignored.
    std::erase_if(waiting_, [&](const DteDecision &w) {
      return w.provider == decision.provider && w.funcao == decision.funcao;
    });
    return;
  }
  // A count of 0 would answer no request, so it is not queued.
  if (decision.count != 0) waiting_.push_back(decision);
}

std::optional<DteDecision> DteDecisionPlan::take(const std::string &provider, const std::string &funcao) {
  std::lock_guard lock(mutex_);
  for (auto it = waiting_.begin(); it != waiting_.end(); ++it) {
    if (it->provider != provider || it->funcao != funcao) continue;
    DteDecision d = *it;
    // The first match in queue order wins. A negative count keeps it for every request, while
    // count 2 answers two requests before the next matching decision applies.
    if (it->count > 0 && --it->count == 0) waiting_.erase(it);
    return d;
  }
  return std::nullopt;
}

}  // namespace kor::sandbox
