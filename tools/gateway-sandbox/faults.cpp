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

void FaultPlan::set(FaultMode mode, int count, int delay_ms) {
  std::lock_guard lock(mutex_);
  fault_ = Fault{mode, delay_ms};
  remaining_ = mode == FaultMode::none ? -1 : count;
}

Fault FaultPlan::next() {
  std::lock_guard lock(mutex_);
  if (fault_.mode == FaultMode::none || remaining_ == 0) return Fault{};
  if (remaining_ > 0) --remaining_;
  return fault_;
}

}  // namespace kor::sandbox
