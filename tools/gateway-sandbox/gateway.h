#pragma once

#include <map>
#include <set>
#include <string>

#include "clock.h"
#include "signer.h"

namespace kor::sandbox {

// Code of every error answer; xMotivo says what was wrong.
inline constexpr const char *kErroCStat = "999";

struct Answer {
  std::string body;
  std::string outcome;  // short text for the request log
};

// <erro><cStat>999</cStat><xMotivo>motivo</xMotivo></erro>
std::string error_document(const std::string &motivo);

// Answers one decoded gateway request by its P_FUNCAO. Always an XML text: the
// function's answer, or the error document for anything it cannot serve.
class Gateway {
 public:
  // `certificates`: the certificate identifiers the gateway holds; empty accepts any.
  Gateway(Signer &signer, Clock &clock, std::set<std::string> certificates = {})
      : signer_(signer), clock_(clock), certificates_(std::move(certificates)) {}
  Answer handle(const std::map<std::string, std::string> &form);

 private:
  Answer assinaStrCert(const std::map<std::string, std::string> &form);
  Answer statusServicoNFCe(const std::map<std::string, std::string> &form);

  Signer &signer_;
  Clock &clock_;
  std::set<std::string> certificates_;
};

}  // namespace kor::sandbox
