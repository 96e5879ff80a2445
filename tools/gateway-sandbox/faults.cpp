/*
 * Holds planned faults per path prefix under one mutex. set replaces a prefix's plan. next tries
 * every matching non-empty prefix, falls back to the "" entry, and counts down finite plans.
 */
#include "faults.h"

namespace kor::sandbox {

std::optional<FaultMode> parse_fault_mode(const std::string &text) {
  for (FaultMode m : {FaultMode::none, FaultMode::delay, FaultMode::http500, FaultMode::notxml,
                      FaultMode::truncated})
    if (text == to_string(m)) return m;
  return std::nullopt;
}

const char *to_string(FaultMode mode) {
  switch (mode) {
    case FaultMode::none: return "none";
    case FaultMode::delay: return "delay";
    case FaultMode::http500: return "http500";
    case FaultMode::notxml: return "notxml";
    case FaultMode::truncated: return "truncated";
  }
  return "?";
}

void FaultPlan::set(FaultMode mode, int count, int delay_ms, const std::string &path_prefix) {
  std::lock_guard lock(mutex_);
  // Mode none stores -1, but take refuses none anyway.
  by_prefix_[path_prefix] = Pending{Fault{mode, delay_ms}, mode == FaultMode::none ? -1 : count};
}

bool FaultPlan::take(Pending &p, Fault &out) {
  // A count of 2 yields two faults, then none; a negative count never reaches 0 and so lasts.
  if (p.fault.mode == FaultMode::none || p.remaining == 0) return false;
  if (p.remaining > 0) --p.remaining;
  out = p.fault;
  return true;
}

Fault FaultPlan::next(const std::string &path) {
  std::lock_guard lock(mutex_);
  Fault out;
  // The map walks prefixes in sorted order, so "/f" is tried before "/facele". An exhausted prefix
  // falls through to later ones, then to "".
  for (auto &[prefix, pending] : by_prefix_)
    if (!prefix.empty() && path.compare(0, prefix.size(), prefix) == 0 && take(pending, out))
      return out;
  if (auto it = by_prefix_.find(""); it != by_prefix_.end()) take(it->second, out);
  return out;
}

}  // namespace kor::sandbox
