/*
 * Answers Febos generaDTE requests as pipe-separated text. A planned decision can replace the
 * whole body or force a refusal code before any field is read. Otherwise the internal id, the DTE
 * and its header are checked. The id is then recorded once per issuer, and the ledger issues the
 * folio through SiiCompletion. An acceptance carries a fresh random identifier of 32 hex digits.
 */
#include "febos_provider.h"

#include <cstdio>

#include "codec.h"

namespace kor::sandbox {
namespace {

const char *kAceito = "10";
// Code of a request the provider reads but refuses.
const char *kRechazo = "99";

Answer text_answer(std::string body, std::string outcome) {
  return {std::move(body), "febos " + std::move(outcome), "text/plain; charset=UTF-8"};
}

Answer rejection(const std::string &code, const std::string &message, const std::string &detail) {
  return text_answer(code + "|" + message + "|" + detail, code + " " + message + " (" + detail + ")");
}

bool internal_id_valid(const std::string &id) {
  // Leading zeros are refused except in "0" itself. The eight-digit cap keeps stol in range, and
  // then "99999999" still fails the final bound.
  return all_digits(id) && id.size() <= 8 && (id.size() == 1 || id[0] != '0') && std::stol(id) <= 99999998;
}

}  // namespace

FebosProvider::FebosProvider(DteLedger &ledger, DteDecisionPlan &decisions, SiiCompletion &completion)
    : ledger_(ledger), decisions_(decisions), completion_(completion), random_(std::random_device{}()) {}

std::string FebosProvider::new_identifier() {
  // Each draw changes the generator's state, so concurrent handle calls are serialized here.
  std::lock_guard lock(random_mutex_);
  char id[33];
  // Two 64-bit draws, each printed as 16 zero-padded hex digits, fill 32 characters plus the
  // terminator.
  std::snprintf(id, sizeof id, "%016llx%016llx", static_cast<unsigned long long>(random_()),
                static_cast<unsigned long long>(random_()));
  return id;
}

Answer FebosProvider::handle(const Pieces &pieces) {
  try {
    if (const std::string r = repeated_piece(pieces); !r.empty())
      return rejection(kRechazo, "Solicitud invalida", "pieza " + r + " repetida");
    const std::string funcao = piece(pieces, "P_FUNCAO");
    if (funcao != "generaDTE") return rejection(kRechazo, "Funcion no disponible", "'" + funcao + "'");
    const std::optional<DteDecision> decision = decisions_.take("febos", funcao);
    // A planned body goes out as-is, with no code, and before any field is checked.
    if (decision && !decision->resposta.empty()) return text_answer(decision->resposta, "as decided");
    if (decision && !decision->codigo.empty() && decision->codigo != kAceito)
      return rejection(decision->codigo, decision->mensagem.empty() ? "Documento rechazado" : decision->mensagem,
                       decision->detalhe.empty() ? "rechazo simulado" : decision->detalhe);

    const std::string rut = piece(pieces, "P_RUTEMISOR"), tipo = piece(pieces, "P_IDTPDTE"),
                      internal = piece(pieces, "P_INTERNALID");
    if (!internal_id_valid(internal))
      return rejection(kRechazo, "Documento rechazado", "P_INTERNALID '" + internal + "' invalido (0 a 99999998)");
    // false: the DTE travels as a form value, so its own declaration picks the encoding.
    XmlDoc dte = parse_dte(piece(pieces, "P_XML"), false);
    if (const std::string why = dte_problem(dte.get(), rut, tipo); !why.empty())
      return rejection(kRechazo, "Documento rechazado", why);
    // Recorded before issue runs. If completion then refuses, the id stays taken, and resending it
    // is answered "ya recibido".
    if (!ledger_.first_internal_id(rut, internal))
      return rejection(kRechazo, "Documento rechazado", "P_INTERNALID " + internal + " ya recibido");
    std::string problem;
    const auto folio =
        ledger_.issue(rut, tipo, [&](long long f) { return completion_.complete(dte.get(), f); }, &problem);
    if (!folio) return rejection(kRechazo, "Documento rechazado", problem);
    const std::string message =
        decision && !decision->mensagem.empty() ? decision->mensagem : "Documento emitido correctamente";
    return text_answer(std::string(kAceito) + "|" + std::to_string(*folio) + "|" + new_identifier() + "|" + message,
                       "10 folio " + std::to_string(*folio));
  } catch (const std::exception &e) {
    // Any exception becomes code 99 "Error interno", with its message as the detail.
    return rejection(kRechazo, "Error interno", e.what());
  }
}

}  // namespace kor::sandbox
