// SQL of the host schema that the sale documents' queries share (the NFC-e's and the rDE's):
// the sale with its branch, store, register and parameters; the items with their taxes and
// products; the issuer's address; the fee products; and SQLite's exact decimal arithmetic.
#pragma once

#include <string>

namespace kor::sale_sql {

// VENDA VE with its branch FI, store LJ, register CX and sale parameters PV.
inline constexpr const char* kSaleJoins =
    "FROM VENDA VE "
    "JOIN FILIAL FI ON FI.CDFILIAL = VE.CDFILIAL "
    "JOIN LOJA LJ ON LJ.CDFILIAL = VE.CDFILIAL AND LJ.CDLOJA = VE.CDLOJA "
    "JOIN CAIXA CX ON CX.CDFILIAL = VE.CDFILIAL AND CX.CDCAIXA = VE.CDCAIXA AND CX.CDLOJA = LJ.CDLOJA "
    "JOIN PARAVEND PV ON PV.CDFILIAL = VE.CDFILIAL ";

// The sale's items IT with their tax row IP, product PR (its external code PX when any) and
// the product's tax set-up at the branch AL: an item without a tax row drops out.
inline constexpr const char* kItemJoins =
    "JOIN ITEMVENDA IT ON IT.CDFILIAL = VE.CDFILIAL AND IT.CDCAIXA = VE.CDCAIXA "
    "AND IT.NRSEQVENDA = VE.NRSEQVENDA "
    "JOIN ITVENDAIMPOS IP ON IP.CDFILIAL = IT.CDFILIAL AND IP.CDCAIXA = IT.CDCAIXA "
    "AND IP.NRSEQVENDA = IT.NRSEQVENDA AND IP.NRSEQUITVEND = IT.NRSEQUITVEND "
    "JOIN PRODUTO PR ON PR.CDPRODUTO = IT.CDPRODUTO "
    "LEFT JOIN PRODEXTERNO PX ON PX.CDPRODUTO = PR.CDPRODUTO "
    "JOIN ALIQIMPFIS AL ON AL.CDFILIAL = VE.CDFILIAL AND AL.CDPRODUTO = IT.CDPRODUTO ";

// The issuer's address: the branch's address EF of the type FI.IDENDEMISFIL names, or the
// state registration's IE when the branch asks for it or has no such address.
inline constexpr const char* kIssuerAddressJoins =
    "LEFT JOIN ENDEFILI EF ON EF.CDFILIAL = FI.CDFILIAL AND EF.IDTPENDEFILI = FI.IDENDEMISFIL "
    "AND EF.IDTPENDEFILI IN ('C', 'E', 'X', 'P') "
    "LEFT JOIN INSCRESTAD IE ON IE.CDINSCESTA = FI.CDINSCESTA AND IE.CDEMPRESA = FI.CDEMPRESA "
    "AND (FI.IDENDEMISFIL = 'I' OR EF.CDFILIAL IS NULL) ";

// The item is one of the store's fee products with treatment 'P', whose surcharge belongs in
// the unit price: service and delivery by their own treatment, the excess fee by the service's.
inline constexpr const char* kFeeProduct =
    "((IT.CDPRODUTO = LJ.CDPRODTAXASERV AND LJ.IDTRATTAXASERV = 'P') OR "
    "(IT.CDPRODUTO = LJ.CDPRODTAXAENTR AND LJ.IDTRATTAXAENTR = 'P') OR "
    "(IT.CDPRODUTO = LJ.CDPRODTXEXCEDE AND LJ.IDTRATTAXASERV = 'P'))";

// The item's code as the branch sends it (PV.IDENVIACDBARXML): 'S' the bar code, 'X' the
// external code, otherwise (or when that one is null) the product's code. `nvl` is the
// dialect's NVL, ISNULL or COALESCE.
inline std::string item_code(const std::string& nvl) {
  return "CASE PV.IDENVIACDBARXML WHEN 'S' THEN " + nvl + "(PR.CDBARPRODUTO, PR.CDARVPROD) WHEN 'X' THEN " + nvl +
         "(PX.CDPRODUTOEXT, PR.CDARVPROD) ELSE PR.CDARVPROD END";
}

// SQLite keeps NUMERIC as binary doubles: `e` as a whole number of its 10^-scale units
// (scale 2 or 4; ROUND goes half away from zero, as a NUMERIC column rounds what it stores),
// and the divisor that brings such a number back.
inline std::string units(const std::string& e, int scale) {
  return "CAST(ROUND((" + e + ") * " + (scale == 2 ? "100" : "10000") + ") AS INTEGER)";
}
inline const char* divisor(int scale) { return scale == 2 ? "100.0" : "10000.0"; }

}  // namespace kor::sale_sql
