// Running a module query the way every module method does.
#pragma once

#include <cstddef>
#include <string>

#include "hostlib/database.h"

namespace kor::paf {

// Closes the query, sets its parameters, opens it and returns its rows.
Rowset carregar(DataSet& q, const Params& params);

// A text for a column of at most `largura` characters: NULL when empty (an absent value),
// cut to the width otherwise.
Param texto_coluna(const std::string& valor, std::size_t largura);

}  // namespace kor::paf
