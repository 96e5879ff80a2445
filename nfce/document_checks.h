// What the layout refuses in a sale's rows, found before its document is built: such a build
// fails with an error naming the column and the item, writes no file and asks no gateway.
#pragma once

#include <cstddef>

#include "hostlib/rowset.h"

namespace kor::nfce {

// A document numbers its items 1 to 990.
inline constexpr std::size_t kMaxItems = 990;

// Throws std::runtime_error naming the column (and the item) when adqVendaNFCe's rows cannot
// make a document the layout accepts: no rows, more than kMaxItems, a required sale column
// empty or out of shape, a negative or oversized quantity, price or amount, a tax code that
// is not of its length. Moves the cursor of `venda`.
void check_sale(Rowset& venda);

}  // namespace kor::nfce
