#pragma once

#include <libxml/tree.h>

#include <string>

#include "dte_ledger.h"

namespace kor::sandbox {

// What a provider does to a DTE it accepts before the tax authority sees it: the folio it
// assigned replaces the one the shop sent, and elements only the provider reads (Febos)
// are left out.
class SiiCompletion {
 public:
  // The completed document to keep, or why it cannot be completed.
  Completion complete(xmlDoc *dte, long long folio);
};

}  // namespace kor::sandbox
