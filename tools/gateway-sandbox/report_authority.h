#pragma once

#include <cstdio>
#include <deque>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>

#include "answer.h"
#include "journal.h"

namespace kor::sandbox {

using Form = std::map<std::string, std::string>;

// An outcome of the fiscal-report authority forced on demand.
struct ReportDecision {
  std::string funcao;         // "transmiteFisco" or "consultaXmlFisco"
  std::string operacao;       // query only: SituacaoOperacaoCodigo (default "0")
  std::string processamento;  // SituacaoProcessamentoCodigo
  std::string descricao;      // empty: the authority's text for the code
  std::string recibo;         // query only: only queries of this receipt
  int count = -1;             // requests it holds for; < 0 until cleared
  bool clear = false;         // clears the waiting decisions of the function
};

// Reads a decision written as a form ("funcao=consultaXmlFisco&processamento=2&count=1").
// Throws std::invalid_argument on an unknown field or a malformed value.
ReportDecision parse_report_decision(const Form &form);

// The authority that receives the fiscal-register reports (Reduction Z, monthly stock):
// "transmiteFisco" checks a report and gives it a receipt; "consultaXmlFisco" answers how
// the report of a receipt was processed. Its receipts are kept in reports-authority.tsv in
// the state folder, written through, so a restart still knows them.
class ReportAuthority {
 public:
  // `queries_waiting`: how many queries of a receipt are answered "waiting" (processing
  // "0") before the report counts as processed ("1").
  ReportAuthority(const std::filesystem::path &state_dir, int queries_waiting);
  ReportAuthority(const ReportAuthority &) = delete;
  ReportAuthority &operator=(const ReportAuthority &) = delete;

  Answer transmiteFisco(const Form &form);
  Answer consultaXmlFisco(const Form &form);
  void add(const ReportDecision &decision);

  const std::filesystem::path &file() const { return path_; }
  size_t size() const { return recibos_.size(); }

 private:
  struct Recibo {
    std::string documento;     // root element of the report
    int consultas = 0;         // queries answered so far
    std::string processamento; // final processing code once processed ("1", "2", "3")
  };
  std::optional<ReportDecision> take(const std::string &funcao, const std::string &recibo);
  void apply(const std::string &line, size_t number);
  void append(const std::string &line);

  std::mutex mutex_;
  std::filesystem::path path_;
  int queries_waiting_;
  std::map<std::string, Recibo> recibos_;
  long long sequence_ = 0;
  std::deque<ReportDecision> decisions_;
  Journal journal_;  // last: reading it back fills the members above
};

// The authority's text for a processing code of a report.
std::string report_processing_text(const std::string &codigo);

}  // namespace kor::sandbox
