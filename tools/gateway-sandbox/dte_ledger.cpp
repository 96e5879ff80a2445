/*
 * Keeps, per issuer and type, the last folio handed out, and the internal identifiers already
 * seen. Both are rebuilt at construction by replaying the journal through apply, then extended by
 * appending one journal line per change. issue asks a callback to complete the document for the
 * proposed folio, writes its file, journals the folio and only then advances the in-memory
 * counter. document serves a file only for a folio at or below that counter. One mutex serializes
 * issue, document and first_internal_id.
 */
#include "dte_ledger.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <vector>

namespace kor::sandbox {
namespace fs = std::filesystem;
namespace {

// Values are joined with tabs into map keys and journal lines, and rut and tipo become part of a
// file name. So the empty string, tabs, line breaks, both path separators and the names "." and
// ".." are refused.
bool storable(const std::string &s) {
  return !s.empty() && s.find_first_of("\t\r\n/\\") == std::string::npos && s != "." && s != "..";
}

}  // namespace

DteLedger::DteLedger(const fs::path &state_dir)
    : dir_(state_dir / "dte"),
      journal_(state_dir / "dte-ledger.tsv", [this](const std::string &line, size_t number) { apply(line, number); }) {
  fs::create_directories(dir_);
}

void DteLedger::apply(const std::string &line, size_t number) {
  const auto f = split_tabs(line);
  try {
    if (f.size() == 4 && f[0] == "FOLIO") {
      // operator[] starts an unseen key at 0, and max keeps a later, lower line from lowering the
      // counter: lines with folio 5 and then 3 leave 5.
      long long &last = last_folio_[f[1] + "\t" + f[2]];
      last = std::max(last, std::stoll(f[3]));
      return;
    }
    if (f.size() == 3 && f[0] == "INTERNALID") {
      internal_ids_.insert(f[1] + "\t" + f[2]);
      return;
    }
  } catch (const std::exception &) {
  }
  // Reached both by a line of the wrong shape and by a std::stoll failure caught above, so a
  // corrupt journal stops construction instead of leaving a series short.
  throw std::runtime_error("dte-ledger.tsv:" + std::to_string(number) + ": unreadable line");
}

fs::path DteLedger::document_path(const std::string &rut, const std::string &tipo,
                                  long long folio) const {
  return dir_ / (rut + "_" + tipo + "_" + std::to_string(folio) + ".xml");
}

std::optional<long long> DteLedger::issue(const std::string &rut, const std::string &tipo,
                                          const std::function<Completion(long long)> &complete,
                                          std::string *problem) {
  if (!storable(rut) || !storable(tipo)) throw std::invalid_argument("issuer or type cannot be stored");
  std::lock_guard lock(mutex_);
  const std::string key = rut + "\t" + tipo;
  // An unseen key starts at 0 through operator[], so the first folio of any series is 1.
  const long long folio = last_folio_[key] + 1;
  Completion c = complete(folio);
  // A refusal returns before anything is written or journaled, so the same folio is offered again
  // on the next call.
  if (!c.problem.empty()) {
    if (problem) *problem = c.problem;
    return std::nullopt;
  }
  // The document first: a journal line never names a folio without its file.
  const fs::path file = document_path(rut, tipo, folio), tmp = fs::path(file) += ".tmp";
  {
    std::ofstream out(tmp, std::ios::binary);
    out << c.document;
    if (!out.flush()) throw std::runtime_error("cannot write " + tmp.string());
  }
  // Renamed only after the flush succeeded, so the final name never holds a partly written
  // document.
  fs::rename(tmp, file);
  journal_.append("FOLIO\t" + key + "\t" + std::to_string(folio));
  // Advanced only after append returns; if append throws, memory still matches the journal, and
  // the file is rewritten when that folio is offered again.
  last_folio_[key] = folio;
  return folio;
}

std::optional<std::string> DteLedger::document(const std::string &rut, const std::string &tipo,
                                               long long folio) const {
  if (!storable(rut) || !storable(tipo)) return std::nullopt;
  std::lock_guard lock(mutex_);
  auto it = last_folio_.find(rut + "\t" + tipo);
  // Folios below 1 or above the journaled counter are refused without touching the disk, so a file
  // left by an unjournaled write is never served.
  if (it == last_folio_.end() || folio < 1 || folio > it->second) return std::nullopt;
  std::ifstream in(document_path(rut, tipo, folio), std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

bool DteLedger::first_internal_id(const std::string &rut, const std::string &id) {
  if (!storable(rut) || !storable(id)) throw std::invalid_argument("identifier cannot be stored");
  std::lock_guard lock(mutex_);
  const std::string key = rut + "\t" + id;
  // A repeat returns false without a new journal line; a new one is journaled before it is
  // remembered.
  if (internal_ids_.count(key)) return false;
  journal_.append("INTERNALID\t" + key);
  internal_ids_.insert(key);
  return true;
}

}  // namespace kor::sandbox
