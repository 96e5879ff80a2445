// Running a module query the way every module method does.
#pragma once

#include "hostlib/database.h"

namespace kor::paf {

// Closes the query, sets its parameters, opens it and returns its rows.
Rowset carregar(DataSet& q, const Params& params);

}  // namespace kor::paf
