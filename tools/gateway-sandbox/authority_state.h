#pragma once

#include <cstdio>
#include <filesystem>
#include <map>
#include <optional>
#include <string>

#include "journal.h"

namespace kor::sandbox {

// What the NF-e authority remembers: every key it authorised or denied, with the digest
// and protocol, and the cancellations. Kept as an append-only journal in the state
// folder (nfe-authority.tsv), read back at start, so a restart forgets nothing.
// Not thread-safe: the authority serialises its requests.
class AuthorityState {
 public:
  struct Nfe {
    std::string chNFe, cStat, nProt, dhRecbto, digVal;  // cStat 100/150, or a denial
    std::string canc_nProt, canc_dhRegEvento;            // empty while not cancelled
  };

  // Throws std::runtime_error when the journal cannot be opened or holds a line it
  // cannot read (an unfinished last line, from a crash mid-write, is dropped).
  explicit AuthorityState(const std::filesystem::path &dir);
  AuthorityState(const AuthorityState &) = delete;
  AuthorityState &operator=(const AuthorityState &) = delete;

  std::optional<Nfe> find(const std::string &chNFe) const;
  // The NFC-e that holds the same number: state, issuer, model, series, number and
  // emission type (the key's other digits may differ).
  std::optional<Nfe> find_same_number(const std::string &chNFe) const;

  // Both write the journal line through before returning.
  void record(const Nfe &nfe);
  void record_cancellation(const std::string &chNFe, const std::string &nProt,
                           const std::string &dhRegEvento);

  // A fresh 15-digit number: environment, state code, two-digit year, ten-digit sequence.
  std::string next_number(const std::string &tpAmb, const std::string &cUF,
                          const std::string &year2);

  const std::filesystem::path &file() const { return path_; }
  size_t size() const { return nfes_.size(); }

 private:
  void apply(const std::string &line, size_t number);
  void append(const std::string &line);
  void note_number(const std::string &number);

  std::filesystem::path path_;
  std::map<std::string, Nfe> nfes_;
  std::map<std::string, std::string> by_number_;  // natural key -> chNFe
  long long sequence_ = 0;
  Journal journal_;  // last: reading it back fills the members above
};

}  // namespace kor::sandbox
