/*
 * Keeps the sandbox authority's record of NF-e keys in two maps, which only apply() fills, both
 * for lines read back from the journal at construction and for new records. record and
 * record_cancellation check their fields, append the tab-separated line to the journal, and then
 * apply that same line, so memory follows what the file holds. apply also passes each protocol to
 * note_number, which keeps sequence_ at the highest sequence seen; next_number continues counting
 * from there.
 */
#include "authority_state.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <stdexcept>
#include <vector>

namespace kor::sandbox {
namespace {

// cUF, CNPJ, model, series, number and emission type: what makes an NFC-e unique.
std::string natural_key(const std::string &chNFe) {
  // Keeps 31 of the 44 digits and drops positions 2-5 and 35-43, so two keys that differ only
  // there share one entry.
  return chNFe.substr(0, 2) + chNFe.substr(6, 14) + chNFe.substr(20, 14) + chNFe.substr(34, 1);
}

// A tab or line break would split a field or a line when the journal is read back.
bool clean(const std::string &field) {
  return field.find_first_of("\t\r\n") == std::string::npos;
}

}  // namespace

AuthorityState::AuthorityState(const std::filesystem::path &dir)
    : path_(dir / "nfe-authority.tsv"),
      journal_(path_, [this](const std::string &line, size_t number) { apply(line, number); }) {}

void AuthorityState::apply(const std::string &line, size_t number) {
  const auto f = split_tabs(line);
  const auto bad = [&] {
    return std::runtime_error(path_.string() + " line " + std::to_string(number) +
                              " cannot be read: " + line);
  };
  // Every line needs a kind and a 44-character key. Anything else stops loading, with the file
  // name and the line number (0 for lines applied by record).
  if (f.size() < 2 || f[1].size() != 44) throw bad();
  if (f[0] == "NFE" && f.size() == 6) {
    Nfe nfe{f[1], f[2], f[3], f[4], f[5], "", ""};
    // A later NFE line with the same natural key overwrites this mapping, so find_same_number
    // returns the newest key. The assignment below also replaces the whole entry, including any
    // cancellation fields.
    by_number_[natural_key(nfe.chNFe)] = nfe.chNFe;
    note_number(nfe.nProt);
    nfes_[nfe.chNFe] = std::move(nfe);
  } else if (f[0] == "CANC" && f.size() == 4) {
    auto it = nfes_.find(f[1]);
    if (it == nfes_.end()) {
      // A cancellation forced on a key the authority never saw.
      it = nfes_.emplace(f[1], Nfe{f[1], "", "", "", "", "", ""}).first;
    }
    it->second.canc_nProt = f[2];
    it->second.canc_dhRegEvento = f[3];
    note_number(f[2]);
  } else {
    throw bad();
  }
}

void AuthorityState::note_number(const std::string &number) {
  // Only 15-character protocols count. Digits 5 onward are the sequence, so "135250000000042"
  // gives 42, and text that does not parse is ignored.
  if (number.size() != 15) return;
  try {
    sequence_ = std::max(sequence_, std::stoll(number.substr(5)));
  } catch (const std::exception &) {
  }
}

void AuthorityState::append(const std::string &line) { journal_.append(line); }

std::optional<AuthorityState::Nfe> AuthorityState::find(const std::string &chNFe) const {
  auto it = nfes_.find(chNFe);
  if (it == nfes_.end()) return std::nullopt;
  return it->second;
}

std::optional<AuthorityState::Nfe> AuthorityState::find_same_number(const std::string &chNFe) const {
  if (chNFe.size() != 44) return std::nullopt;
  auto it = by_number_.find(natural_key(chNFe));
  if (it == by_number_.end()) return std::nullopt;
  return find(it->second);
}

void AuthorityState::record(const Nfe &nfe) {
  for (const auto *field : {&nfe.chNFe, &nfe.cStat, &nfe.nProt, &nfe.dhRecbto, &nfe.digVal})
    if (!clean(*field)) throw std::invalid_argument("field with a tab or line break");
  if (nfe.chNFe.size() != 44) throw std::invalid_argument("key of " + std::to_string(nfe.chNFe.size()) + " digits");
  // The journal is written first and memory second, so if append throws, the entry is not in
  // memory either.
  append("NFE\t" + nfe.chNFe + "\t" + nfe.cStat + "\t" + nfe.nProt + "\t" + nfe.dhRecbto + "\t" +
         nfe.digVal);
  apply("NFE\t" + nfe.chNFe + "\t" + nfe.cStat + "\t" + nfe.nProt + "\t" + nfe.dhRecbto + "\t" +
            nfe.digVal,
        0);
}

void AuthorityState::record_cancellation(const std::string &chNFe, const std::string &nProt,
                                         const std::string &dhRegEvento) {
  if (!clean(nProt) || !clean(dhRegEvento) || chNFe.size() != 44 || !clean(chNFe))
    throw std::invalid_argument("cancellation fields cannot be stored");
  const std::string line = "CANC\t" + chNFe + "\t" + nProt + "\t" + dhRegEvento;
  append(line);
  apply(line, 0);
}

std::string AuthorityState::next_number(const std::string &tpAmb, const std::string &cUF,
                                        const std::string &year2) {
  char seq[16];
  // The pre-increment makes the first number from an empty journal end in 0000000001. The modulo
  // keeps the value to ten digits. For example, "2", "50", "25" with sequence_ 41 give
  // "250250000000042".
  std::snprintf(seq, sizeof seq, "%010lld", ++sequence_ % 10000000000LL);
  return tpAmb.substr(0, 1) + cUF.substr(0, 2) + year2.substr(0, 2) + seq;
}

}  // namespace kor::sandbox
