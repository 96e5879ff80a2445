// The queries of the NFC-e document build. adqVendaNFCe is long and its dialects differ in a
// few expressions only, so its text is written once with those expressions as fields.
#include <fmt/format.h>

#include <string>
#include <vector>

#include "hostlib/sale_sql.h"
#include "package/funcoes_nfce.h"

namespace kor {
namespace {

// The expressions that differ by dialect. Amounts are NUMERIC: exact decimals on the server
// databases. SQLite keeps them as binary doubles, so there every sum, product and truncation
// is done on whole numbers of the column's smallest unit (ten-thousandths for quantities,
// prices and rates, cents for amounts) and divided back once: the same rows then give the
// same values on every dialect, negative and large amounts included.
struct DialectSql {
  const char* nvl;      // NVL, ISNULL, COALESCE
  const char* version;  // CDVERSAOXMLNFCE with "3.10" read as "4.00"
  // IT.QTPRODVEND × (IT.VRUNITVEND + VRUNITVENDCL) truncated to cents.
  std::string (*gross)(const std::string& nvl);
  // The quantity has at most one decimal.
  std::string (*whole)(const std::string& q);
  // The sum of values with `scale` decimals, over the rows of a group or of a query.
  std::string (*sum)(const std::string& e, int scale);
  // The sum of values with `scale` decimals in one row.
  std::string (*add)(const std::vector<std::string>& terms, int scale);
  // (SUM(gross) + SUM(surcharge) − SUM(discount)) × rate / 100, amounts in cents.
  std::string (*icms)(const std::string& gross, const std::string& surcharge, const std::string& discount,
                      const std::string& rate);
  // A column's value as a number column of the result.
  std::string (*num)(const std::string& e);
};

const char* const kQuantity = "IT.QTPRODVEND";
std::string price(const std::string& nvl) { return "IT.VRUNITVEND + " + nvl + "(IT.VRUNITVENDCL, 0)"; }

std::string same(const std::string& e) { return e; }
std::string server_sum(const std::string& e, int) { return "SUM(" + e + ")"; }
std::string server_add(const std::vector<std::string>& terms, int) {
  std::string out;
  for (const auto& t : terms) out += (out.empty() ? "" : " + ") + t;
  return out;
}
std::string server_icms(const std::string& gross, const std::string& surcharge, const std::string& discount,
                        const std::string& rate) {
  return "(SUM(" + gross + ") + SUM(" + surcharge + ") - SUM(" + discount + ")) * " + rate + " / 100";
}

using sale_sql::divisor;
using sale_sql::units;

// trunc(Q × P / 10^6) for Q, P in ten-thousandths, towards zero as integer division is, and
// without the product's overflow: with P = P1 × 10^6 + P0 and Q = Q1 × 10^6 + Q0 (every
// part of its number's sign), Q × P / 10^6 = Q × P1 + Q1 × P0 + Q0 × P0 / 10^6, where only
// the last term has a fraction, of the same sign as the others.
std::string sqlite_gross(const std::string& nvl) {
  const std::string q = units(kQuantity, 4);
  const std::string p = "(" + units("IT.VRUNITVEND", 4) + " + " + units(nvl + "(IT.VRUNITVENDCL, 0)", 4) + ")";
  const std::string cents = "(" + q + " * (" + p + " / 1000000) + (" + q + " / 1000000) * (" + p + " % 1000000) + ((" +
                            q + " % 1000000) * (" + p + " % 1000000)) / 1000000)";
  return "(" + cents + " / 100.0)";
}
std::string sqlite_whole(const std::string& q) { return units(q, 4) + " % 1000 = 0"; }
std::string sqlite_sum(const std::string& e, int scale) {
  return "(SUM(" + units(e, scale) + ") / " + divisor(scale) + ")";
}
std::string sqlite_add(const std::vector<std::string>& terms, int scale) {
  std::string out;
  for (const auto& t : terms) out += (out.empty() ? "" : " + ") + units(t, scale);
  return "((" + out + ") / " + divisor(scale) + ")";
}
std::string sqlite_icms(const std::string& gross, const std::string& surcharge, const std::string& discount,
                        const std::string& rate) {
  return "((SUM(" + units(gross, 2) + ") + SUM(" + units(surcharge, 2) + ") - SUM(" + units(discount, 2) + ")) * " +
         units(rate, 4) + " / 100000000.0)";
}
std::string sqlite_real(const std::string& e) { return "CAST(" + e + " AS REAL)"; }

const DialectSql kOracle{
    "NVL", "DECODE(PV.CDVERSAOXMLNFCE, '3.10', '4.00', PV.CDVERSAOXMLNFCE)",
    [](const std::string& nvl) { return "TRUNC(" + std::string(kQuantity) + " * (" + price(nvl) + "), 2)"; },
    [](const std::string& q) { return q + " - ROUND(" + q + ", 3) = 0"; }, server_sum, server_add, server_icms, same};
const DialectSql kMssql{
    "ISNULL", "CASE WHEN PV.CDVERSAOXMLNFCE = '3.10' THEN '4.00' ELSE PV.CDVERSAOXMLNFCE END",
    [](const std::string& nvl) { return "ROUND(" + std::string(kQuantity) + " * (" + price(nvl) + "), 2, 1)"; },
    [](const std::string& q) { return q + " - ROUND(" + q + ", 1, 1) = 0"; }, server_sum, server_add, server_icms, same};
const DialectSql kPostgresql{
    "COALESCE", "CASE WHEN PV.CDVERSAOXMLNFCE = '3.10' THEN '4.00' ELSE PV.CDVERSAOXMLNFCE END",
    [](const std::string& nvl) { return "TRUNC(" + std::string(kQuantity) + " * (" + price(nvl) + "), 2)"; },
    [](const std::string& q) { return q + " - TRUNC(" + q + ", 1) = 0"; }, server_sum, server_add, server_icms, same};
const DialectSql kSqlite{"COALESCE",  "CASE WHEN PV.CDVERSAOXMLNFCE = '3.10' THEN '4.00' ELSE PV.CDVERSAOXMLNFCE END",
                         sqlite_gross, sqlite_whole, sqlite_sum, sqlite_add, sqlite_icms, sqlite_real};

// Columns of the sale, the branch and the parameters, and the item columns that are not
// summed: the grouped half groups by all of them.
const char* const kColumns =
    "CDFILIAL, NMFILIAL, NMRAZSOCFILI, NRINSJURFILI, CDINSCMUNI, CDINSCESTA, IDCUMUPISCOFIL, "
    "CDCAIXA, NMCAIXA, CDLOJA, IDCOMISVENDA, VRCOMISVENDA, IDIMPCNPJCLIE, SGESTADO, "
    "DSENDEIEST, NMBAIRIEST, NRCEPIEST, CDCNAE, IDREGESPTRIBEMP, NRENDEFILISEP, CDSITUCRT, "
    "IDAMBTRABNFCE, NRCERTDIGNFCE, CDURLWSNFC, CDIDTOKENPROD, CDIDTOKENHOMO, CDCODSCONSPROD, "
    "CDCODSCONSHOMO, CDVERSAOXMLNFCE, NRTIMEOUTNFCE, IDRESPTECNFCE, IDNOTATECNFCE, IDADESAOREFTRIB, "
    "DSCSRTHOMONFCE, DSCSRTPRODNFCE, IDCSRTHOMONFCE, IDCSRTPRODNFCE, "
    "NRCNPJRESPTEC, NMCONTRESPTEC, DSEMAILRESPTEC, NRFONERESPTEC, "
    "CDESTADOIBGE, HRDIFUTCFUSO, CDMUNICIBGE, NMMUNICIPIO, "
    "NRSEQVENDA, DTEMISSAONFCE, NRNOTAFISCALCE, NRLANCTONFCE, NRACESSONFCE, IDTPAMBNFCE, IDORIGEMVENDA, "
    "VRDESCVENDA, IDSTATUSNFCE, IDSITUVENDA, CDCLIENTE, CDCONSUMIDOR, DSENDECONSVENDA, IDRETBALLOJA, "
    "NRVENDAREST, CDSERIENFCE, DSOBSCUPFIS, "
    "NRSEQUITVEND, VRUNITVEND, CDARVPROD, NMPRODUTO, SGUNIDADE, CDCLASFISC, CDCFOPPFIS, CDCEST, CDCBENEF, "
    "IDTPIMPOSFIS, VRPEALIMPFIS, VRPEALIMPFISEF, CDCSTICMS, VRPERCREDUCAO, VRPERCREDUCAOEF, "
    "VRALIQFCP, VRALIQICMSDES, VRALIQCREDPRES, CDCCREDPRES, VRTOTTRIBIBPT, "
    "CDCSTPISCOF, VRALIQPIS, VRALIQCOFINS, VRBCPISCOFINS, "
    "VRALIQISS, CDITEMLISTASERV, IDEXIGIBILISS, CDSERVICOISS, IDINCENTIVOISS, "
    "CDCSTIS, CDCLASTRIBIS, VRBASECALCIS, VRPERIS, VRPERISESP, VRIMPIS, "
    "CDCSTIC, CDCLASTRIBIC, VRBASECALCIC, "
    "VRPERIBSUF, VRIMPIBSUF, VRPERIBSUFREDU, VRIMPIBSUFREDU, VRALIQEFEIBSUF, "
    "VRPERIBSMUN, VRIMPIBSMUN, VRPERIBSMUNREDU, VRIMPIBSMUNREDU, VRALIQEFEIBSMUN, "
    "VRPERCBS, VRIMPCBS, VRPERCBSREDU, VRIMPCBSREDU, VRALIQEFECBS";

// One row per sold item (items without a tax row drop out of the inner joins). Items with a
// whole quantity are grouped when the branch asks for it (IDAGRUPITEMXML), with their ICMS
// computed from the summed values; the others come row by row with the stored amounts.
std::string venda_sql(const DialectSql& d) {
  const std::string nvl = d.nvl;
  const std::string fee = sale_sql::kFeeProduct;
  return fmt::format(
      "WITH B AS ("
      "SELECT FI.CDFILIAL, FI.NMFILIAL, FI.NMRAZSOCFILI, FI.NRINSJURFILI, FI.CDINSCMUNI, FI.CDINSCESTA, "
      "FI.IDCUMUPISCOFIL, CX.CDCAIXA, CX.NMCAIXA, CX.CDLOJA, LJ.IDCOMISVENDA, LJ.VRCOMISVENDA, LJ.IDIMPCNPJCLIE, "
      "ES.SGESTADO, {nvl}(IE.DSENDEIEST, EF.DSENDEFILI) AS DSENDEIEST, "
      "{nvl}(IE.NMBAIRIEST, EF.NMBAIRFILI) AS NMBAIRIEST, {nvl}(IE.NRCEPIEST, EF.NRCEPFILI) AS NRCEPIEST, "
      "EM.CDCNAE, EM.IDREGESPTRIBEMP, EF.NRENDEFILISEP, PE.CDSITUCRT, "
      "PV.IDAMBTRABNFCE, PV.NRCERTDIGNFCE, PV.CDURLWSNFC, PV.CDIDTOKENPROD, PV.CDIDTOKENHOMO, "
      "PV.CDCODSCONSPROD, PV.CDCODSCONSHOMO, {version} AS CDVERSAOXMLNFCE, PV.NRTIMEOUTNFCE, "
      "PV.IDRESPTECNFCE, PV.IDNOTATECNFCE, PV.IDADESAOREFTRIB, PV.DSCSRTHOMONFCE, PV.DSCSRTPRODNFCE, "
      "PV.IDCSRTHOMONFCE, PV.IDCSRTPRODNFCE, "
      "PV.NRCNPJRESPTEC, PV.NMCONTRESPTEC, PV.DSEMAILRESPTEC, PV.NRFONERESPTEC, "
      "ES.CDESTADOIBGE, ES.HRDIFUTCFUSO, MU.CDMUNICIBGE, MU.NMMUNICIPIO, "
      "VE.NRSEQVENDA, VE.DTEMISSAONFCE, VE.NRNOTAFISCALCE, VE.NRLANCTONFCE, VE.NRACESSONFCE, VE.IDTPAMBNFCE, "
      "VE.IDORIGEMVENDA, VE.VRDESCVENDA, VE.IDSTATUSNFCE, VE.IDSITUVENDA, VE.CDCLIENTE, VE.CDCONSUMIDOR, "
      "VE.DSENDECONSVENDA, VE.IDRETBALLOJA, VE.NRVENDAREST, {nvl}(CX.CDSERIECX, CX.CDCAIXA) AS CDSERIENFCE, "
      "CX.DSOBSCUPFIS, "
      "IT.NRSEQUITVEND, IT.QTPRODVEND, "
      "{unit} AS VRUNITVEND, "
      "{surcharge} AS VRACRITVEND, "
      "{discount} AS VRDESITVEND, "
      "{gross} AS VRBRUTOITEM, "
      "{item_code} AS CDARVPROD, "
      "PR.NMPRODUTO, PR.SGUNIDADE, PR.CDCLASFISC, AL.CDCFOPPFIS, {nvl}(AL.CDCEST, PR.CDCEST) AS CDCEST, "
      "AL.CDCBENEF, AL.IDTPIMPOSFIS, AL.VRPEALIMPFIS, AL.VRPEALIMPFISEF, AL.CDCSTICMS, AL.VRPERCREDUCAO, "
      "AL.VRPERCREDUCAOEF, IP.VRIMPOPRODIT, {reduced} AS VRIMPOPRODREDUZ, AL.VRALIQFCP, "
      "AL.VRALIQICMSDES, AL.VRALIQCREDPRES, AL.CDCCREDPRES, VE.VRTOTTRIBIBPT, "
      "AL.CDCSTPISCOF, AL.VRALIQPIS, AL.VRALIQCOFINS, IP.VRBCPISCOFINS, "
      "AL.VRALIQISS, AL.CDITEMLISTASERV, AL.IDEXIGIBILISS, AL.CDSERVICOISS, AL.IDINCENTIVOISS, "
      "AL.CDCSTIS, AL.CDCLASTRIBIS, IP.VRBASECALCIS, AL.VRPERIS, AL.VRPERISESP, IP.VRIMPIS, "
      "AL.CDCSTIC, AL.CDCLASTRIBIC, IP.VRBASECALCIC, "
      "AL.VRPERIBSUF, IP.VRIMPIBSUF, AL.VRPERIBSUFREDU, IP.VRIMPIBSUFREDU, AL.VRALIQEFEIBSUF, "
      "AL.VRPERIBSMUN, IP.VRIMPIBSMUN, AL.VRPERIBSMUNREDU, IP.VRIMPIBSMUNREDU, AL.VRALIQEFEIBSMUN, "
      "AL.VRPERCBS, IP.VRIMPCBS, AL.VRPERCBSREDU, IP.VRIMPCBSREDU, AL.VRALIQEFECBS, "
      "CASE WHEN PV.IDAGRUPITEMXML = 'S' AND {whole} THEN 'S' ELSE 'N' END AS IDAGRUPA "
      "{sale_joins}"
      "JOIN PARAMEMPRESA PE ON PE.CDEMPRESA = FI.CDEMPRESA "
      "JOIN EMPRESA EM ON EM.CDEMPRESA = FI.CDEMPRESA "
      "{item_joins}{address_joins}"
      "JOIN ESTADO ES ON ES.CDPAIS IN (IE.CDPAIS, EF.CDPAIS) AND ES.SGESTADO IN (IE.SGESTADO, EF.SGESTADO) "
      "JOIN MUNICIPIO MU ON MU.CDPAIS = ES.CDPAIS AND MU.SGESTADO = ES.SGESTADO "
      "AND MU.CDMUNICIPIO IN (IE.CDMUNICIPIO, EF.CDMUNICIPIO) "
      "WHERE VE.CDFILIAL = :P_CDFILIAL AND VE.CDCAIXA = :P_CDCAIXA AND VE.CDLOJA = :P_CDLOJA "
      "AND VE.NRSEQVENDA = :P_NRSEQVENDA AND {nvl}(VE.IDSTATUSNFCE, 'X') <> 'T' "
      "AND VE.NRACESSONFCE IS NOT NULL) "
      "SELECT {columns}, {sum_qty} AS QTPRODVEND, {sum_surcharge} AS VRACRITVEND, "
      "{sum_discount} AS VRDESITVEND, {computed_icms} AS VRIMPOPRODIT, {sum_reduced} AS VRIMPOPRODREDUZ "
      "FROM B WHERE IDAGRUPA = 'S' GROUP BY {columns} "
      "UNION ALL "
      "SELECT {columns}, QTPRODVEND, VRACRITVEND, VRDESITVEND, VRIMPOPRODIT, VRIMPOPRODREDUZ "
      "FROM B WHERE IDAGRUPA = 'N' "
      "ORDER BY NRSEQUITVEND",
      fmt::arg("nvl", nvl), fmt::arg("version", d.version), fmt::arg("columns", kColumns),
      fmt::arg("item_code", sale_sql::item_code(nvl)), fmt::arg("sale_joins", sale_sql::kSaleJoins),
      fmt::arg("item_joins", sale_sql::kItemJoins), fmt::arg("address_joins", sale_sql::kIssuerAddressJoins),
      fmt::arg("unit", d.num(d.add({"IT.VRUNITVEND", nvl + "(IT.VRUNITVENDCL, 0)",
                                    "CASE WHEN " + fee + " THEN " + nvl + "(IT.VRACRITVEND, 0) ELSE 0 END"},
                                   4))),
      fmt::arg("surcharge", d.num("CASE WHEN " + fee + " THEN 0 ELSE " + nvl + "(IT.VRACRITVEND, 0) END")),
      fmt::arg("discount", d.num(nvl + "(IT.VRDESITVEND, 0)")), fmt::arg("gross", d.num(d.gross(nvl))),
      fmt::arg("reduced", d.num(nvl + "(IP.VRIMPOPRODREDUZ, 0)")), fmt::arg("whole", d.whole("IT.QTPRODVEND")),
      fmt::arg("sum_qty", d.num(d.sum("QTPRODVEND", 4))), fmt::arg("sum_surcharge", d.num(d.sum("VRACRITVEND", 2))),
      fmt::arg("sum_discount", d.num(d.sum("VRDESITVEND", 2))),
      fmt::arg("sum_reduced", d.num(d.sum("VRIMPOPRODREDUZ", 4))),
      fmt::arg("computed_icms", d.num(d.icms("VRBRUTOITEM", "VRACRITVEND", "VRDESITVEND", "VRPEALIMPFIS"))));
}

// The consumer's name without . , ( ) - / * " and backslash.
std::string cleaned(const std::string& column) {
  std::string e = column;
  for (const char* c : {".", ",", "(", ")", "-", "/", "*", "\"", "\\"}) e = "REPLACE(" + e + ", '" + c + "', '')";
  return e;
}

// SQL Server joins CLIENTE on the sale's client; the other forms outer-join it on the
// consumer's client.
std::string consumidor_sql(const char* cliente_join) {
  return "SELECT VE.CDFILIAL, VE.CDCAIXA, VE.NRSEQVENDA, VE.DTENTRVENDA, VE.NRNOTAFISCALCE, VE.NRACESSONFCE, "
         "VE.NRINSCRCONS, VE.CDCLIENTE, VE.CDCONSUMIDOR, " +
         cleaned("VE.NMCONSVEND") + " AS NMCONSVEND, " + cleaned("CO.NMCONSUMIDOR") +
         " AS NMCONSUMIDOR, CO.NRCPFRESPCON, CL.IDTPIJURCLIE, CL.NRINSJURCLIE "
         "FROM VENDA VE "
         "LEFT JOIN CONSUMIDOR CO ON CO.CDCLIENTE = VE.CDCLIENTE AND CO.CDCONSUMIDOR = VE.CDCONSUMIDOR " +
         cliente_join +
         " WHERE VE.CDFILIAL = :P_CDFILIAL AND VE.CDCAIXA = :P_CDCAIXA AND VE.NRSEQVENDA = :P_NRSEQVENDA";
}

// The sale's value, as one payment row of a cancelled sale.
std::string rec_canc_sql(const DialectSql& d, const char* empty_text) {
  const std::string nvl = d.nvl;
  return "SELECT " + std::string(empty_text) + " AS IDTIPORECE, " +
         d.num(d.sum(d.gross(nvl) + " - " + nvl + "(IT.VRDESITVEND, 0) + " + nvl + "(IT.VRACRITVEND, 0)", 2)) +
         " AS VRMOVIVEND FROM ITEMVENDA IT "
         "WHERE IT.CDFILIAL = :P_CDFILIAL AND IT.CDCAIXA = :P_CDCAIXA AND IT.NRSEQVENDA = :P_NRSEQVENDA";
}

const std::string venda_oracle = venda_sql(kOracle), venda_mssql = venda_sql(kMssql),
                  venda_sqlite = venda_sql(kSqlite), venda_postgresql = venda_sql(kPostgresql);
const std::string consumidor_mssql = consumidor_sql("JOIN CLIENTE CL ON CL.CDCLIENTE = VE.CDCLIENTE"),
                  consumidor_outros = consumidor_sql("LEFT JOIN CLIENTE CL ON CL.CDCLIENTE = CO.CDCLIENTE");
const std::string rec_canc_oracle = rec_canc_sql(kOracle, "CAST(NULL AS VARCHAR2(1))"),
                  rec_canc_mssql = rec_canc_sql(kMssql, "CAST(NULL AS VARCHAR(1))"),
                  rec_canc_sqlite = rec_canc_sql(kSqlite, "CAST(NULL AS VARCHAR(1))"),
                  rec_canc_postgresql = rec_canc_sql(kPostgresql, "CAST(NULL AS VARCHAR(1))");

}  // namespace

const Query sql_adqVendaNFCe{"adqVendaNFCe",
                             {.mssql = venda_mssql.c_str(),
                              .oracle = venda_oracle.c_str(),
                              .sqlite = venda_sqlite.c_str(),
                              .postgresql = venda_postgresql.c_str()}};

const Query sql_adqConsumidorNFCe{"adqConsumidorNFCe",
                                  {.all = consumidor_outros.c_str(), .mssql = consumidor_mssql.c_str()}};

// The branch's first registered intermediary.
const Query sql_adqIntegracaoFili{
    "adqIntegracaoFili",
    {.all = "SELECT NRCNPJINTFILI, DSTOKENFILI FROM INTEGRACAOFILI "
            "WHERE CDFILIAL = :P_CDFILIAL AND NRCNPJINTFILI IS NOT NULL ORDER BY IDINTEGRACAO LIMIT 1",
     .mssql = "SELECT TOP 1 NRCNPJINTFILI, DSTOKENFILI FROM INTEGRACAOFILI "
              "WHERE CDFILIAL = :P_CDFILIAL AND NRCNPJINTFILI IS NOT NULL ORDER BY IDINTEGRACAO",
     .oracle = "SELECT NRCNPJINTFILI, DSTOKENFILI FROM (SELECT NRCNPJINTFILI, DSTOKENFILI FROM INTEGRACAOFILI "
               "WHERE CDFILIAL = :P_CDFILIAL AND NRCNPJINTFILI IS NOT NULL ORDER BY IDINTEGRACAO) "
               "WHERE ROWNUM = 1"}};

// The order (COMANDAVEN) the sale came from.
const Query sql_adqIdIntegracao{
    "adqIdIntegracao",
    {.all = "SELECT IDORGCMDVENDA, DSENDECONSCOMAN, SGESTADO, CDMUNICIPIO, DSBAIRRO, NRCEPCONSCOMAND, "
            "NRINSCCONSCMD, DSCONSUMIDOR FROM COMANDAVEN "
            "WHERE CDFILIAL = :P_CDFILIAL AND CDLOJA = :P_CDLOJA AND NRVENDAREST = :P_NRVENDAREST"}};

const Query sql_adqIntegracao{
    "adqIntegracao",
    {.all = "SELECT NRCNPJINT, NMINTEGRACAO FROM INTEGRACAO WHERE IDINTEGRACAO = :P_IDINTEGRACAO"}};

// The sale's payments and change, in the order they were taken.
const Query sql_adqRecebimentoNFCe{
    "adqRecebimentoNFCe",
    {.all = "SELECT TR.NMTIPORECE, MC.VRMOVIVEND, TR.IDTIPORECE, MC.IDTIPOMOVIVE, TR.CDBANCARTCR, "
            "COALESCE(AD.CDADMINCART, TR.CDADMINCART) AS CDADMINCART, MC.CDNSUHOSTTEF, MC.QTPARCRECEB, "
            "TR.CDBANCARTSEFAZ, TR.IDDESABTEF, MC.DSCARTDIGITAL, MC.NRAUTORIZATEF "
            "FROM MOVCAIXA MC JOIN TIPORECE TR ON TR.CDTIPORECE = MC.CDTIPORECE "
            "LEFT JOIN ADMINCARTFIL AD ON AD.CDTIPORECE = MC.CDTIPORECE AND AD.CDFILIAL = MC.CDFILIAL "
            "WHERE MC.NRSEQVENDA = :P_NRSEQVENDA AND MC.CDFILIAL = :P_CDFILIAL AND MC.CDCAIXA = :P_CDCAIXA "
            "ORDER BY MC.NRSEQUMOVI",
     .mssql = "SELECT TR.NMTIPORECE, MC.VRMOVIVEND, TR.IDTIPORECE, MC.IDTIPOMOVIVE, TR.CDBANCARTCR, "
              "ISNULL(AD.CDADMINCART, TR.CDADMINCART) AS CDADMINCART, MC.CDNSUHOSTTEF, MC.QTPARCRECEB, "
              "TR.CDBANCARTSEFAZ, TR.IDDESABTEF, MC.DSCARTDIGITAL, MC.NRAUTORIZATEF "
              "FROM MOVCAIXA MC JOIN TIPORECE TR ON TR.CDTIPORECE = MC.CDTIPORECE "
              "LEFT JOIN ADMINCARTFIL AD ON AD.CDTIPORECE = MC.CDTIPORECE AND AD.CDFILIAL = MC.CDFILIAL "
              "WHERE MC.NRSEQVENDA = :P_NRSEQVENDA AND MC.CDFILIAL = :P_CDFILIAL AND MC.CDCAIXA = :P_CDCAIXA "
              "ORDER BY MC.NRSEQUMOVI",
     .oracle = "SELECT TR.NMTIPORECE, MC.VRMOVIVEND, TR.IDTIPORECE, MC.IDTIPOMOVIVE, TR.CDBANCARTCR, "
               "NVL(AD.CDADMINCART, TR.CDADMINCART) AS CDADMINCART, MC.CDNSUHOSTTEF, MC.QTPARCRECEB, "
               "TR.CDBANCARTSEFAZ, TR.IDDESABTEF, MC.DSCARTDIGITAL, MC.NRAUTORIZATEF "
               "FROM MOVCAIXA MC JOIN TIPORECE TR ON TR.CDTIPORECE = MC.CDTIPORECE "
               "LEFT JOIN ADMINCARTFIL AD ON AD.CDTIPORECE = MC.CDTIPORECE AND AD.CDFILIAL = MC.CDFILIAL "
               "WHERE MC.NRSEQVENDA = :P_NRSEQVENDA AND MC.CDFILIAL = :P_CDFILIAL AND MC.CDCAIXA = :P_CDCAIXA "
               "ORDER BY MC.NRSEQUMOVI"}};

const Query sql_adqRecCancNFCe{"adqRecCancNFCe",
                               {.mssql = rec_canc_mssql.c_str(),
                                .oracle = rec_canc_oracle.c_str(),
                                .sqlite = rec_canc_sqlite.c_str(),
                                .postgresql = rec_canc_postgresql.c_str()}};

}  // namespace kor
