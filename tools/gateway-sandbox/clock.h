#pragma once

#include <mutex>
#include <optional>
#include <string>

namespace kor::sandbox {

// The authority's clock as it appears in dhRecbto (yyyy-mm-ddThh:mm:ss±hh:mm).
// Either the system clock shown in a fixed UTC offset, or a fixed instant.
// Seconds since the epoch of a date-time with offset (yyyy-mm-ddThh:mm:ss±hh:mm);
// throws std::invalid_argument on any other text.
long long epoch_seconds(const std::string &date_time);

class Clock {
 public:
  // Throws std::invalid_argument on text that is not a valid date-time with offset.
  void set_fixed(const std::string &dhRecbto);
  // System time in the given offset ("-03:00"); throws std::invalid_argument.
  void set_system(const std::string &offset);
  std::string now() const;

 private:
  mutable std::mutex mutex_;
  std::optional<std::string> fixed_;
  int offset_minutes_ = -180;
};

}  // namespace kor::sandbox
