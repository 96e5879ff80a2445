#pragma once

#include <libxml/tree.h>

#include <filesystem>
#include <memory>
#include <string>

#include "clock.h"
#include "dte_ledger.h"
#include "signer.h"

namespace kor::sandbox {

inline constexpr const char *kSiiNamespace = "http://www.sii.cl/SiiDte";

// What a provider does to a DTE it accepts before the tax authority sees it, as the
// authority's schemas have it: the assigned folio replaces the shop's, elements only the
// provider reads (Febos) are left out, the document moves into the authority's namespace,
// gets its stamp (TED: the document's data signed with the key of a test folio
// authorisation, CAF) and time, and is signed (Documento, by the sandbox certificate); it
// then travels in the authority's envelope (EnvioBOLETA for 39 and 41, EnvioDTE for 61),
// itself signed. With a schema folder whose sii/ holds the envelope's schema, the envelope
// is checked against it and a document it refuses is refused.
class SiiCompletion {
 public:
  // `signing_key`: the PEM key of `signer`'s certificate, which also signs the test CAFs.
  // The CAF key is sii-caf-key.pem in the state folder. Throws std::runtime_error when a
  // key cannot be read.
  SiiCompletion(const std::filesystem::path &state_dir, const std::filesystem::path &signing_key,
                std::filesystem::path schema_dir, Signer &signer, Clock &clock);
  ~SiiCompletion();
  SiiCompletion(const SiiCompletion &) = delete;
  SiiCompletion &operator=(const SiiCompletion &) = delete;

  // The signed envelope to keep (ISO-8859-1), or why the document cannot be completed or
  // what the schema refuses.
  Completion complete(xmlDoc *dte, long long folio);

  // The envelope's schema for a document type, inside the schema folder's sii/.
  static const char *envelope_schema(const std::string &tipo);

 private:
  struct Keys;
  std::unique_ptr<Keys> keys_;
  std::filesystem::path schema_dir_;
  Signer &signer_;
  Clock &clock_;
};

}  // namespace kor::sandbox
