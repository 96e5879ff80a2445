/*
 * Builds one ledger, one decision plan and one completion, and hands them to both providers, so
 * Facele and Febos draw from the same folio series per issuer and type.
 */
#include "dte_providers.h"

#include "form.h"

namespace kor::sandbox {

DteProviders::DteProviders(const std::filesystem::path &state_dir, const std::filesystem::path &signing_key,
                           const std::filesystem::path &schema_dir, Signer &signer, Clock &clock)
    : ledger_(state_dir), completion_(state_dir, signing_key, schema_dir, signer, clock), facele_(ledger_, decisions_, completion_), febos_(ledger_, decisions_, completion_) {}

std::string DteProviders::provider_of(const std::string &path) {
  for (const char *p : {"facele", "febos"})
    if (path.compare(0, std::char_traits<char>::length(p) + 1, std::string("/") + p) == 0) return p;
  return {};
}

Answer DteProviders::handle(const std::string &provider, const std::string &body) {
  const Pieces pieces = decode_form_pieces(body);
  // The body is decoded in arrival order with repeats kept; any name other than "facele" goes to
  // Febos.
  return provider == "facele" ? facele_.handle(pieces) : febos_.handle(pieces);
}

}  // namespace kor::sandbox
