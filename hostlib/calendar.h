// Month boundaries of the host library.
#pragma once

#include "hostlib/datetime.h"

namespace kor {

// The first day of the date's month, at 00:00:00. Throws std::invalid_argument when the
// date is not valid.
DateTime PriDiaMes(const DateTime& date);

// The last day of the date's month (29 February in leap years), at 00:00:00. Throws
// std::invalid_argument when the date is not valid.
DateTime UltimoDiaMes(const DateTime& date);

}  // namespace kor
