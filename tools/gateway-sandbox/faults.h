#pragma once

#include <mutex>
#include <optional>
#include <string>

namespace kor::sandbox {

enum class FaultMode { none, delay, http500, notxml, truncated };

std::optional<FaultMode> parse_fault_mode(const std::string &text);
const char *to_string(FaultMode mode);

struct Fault {
  FaultMode mode = FaultMode::none;
  int delay_ms = 0;
};

// The fault the next gateway requests get. count < 0: every request until changed;
// otherwise that many requests, then none again.
class FaultPlan {
 public:
  void set(FaultMode mode, int count, int delay_ms);
  Fault next();

 private:
  std::mutex mutex_;
  Fault fault_;
  int remaining_ = -1;
};

}  // namespace kor::sandbox
