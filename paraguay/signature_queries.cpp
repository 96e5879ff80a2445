// The queries and commands of the Paraguayan part. adqVendaSignature is written once, with
// the few expressions its dialects write differently as fields.
#include <fmt/format.h>

#include <string>

#include "paraguay/paraguay_part.h"

namespace kor {
namespace {

struct DialectSql {
  const char* nvl;
  // The quantity q has no digit beyond the first decimal.
  std::string (*whole)(const std::string& q);
  // The sum of values with `scale` decimals over a group's rows.
  std::string (*sum)(const std::string& e, int scale);
  // a + b, both with `scale` decimals.
  std::string (*add)(const std::string& a, const std::string& b, int scale);
};

std::string server_sum(const std::string& e, int) { return "SUM(" + e + ")"; }
std::string server_add(const std::string& a, const std::string& b, int) { return a + " + " + b; }

// SQLite keeps NUMERIC as binary doubles: sums are taken over whole numbers of the column's
// smallest unit and divided back once, so every dialect gives the same values.
std::string units(const std::string& e, int scale) {
  return "CAST(ROUND((" + e + ") * " + (scale == 2 ? "100" : "10000") + ") AS INTEGER)";
}
const char* divisor(int scale) { return scale == 2 ? "100.0" : "10000.0"; }
std::string sqlite_sum(const std::string& e, int scale) {
  return "CAST(SUM(" + units(e, scale) + ") / " + divisor(scale) + " AS REAL)";
}
std::string sqlite_add(const std::string& a, const std::string& b, int scale) {
  return "CAST((" + units(a, scale) + " + " + units(b, scale) + ") / " + divisor(scale) + " AS REAL)";
}

const DialectSql kOracle{"NVL", [](const std::string& q) { return q + " - TRUNC(" + q + ", 1) = 0"; }, server_sum,
                         server_add};
const DialectSql kMssql{"ISNULL", [](const std::string& q) { return q + " - ROUND(" + q + ", 1, 1) = 0"; },
                        server_sum, server_add};
const DialectSql kPostgresql{"COALESCE", [](const std::string& q) { return q + " - TRUNC(" + q + ", 1) = 0"; },
                             server_sum, server_add};
const DialectSql kSqlite{"COALESCE", [](const std::string& q) { return units(q, 4) + " % 1000 = 0"; }, sqlite_sum,
                         sqlite_add};

// The columns a grouped row shares: the sale's and issuer's, the product and its taxes, and
// the unit price.
const char* const kGroupColumns =
    "CDINSCESTA, CDLOJA, CDCAIXA, NRTIMBRESIGNA, DTTIMBRESIGNA, NMRAZSOCFILI, DSENDEIEST, NRENDEFILISEP, "
    "NRTELEFILI, DSEMAILFILI, NRINSCRCONS, NMCONSVEND, IDTPAMBNFCE, CDFILIAL, NRSEQVENDA, "
    "CDPRODUTO, CDARVPROD, NMPRODUTO, SGUNIDADE, IDTPIMPOSFIS, VRPEALPRODIT, VRPRBCREDUICMS, VRUNITVEND";

std::string venda_sql(const DialectSql& d) {
  const std::string nvl = d.nvl;
  const std::string fee =
      "((IT.CDPRODUTO = LJ.CDPRODTAXASERV AND LJ.IDTRATTAXASERV = 'P') OR "
      "(IT.CDPRODUTO = LJ.CDPRODTAXAENTR AND LJ.IDTRATTAXAENTR = 'P') OR "
      "(IT.CDPRODUTO = LJ.CDPRODTXEXCEDE AND LJ.IDTRATTAXASERV = 'P'))";
  return fmt::format(
      "WITH B AS ("
      "SELECT FI.CDINSCESTA, VE.CDLOJA, VE.CDCAIXA, PV.NRTIMBRESIGNA, PV.DTTIMBRESIGNA, FI.NMRAZSOCFILI, "
      "{nvl}(IE.DSENDEIEST, EF.DSENDEFILI) AS DSENDEIEST, EF.NRENDEFILISEP, FI.NRTELEFILI, FI.DSEMAILFILI, "
      "VE.NRINSCRCONS, VE.NMCONSVEND, VE.IDTPAMBNFCE, VE.CDFILIAL, VE.NRSEQVENDA, "
      "IT.NRSEQUITVEND, IT.CDPRODUTO, "
      "CASE PV.IDENVIACDBARXML WHEN 'S' THEN {nvl}(PR.CDBARPRODUTO, PR.CDARVPROD) "
      "WHEN 'X' THEN {nvl}(PX.CDPRODUTOEXT, PR.CDARVPROD) ELSE PR.CDARVPROD END AS CDARVPROD, "
      "PR.NMPRODUTO, PR.SGUNIDADE, AL.IDTPIMPOSFIS, IP.VRPEALPRODIT, IP.VRPRBCREDUICMS, IT.QTPRODVEND, "
      "{unit} AS VRUNITVEND, {nvl}(IT.VRDESITVEND, 0) AS VRDESITVEND, "
      "CASE WHEN {fee} THEN 0 ELSE {nvl}(IT.VRACRITVEND, 0) END AS VRACRITVEND, "
      "CASE WHEN PV.IDAGRUPITEMXML = 'S' AND {whole} THEN 'S' ELSE 'N' END AS IDAGRUPA "
      "FROM VENDA VE "
      "JOIN FILIAL FI ON FI.CDFILIAL = VE.CDFILIAL "
      "JOIN LOJA LJ ON LJ.CDFILIAL = VE.CDFILIAL AND LJ.CDLOJA = VE.CDLOJA "
      "JOIN CAIXA CX ON CX.CDFILIAL = VE.CDFILIAL AND CX.CDCAIXA = VE.CDCAIXA AND CX.CDLOJA = LJ.CDLOJA "
      "JOIN PARAVEND PV ON PV.CDFILIAL = VE.CDFILIAL "
      "JOIN ITEMVENDA IT ON IT.CDFILIAL = VE.CDFILIAL AND IT.CDCAIXA = VE.CDCAIXA "
      "AND IT.NRSEQVENDA = VE.NRSEQVENDA "
      "JOIN ITVENDAIMPOS IP ON IP.CDFILIAL = IT.CDFILIAL AND IP.CDCAIXA = IT.CDCAIXA "
      "AND IP.NRSEQVENDA = IT.NRSEQVENDA AND IP.NRSEQUITVEND = IT.NRSEQUITVEND "
      "JOIN PRODUTO PR ON PR.CDPRODUTO = IT.CDPRODUTO "
      "LEFT JOIN PRODEXTERNO PX ON PX.CDPRODUTO = PR.CDPRODUTO "
      "JOIN ALIQIMPFIS AL ON AL.CDFILIAL = VE.CDFILIAL AND AL.CDPRODUTO = IT.CDPRODUTO "
      "LEFT JOIN ENDEFILI EF ON EF.CDFILIAL = FI.CDFILIAL AND EF.IDTPENDEFILI = FI.IDENDEMISFIL "
      "AND EF.IDTPENDEFILI IN ('C', 'E', 'X', 'P') "
      "LEFT JOIN INSCRESTAD IE ON IE.CDINSCESTA = FI.CDINSCESTA AND IE.CDEMPRESA = FI.CDEMPRESA "
      "AND (FI.IDENDEMISFIL = 'I' OR EF.CDFILIAL IS NULL) "
      "WHERE VE.CDFILIAL = :P_CDFILIAL AND VE.CDCAIXA = :P_CDCAIXA AND VE.NRSEQVENDA = :P_NRSEQVENDA) "
      "SELECT {columns}, MIN(NRSEQUITVEND) AS NRSEQUITVEND, {sum_qty} AS QTPRODVEND, "
      "{sum_discount} AS VRDESITVEND, {sum_surcharge} AS VRACRITVEND "
      "FROM B WHERE IDAGRUPA = 'S' GROUP BY {columns} "
      "UNION ALL "
      "SELECT {columns}, NRSEQUITVEND, QTPRODVEND, VRDESITVEND, VRACRITVEND FROM B WHERE IDAGRUPA = 'N' "
      "ORDER BY NRSEQUITVEND",
      fmt::arg("nvl", nvl), fmt::arg("fee", fee), fmt::arg("columns", kGroupColumns),
      fmt::arg("unit", d.add("IT.VRUNITVEND", "CASE WHEN " + fee + " THEN " + nvl + "(IT.VRACRITVEND, 0) ELSE 0 END", 4)),
      fmt::arg("whole", d.whole("IT.QTPRODVEND")), fmt::arg("sum_qty", d.sum("QTPRODVEND", 4)),
      fmt::arg("sum_discount", d.sum("VRDESITVEND", 2)), fmt::arg("sum_surcharge", d.sum("VRACRITVEND", 2)));
}

const std::string venda_oracle = venda_sql(kOracle), venda_mssql = venda_sql(kMssql),
                  venda_sqlite = venda_sql(kSqlite), venda_postgresql = venda_sql(kPostgresql);

}  // namespace

const Query sql_adqVendaSignature{"adqVendaSignature",
                                  {.mssql = venda_mssql.c_str(),
                                   .oracle = venda_oracle.c_str(),
                                   .sqlite = venda_sqlite.c_str(),
                                   .postgresql = venda_postgresql.c_str()}};

const Query sql_acmUpdSignature{
    "acmUpdSignature",
    {.all = "UPDATE VENDA SET IDSTATUSNFCE = :P_IDSTATUSNFCE, DSOBSSTATUSNFCE = :P_DSOBSSTATUSNFCE, "
            "NRNOTAFISCALCE = :P_NRNOTAFISCALCE, CDSERIENFCE = :P_CDSERIENFCE, NRACESSONFCE = :P_NRACESSONFCE, "
            "NRLANCTONFCE = :P_NRLANCTONFCE, DTEMISSAONFCE = :P_DTEMISSAONFCE, DTENVIONFCE = :P_DTENVIONFCE, "
            "DTHRPROTOCONFCE = :P_DTHRPROTOCONFCE, DSARQXMLNFCE = :P_DSARQXMLNFCE "
            "WHERE CDFILIAL = :P_CDFILIAL AND CDCAIXA = :P_CDCAIXA AND NRSEQVENDA = :P_NRSEQVENDA"}};

}  // namespace kor
