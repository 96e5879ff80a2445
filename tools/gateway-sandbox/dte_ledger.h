#pragma once

#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>

#include "journal.h"

namespace kor::sandbox {

// What a provider makes of a DTE it accepts, given the folio it assigned: the completed
// document to keep, or why it refuses it (the folio then stays free).
struct Completion {
  std::string document;
  std::string problem;
};

// The folios the providers assigned, per issuer and type (one series per issuer and type,
// whichever provider issues), and the completed documents. The journal dte-ledger.tsv in
// the state folder is written through and read back at start; each document is the file
// dte/<rut>_<type>_<folio>.xml.
class DteLedger {
 public:
  // Throws std::runtime_error when the journal cannot be opened or read.
  explicit DteLedger(const std::filesystem::path &state_dir);
  DteLedger(const DteLedger &) = delete;
  DteLedger &operator=(const DteLedger &) = delete;

  // Offers the next folio of the issuer and type to `complete`; when it gives a document,
  // the folio is taken and the document kept. Returns the folio, or nothing with the
  // problem in *problem. Requests are served one at a time here.
  std::optional<long long> issue(const std::string &rut, const std::string &tipo,
                                 const std::function<Completion(long long folio)> &complete,
                                 std::string *problem);

  // The kept document, or nothing when that folio was never issued.
  std::optional<std::string> document(const std::string &rut, const std::string &tipo,
                                      long long folio) const;
  std::filesystem::path document_path(const std::string &rut, const std::string &tipo,
                                      long long folio) const;

  // False when this internal identifier of the issuer came before; otherwise remembers it.
  bool first_internal_id(const std::string &rut, const std::string &id);

  const std::filesystem::path &file() const { return journal_.file(); }

 private:
  void apply(const std::string &line, size_t number);

  mutable std::mutex mutex_;
  std::filesystem::path dir_;
  std::map<std::string, long long> last_folio_;  // "<rut>\t<type>" -> last folio
  std::set<std::string> internal_ids_;            // "<rut>\t<id>"
  Journal journal_;  // last: reading it back fills the members above
};

}  // namespace kor::sandbox
