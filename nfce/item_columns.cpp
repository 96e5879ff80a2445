// The item columns of adqVendaNFCe and the reads the item loop shares.
#include <charconv>
#include <stdexcept>
#include <string>

#include "hostlib/text.h"
#include "nfce/item_taxes.h"

namespace kor::nfce {
namespace {

// Pairs a pointer to an int member of ItemColumns with its column's name, so that one table drives
// both the lookup and the cache check.
struct Entry {
  int ItemColumns::*index;
  std::string_view name;
};

// The #name operator makes the member's name the column's name, so every member must be spelt
// exactly like its column.
#define KOR_ITEM_COLUMN(name) Entry{&ItemColumns::name, #name}
constexpr Entry kColumns[] = {
    KOR_ITEM_COLUMN(QTPRODVEND),      KOR_ITEM_COLUMN(VRUNITVEND),      KOR_ITEM_COLUMN(VRACRITVEND),
    KOR_ITEM_COLUMN(VRDESITVEND),     KOR_ITEM_COLUMN(CDARVPROD),       KOR_ITEM_COLUMN(NMPRODUTO),
    KOR_ITEM_COLUMN(SGUNIDADE),       KOR_ITEM_COLUMN(CDCLASFISC),      KOR_ITEM_COLUMN(CDCFOPPFIS),
    KOR_ITEM_COLUMN(CDCEST),          KOR_ITEM_COLUMN(CDCBENEF),        KOR_ITEM_COLUMN(IDTPIMPOSFIS),
    KOR_ITEM_COLUMN(VRPEALIMPFIS),    KOR_ITEM_COLUMN(VRPEALIMPFISEF),  KOR_ITEM_COLUMN(CDCSTICMS),
    KOR_ITEM_COLUMN(VRPERCREDUCAO),   KOR_ITEM_COLUMN(VRPERCREDUCAOEF), KOR_ITEM_COLUMN(VRIMPOPRODIT),
    KOR_ITEM_COLUMN(VRIMPOPRODREDUZ), KOR_ITEM_COLUMN(VRALIQFCP),       KOR_ITEM_COLUMN(VRALIQICMSDES),
    KOR_ITEM_COLUMN(VRALIQCREDPRES),  KOR_ITEM_COLUMN(CDCCREDPRES),     KOR_ITEM_COLUMN(VRTOTTRIBIBPT),
    KOR_ITEM_COLUMN(CDCSTPISCOF),     KOR_ITEM_COLUMN(VRALIQPIS),       KOR_ITEM_COLUMN(VRALIQCOFINS),
    KOR_ITEM_COLUMN(VRBCPISCOFINS),   KOR_ITEM_COLUMN(VRALIQISS),       KOR_ITEM_COLUMN(CDITEMLISTASERV),
    KOR_ITEM_COLUMN(IDEXIGIBILISS),   KOR_ITEM_COLUMN(CDSERVICOISS),    KOR_ITEM_COLUMN(IDINCENTIVOISS),
    KOR_ITEM_COLUMN(CDCSTIS),         KOR_ITEM_COLUMN(CDCLASTRIBIS),    KOR_ITEM_COLUMN(VRBASECALCIS),
    KOR_ITEM_COLUMN(VRPERIS),         KOR_ITEM_COLUMN(VRPERISESP),      KOR_ITEM_COLUMN(VRIMPIS),
    KOR_ITEM_COLUMN(CDCSTIC),         KOR_ITEM_COLUMN(CDCLASTRIBIC),    KOR_ITEM_COLUMN(VRBASECALCIC),
    KOR_ITEM_COLUMN(VRPERIBSUF),      KOR_ITEM_COLUMN(VRIMPIBSUF),      KOR_ITEM_COLUMN(VRPERIBSUFREDU),
    KOR_ITEM_COLUMN(VRIMPIBSUFREDU),  KOR_ITEM_COLUMN(VRALIQEFEIBSUF),  KOR_ITEM_COLUMN(VRPERIBSMUN),
    KOR_ITEM_COLUMN(VRIMPIBSMUN),     KOR_ITEM_COLUMN(VRPERIBSMUNREDU), KOR_ITEM_COLUMN(VRIMPIBSMUNREDU),
    KOR_ITEM_COLUMN(VRALIQEFEIBSMUN), KOR_ITEM_COLUMN(VRPERCBS),        KOR_ITEM_COLUMN(VRIMPCBS),
    KOR_ITEM_COLUMN(VRPERCBSREDU),    KOR_ITEM_COLUMN(VRIMPCBSREDU),    KOR_ITEM_COLUMN(VRALIQEFECBS),
    KOR_ITEM_COLUMN(IDTPAMBNFCE),     KOR_ITEM_COLUMN(CDESTADOIBGE),    KOR_ITEM_COLUMN(CDMUNICIBGE),
    KOR_ITEM_COLUMN(IDADESAOREFTRIB),
};
#undef KOR_ITEM_COLUMN

}  // namespace

// The last resolution is kept per thread. It is reused only while each cached index still falls
// inside the current rowset's column list and names the same column there. Otherwise every index
// is looked up again with require.
ItemColumns ItemColumns::of(const Rowset& venda) {
  thread_local ItemColumns last{};
  thread_local bool resolved = false;
  const auto& names = venda.columns();
  if (resolved) {
    bool same = true;
    for (const auto& e : kColumns) {
      const int i = last.*e.index;
      // A negative cached index becomes a huge value under size_t, so it also fails the bounds
      // test.
      if (size_t(i) >= names.size() || !same_column_name(names[size_t(i)], e.name)) {
        same = false;
        break;
      }
    }
    if (same) return last;
  }
  ItemColumns fresh;
  for (const auto& e : kColumns) fresh.*e.index = venda.require(e.name);
  last = fresh;
  resolved = true;
  return fresh;
}

// A seven-character CDMUNICIBGE is used as is; a shorter one gets CDESTADOIBGE in front. For
// example, state "35" and municipality "50308" give "3550308".
std::string municipio_fg(const Rowset& venda, int cdestadoibge, int cdmunicibge) {
  const std::string& mun = venda.text(cdmunicibge);
  if (utf8_length(mun) == 7) return mun;
  return venda.text(cdestadoibge) + mun;
}

double item_base(const ItemValues& v) {
  // With no surcharge and no discount, the gross is returned untouched.
  if (v.surcharge == 0 && v.discount == 0) return v.gross;
  // Surcharge and discount are whole cents, so only the product's fraction of a cent, which
  // the truncated gross dropped, decides the truncation of the sum. The fraction has the
  // product's sign: it changes the sum's cents only when the sum has the other sign (a
  // positive product's fraction lifts a negative sum towards zero, and the reverse).
  const double cents = RoundDec(v.gross + v.surcharge - v.discount, 2);
  const double product = v.quantity * v.price;
  // When the sum rounds to zero, or the gross equals the product to 14 decimals (no fraction was
  // dropped), the rounded sum is already exact.
  if (cents == 0 || v.gross == RoundDec(product, 14)) return cents;
  // Example: quantity 0.333 at price 1 has gross 0.33 and a dropped 0.003. A discount of 0.50
  // gives cents = -0.17, but -0.167 truncates towards zero to -0.16, which is returned.
  if (product > 0 && cents < 0) return RoundDec(cents + 0.01, 2);
  if (product < 0 && cents > 0) return RoundDec(cents - 0.01, 2);
  return cents;
}

// The whole cell must parse as an integer. Otherwise the message names the column, the text and
// the item, e.g. "CDCFOPPFIS 'x' of item 3 is not an integer".
long long code_value(const Rowset& venda, int col, std::string_view column, int nItem) {
  const std::string& text = venda.text(col);
  if (auto v = parse_integer(text)) return *v;
  throw std::runtime_error(std::string(column) + " '" + text + "' of item " + std::to_string(nItem) +
                           " is not an integer");
}

// Builds a message of the same shape as code_value's from the cell's column, value and expected
// kind. The error is returned, not thrown, so the caller throws it.
std::runtime_error item_value_error(const BadCell& e, int nItem) {
  return std::runtime_error(e.column() + " '" + e.value() + "' of item " + std::to_string(nItem) + " is not " +
                            e.expected());
}

}  // namespace kor::nfce
