// The queries and commands of the Paraguayan part. adqVendaSignature is written once, with
// the few expressions its dialects write differently as fields.
#include <fmt/format.h>

#include <string>

#include "hostlib/sale_sql.h"
#include "paraguay/paraguay_part.h"

namespace kor {
namespace {

// The per-database pieces of the sale query: the name of the null-coalescing function and builders
// for the whole-quantity test, sums and additions.
struct DialectSql {
  const char* nvl;
  // The quantity q has no digit beyond the first decimal.
  std::string (*whole)(const std::string& q);
  // The sum of values with `scale` decimals over a group's rows.
  std::string (*sum)(const std::string& e, int scale);
  // a + b, both with `scale` decimals.
  std::string (*add)(const std::string& a, const std::string& b, int scale);
};

// Server dialects sum and add decimals exactly, so they ignore the scale.
std::string server_sum(const std::string& e, int) { return "SUM(" + e + ")"; }
std::string server_add(const std::string& a, const std::string& b, int) { return a + " + " + b; }

// SQLite keeps NUMERIC as binary doubles: sums are taken over whole numbers of the column's
// smallest unit and divided back once, so every dialect gives the same values.
using sale_sql::divisor;
using sale_sql::units;
// The column's values are summed as whole units of the given scale and divided back once, then
// cast to REAL.
std::string sqlite_sum(const std::string& e, int scale) {
  return "CAST(SUM(" + units(e, scale) + ") / " + divisor(scale) + " AS REAL)";
}
std::string sqlite_add(const std::string& a, const std::string& b, int scale) {
  return "CAST((" + units(a, scale) + " + " + units(b, scale) + ") / " + divisor(scale) + " AS REAL)";
}

// The test holds when q minus q cut to one decimal is zero, so 2.5 passes and 2.55 does not.
const DialectSql kOracle{"NVL", [](const std::string& q) { return q + " - TRUNC(" + q + ", 1) = 0"; }, server_sum,
                         server_add};
const DialectSql kMssql{"ISNULL", [](const std::string& q) { return q + " - ROUND(" + q + ", 1, 1) = 0"; },
                        server_sum, server_add};
const DialectSql kPostgresql{"COALESCE", [](const std::string& q) { return q + " - TRUNC(" + q + ", 1) = 0"; },
                             server_sum, server_add};
// At scale 4, 2.5 becomes 25000, a multiple of 1000; 2.55 becomes 25500 and fails.
const DialectSql kSqlite{"COALESCE", [](const std::string& q) { return units(q, 4) + " % 1000 = 0"; }, sqlite_sum,
                         sqlite_add};

// The columns a grouped row shares: the sale's and issuer's, the product and its taxes, and
// the unit price.
const char* const kGroupColumns =
    "CDINSCESTA, CDLOJA, CDCAIXA, NRTIMBRESIGNA, DTTIMBRESIGNA, NMRAZSOCFILI, DSENDEIEST, NRENDEFILISEP, "
    "NRTELEFILI, DSEMAILFILI, NRINSCRCONS, NMCONSVEND, IDTPAMBNFCE, CDFILIAL, NRSEQVENDA, "
    "CDPRODUTO, CDARVPROD, NMPRODUTO, SGUNIDADE, IDTPIMPOSFIS, VRPEALPRODIT, VRPRBCREDUICMS, VRUNITVEND";

// B holds one row per sale item. Rows with IDAGRUPA 'S' merge when all kGroupColumns match, unit
// price included, summing quantity, discount and surcharge and taking the lowest item number.
// Other rows pass through, and everything is ordered by item number. Grouping needs the branch's
// PV.IDAGRUPITEMXML = 'S' and a quantity that passes the whole test. For fee products the
// surcharge moves into the unit price and is zeroed as a surcharge.
std::string venda_sql(const DialectSql& d) {
  const std::string nvl = d.nvl;
  const std::string fee = sale_sql::kFeeProduct;
  return fmt::format(
      "WITH B AS ("
      "SELECT FI.CDINSCESTA, VE.CDLOJA, VE.CDCAIXA, PV.NRTIMBRESIGNA, PV.DTTIMBRESIGNA, FI.NMRAZSOCFILI, "
      "{nvl}(IE.DSENDEIEST, EF.DSENDEFILI) AS DSENDEIEST, EF.NRENDEFILISEP, FI.NRTELEFILI, FI.DSEMAILFILI, "
      "VE.NRINSCRCONS, VE.NMCONSVEND, VE.IDTPAMBNFCE, VE.CDFILIAL, VE.NRSEQVENDA, "
      "IT.NRSEQUITVEND, IT.CDPRODUTO, "
      "{item_code} AS CDARVPROD, "
      "PR.NMPRODUTO, PR.SGUNIDADE, AL.IDTPIMPOSFIS, IP.VRPEALPRODIT, IP.VRPRBCREDUICMS, IT.QTPRODVEND, "
      "{unit} AS VRUNITVEND, {nvl}(IT.VRDESITVEND, 0) AS VRDESITVEND, "
      "CASE WHEN {fee} THEN 0 ELSE {nvl}(IT.VRACRITVEND, 0) END AS VRACRITVEND, "
      "CASE WHEN PV.IDAGRUPITEMXML = 'S' AND {whole} THEN 'S' ELSE 'N' END AS IDAGRUPA "
      "{sale_joins}{item_joins}{address_joins}"
      "WHERE VE.CDFILIAL = :P_CDFILIAL AND VE.CDCAIXA = :P_CDCAIXA AND VE.NRSEQVENDA = :P_NRSEQVENDA) "
      "SELECT {columns}, MIN(NRSEQUITVEND) AS NRSEQUITVEND, {sum_qty} AS QTPRODVEND, "
      "{sum_discount} AS VRDESITVEND, {sum_surcharge} AS VRACRITVEND "
      "FROM B WHERE IDAGRUPA = 'S' GROUP BY {columns} "
      "UNION ALL "
      "SELECT {columns}, NRSEQUITVEND, QTPRODVEND, VRDESITVEND, VRACRITVEND FROM B WHERE IDAGRUPA = 'N' "
      "ORDER BY NRSEQUITVEND",
      fmt::arg("nvl", nvl), fmt::arg("fee", fee), fmt::arg("columns", kGroupColumns),
      fmt::arg("item_code", sale_sql::item_code(nvl)), fmt::arg("sale_joins", sale_sql::kSaleJoins),
      fmt::arg("item_joins", sale_sql::kItemJoins), fmt::arg("address_joins", sale_sql::kIssuerAddressJoins),
      fmt::arg("unit", d.add("IT.VRUNITVEND", "CASE WHEN " + fee + " THEN " + nvl + "(IT.VRACRITVEND, 0) ELSE 0 END", 4)),
      fmt::arg("whole", d.whole("IT.QTPRODVEND")), fmt::arg("sum_qty", d.sum("QTPRODVEND", 4)),
      fmt::arg("sum_discount", d.sum("VRDESITVEND", 2)), fmt::arg("sum_surcharge", d.sum("VRACRITVEND", 2)));
}

// Built once at static initialization, before the Query below that points into these strings, so
// they must outlive it.
const std::string venda_oracle = venda_sql(kOracle), venda_mssql = venda_sql(kMssql),
                  venda_sqlite = venda_sql(kSqlite), venda_postgresql = venda_sql(kPostgresql);

}  // namespace

const Query sql_adqVendaSignature{"adqVendaSignature",
                                  {.mssql = venda_mssql.c_str(),
                                   .oracle = venda_oracle.c_str(),
                                   .sqlite = venda_sqlite.c_str(),
                                   .postgresql = venda_postgresql.c_str()}};

// Writes all NFC-e fields of one sale, matched by branch, register and sale sequence.
const Query sql_acmUpdSignature{
    "acmUpdSignature",
    {.all = "UPDATE VENDA SET IDSTATUSNFCE = :P_IDSTATUSNFCE, DSOBSSTATUSNFCE = :P_DSOBSSTATUSNFCE, "
            "NRNOTAFISCALCE = :P_NRNOTAFISCALCE, CDSERIENFCE = :P_CDSERIENFCE, NRACESSONFCE = :P_NRACESSONFCE, "
            "NRLANCTONFCE = :P_NRLANCTONFCE, DTEMISSAONFCE = :P_DTEMISSAONFCE, DTENVIONFCE = :P_DTENVIONFCE, "
            "DTHRPROTOCONFCE = :P_DTHRPROTOCONFCE, DSARQXMLNFCE = :P_DSARQXMLNFCE "
            "WHERE CDFILIAL = :P_CDFILIAL AND CDCAIXA = :P_CDCAIXA AND NRSEQVENDA = :P_NRSEQVENDA"}};

}  // namespace kor
