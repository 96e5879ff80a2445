#pragma once

#include <map>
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
// otherwise that many requests, then none again. A fault set for a path prefix (a
// provider's "/facele") holds only for requests whose path begins with it, and goes
// before the fault set for every path.
class FaultPlan {
 public:
  void set(FaultMode mode, int count, int delay_ms, const std::string &path_prefix = "");
  Fault next(const std::string &path = "");

 private:
  struct Pending {
    Fault fault;
    int remaining = -1;
  };
  static bool take(Pending &p, Fault &out);

  std::mutex mutex_;
  std::map<std::string, Pending> by_prefix_;  // "" holds for every path
};

}  // namespace kor::sandbox
