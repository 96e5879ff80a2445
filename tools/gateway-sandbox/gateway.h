#pragma once

#include <map>
#include <set>
#include <string>

#include "answer.h"
#include "clock.h"
#include "nfe_authority.h"
#include "report_authority.h"
#include "signer.h"

namespace kor::sandbox {

// Code of every error answer; xMotivo says what was wrong.
inline constexpr const char *kErroCStat = "999";

// <erro><cStat>999</cStat><xMotivo>motivo</xMotivo></erro>
std::string error_document(const std::string &motivo);

// Answers one decoded gateway request by its P_FUNCAO. Always an XML text: the
// function's answer, or the error document for anything it cannot serve.
class Gateway {
 public:
  // `certificates`: the certificate identifiers the gateway holds; empty accepts any.
  // `authority`: the NF-e authority the transmissions reach; without one they are refused.
  // `reports`: the fiscal-report authority; without one report transmissions are refused.
  Gateway(Signer &signer, Clock &clock, std::set<std::string> certificates = {},
          NfeAuthority *authority = nullptr, ReportAuthority *reports = nullptr)
      : signer_(signer), clock_(clock), certificates_(std::move(certificates)),
        authority_(authority), reports_(reports) {}
  Answer handle(const std::map<std::string, std::string> &form);

 private:
  Answer assinaStrCert(const std::map<std::string, std::string> &form);
  Answer statusServicoNFCe(const std::map<std::string, std::string> &form);

  Signer &signer_;
  Clock &clock_;
  std::set<std::string> certificates_;
  NfeAuthority *authority_;
  ReportAuthority *reports_;
};

}  // namespace kor::sandbox
