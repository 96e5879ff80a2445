// The queries of the Reduction Z: the branch's registration, the day's row, the partial
// totalizers and their products, and the non-fiscal totals. A sale's item value is truncated
// to two decimals in each dialect's own way.
#include <string>

#include "pafecf/report_queries.h"
#include "package/xml_paf_ecf.h"

namespace kor::paf {

// Returns one row for the branch joined to its company. The aliases give the branch's
// registrations names ending in EMPR, which the report header reads, and EM.* adds every company
// column. The LEFT JOIN keeps the row when the company has no PARAMEMPRESA; CDSITUCRT is then
// null.
const Query sql_adqArqEmpresa{
    "adqArqEmpresa",
    {.all = "SELECT FI.CDFILIAL, FI.CDINSCESTA AS CDINSCESTAEMPR, FI.CDINSCMUNI AS CDINSCMUNIEMPR, "
            "FI.NRINSJURFILI AS CDINSJUREMPR, EM.*, PE.CDSITUCRT "
            "FROM FILIAL FI JOIN EMPRESA EM ON EM.CDEMPRESA = FI.CDEMPRESA "
            "LEFT JOIN PARAMEMPRESA PE ON PE.CDEMPRESA = FI.CDEMPRESA WHERE FI.CDFILIAL = :P_CDFILIAL"}};

// Returns every row for the branch, register and date. A day with more than one serial gives
// several rows, and gerarXmlReducao uses only the row the cursor is on.
const Query sql_adqReducaoZ{
    "adqReducaoZ",
    {.all = "SELECT NRSERIEREDZ, NRECFREDZ, DSMODMARCAECF, DTREDUCAOZ, NRREDREDZ, NRULTCFREDZ, NRREINIREDZ, "
            "VRVENBRUREDZ, VRGTREDZ, VRTOTCANREDZ, VRTOTDESREDZ, VRTOTACRREDZ, DTEMISREDZ, CDFILIAL, CDCAIXA "
            "FROM REDUCAOZ WHERE CDFILIAL = :P_CDFILIAL AND CDCAIXA = :P_CDCAIXA AND DTREDUCAOZ = :P_DTREDUCAOZ"}};

namespace {

// The partial totalizers: the day's concluded items summed by tax and rate, plus a zero row for
// every tax and rate of the cancelled sales and items. `item_value` is the item's value
// truncated to two decimals, written in the dialect's own way.
std::string totalizador_sql(const std::string& item_value) {
  // Three branches are joined by UNION ALL. Concluded sales (IDSITUVENDA 'O') are summed by tax,
  // rate and AL.IDTPIMPOSFIS. Cancelled sales ('C') and cancelled items of any sale add rows with
  // 0, so their rates still appear. Only sales with NRCUPOMFIS of the serial and day count. Column
  // names come from the first branch, so VRPEALIMPFIS reaches callers as VRPEALPRODIT. The outer
  // query merges rows with equal tax, rate, type and CDORDALIQIMPR; a rate whose branches disagree
  // on those stays as separate rows. The ORDER BY sets the order of the TotalizadorParcial
  // elements.
  return "SELECT CDIMPOSTO, VRPEALPRODIT, IDTPIMPOSFIS, CDORDALIQIMPR, SUM(TOTAL) AS TOTAL FROM "
         "(SELECT IV.CDIMPOSTO, IV.VRPEALPRODIT, AL.IDTPIMPOSFIS, MIN(IT.CDORDALIQIMPR) AS "
         "CDORDALIQIMPR, SUM(" +
         item_value +
         ") AS TOTAL FROM VENDA VE JOIN ITEMVENDA IT ON IT.CDFILIAL = VE.CDFILIAL AND IT.CDCAIXA = "
         "VE.CDCAIXA AND IT.NRSEQVENDA = VE.NRSEQVENDA JOIN ITVENDAIMPOS IV ON IV.CDFILIAL = "
         "IT.CDFILIAL AND IV.CDCAIXA = IT.CDCAIXA AND IV.NRSEQVENDA = IT.NRSEQVENDA AND "
         "IV.NRSEQUITVEND = IT.NRSEQUITVEND JOIN IMPOSTO IP ON IP.CDIMPOSTO = IV.CDIMPOSTO LEFT JOIN "
         "ALIQIMPFIS AL ON AL.CDFILIAL = IT.CDFILIAL AND AL.CDPRODUTO = IT.CDPRODUTO WHERE "
         "VE.CDFILIAL = :P_CDFILIAL AND VE.CDCAIXA = :P_CDCAIXA AND VE.DTENTRVENDA = :P_DTENTRVENDA "
         "AND VE.NRSERIEIMPVND = :P_NRSERIEIMPVND AND VE.NRCUPOMFIS IS NOT NULL AND VE.IDSITUVENDA = "
         "'O' GROUP BY IV.CDIMPOSTO, IV.VRPEALPRODIT, AL.IDTPIMPOSFIS UNION ALL SELECT IV.CDIMPOSTO, "
         "IV.VRPEALIMPFIS, IV.IDTPIMPOSFIS, MIN(IT.CDORDALIQIMPR), 0 FROM VENDA VE JOIN ITEMVENDA IT "
         "ON IT.CDFILIAL = VE.CDFILIAL AND IT.CDCAIXA = VE.CDCAIXA AND IT.NRSEQVENDA = VE.NRSEQVENDA "
         "JOIN ALIQIMPFIS IV ON IV.CDFILIAL = IT.CDFILIAL AND IV.CDPRODUTO = IT.CDPRODUTO JOIN "
         "IMPOSTO IP ON IP.CDIMPOSTO = IV.CDIMPOSTO WHERE VE.CDFILIAL = :P_CDFILIAL AND VE.CDCAIXA = "
         ":P_CDCAIXA AND VE.DTENTRVENDA = :P_DTENTRVENDA AND VE.NRSERIEIMPVND = :P_NRSERIEIMPVND AND "
         "VE.NRCUPOMFIS IS NOT NULL AND VE.IDSITUVENDA = 'C' GROUP BY IV.CDIMPOSTO, IV.VRPEALIMPFIS, "
         "IV.IDTPIMPOSFIS UNION ALL SELECT IV.CDIMPOSTO, IV.VRPEALIMPFIS, IV.IDTPIMPOSFIS, "
         "MIN(IT.CDORDALIQIMPRIC), 0 FROM VENDA VE JOIN ITVENDACAN IT ON IT.CDFILIAL = VE.CDFILIAL "
         "AND IT.CDCAIXA = VE.CDCAIXA AND IT.NRSEQVENDA = VE.NRSEQVENDA JOIN ALIQIMPFIS IV ON "
         "IV.CDFILIAL = IT.CDFILIAL AND IV.CDPRODUTO = IT.CDPRODUTO JOIN IMPOSTO IP ON IP.CDIMPOSTO = "
         "IV.CDIMPOSTO WHERE VE.CDFILIAL = :P_CDFILIAL AND VE.CDCAIXA = :P_CDCAIXA AND VE.DTENTRVENDA "
         "= :P_DTENTRVENDA AND VE.NRSERIEIMPVND = :P_NRSERIEIMPVND AND VE.NRCUPOMFIS IS NOT NULL "
         "GROUP BY IV.CDIMPOSTO, IV.VRPEALIMPFIS, IV.IDTPIMPOSFIS) T GROUP BY CDIMPOSTO, "
         "VRPEALPRODIT, IDTPIMPOSFIS, CDORDALIQIMPR ORDER BY CDORDALIQIMPR, CDIMPOSTO, VRPEALPRODIT";
}

// An item's value without its tax: quantity × price − discount + surcharge.
constexpr const char* kItemValue =
    "IT.QTPRODVEND * IT.VRUNITVEND - COALESCE(IT.VRDESITVEND, 0) + COALESCE(IT.VRACRITVEND, 0)";

// The .all form uses TRUNC(x, 2). The SQL Server form uses ROUND(x, 2, 1), whose nonzero third
// argument truncates instead of rounding. In SQLite, 0.29 × 100 is 28.999999999999996. Rounding to
// 6 places gives 29.0, the cast gives 29 and the division gives 0.29, where a bare cast would give
// 28 and 0.28. The cast cuts toward zero, so negative values are cut like TRUNC.
const std::string totalizador_trunc = totalizador_sql("TRUNC(" + std::string(kItemValue) + ", 2)"),
                  totalizador_mssql = totalizador_sql("ROUND(" + std::string(kItemValue) + ", 2, 1)"),
                  // SQLite computes in binary: whole cents, cut, then back.
                  totalizador_sqlite =
                      totalizador_sql("(CAST(ROUND((" + std::string(kItemValue) + ") * 100, 6) AS INTEGER) / 100.0)");

}  // namespace

// The three strings are defined earlier in this translation unit, so they are built before this
// object. Their c_str() pointers stay valid for the program's lifetime because the strings are
// const and never change.
const Query sql_adqTotalizadorParcial{"adqTotalizadorParcial",
                                      {.all = totalizador_trunc.c_str(),
                                       .mssql = totalizador_mssql.c_str(),
                                       .sqlite = totalizador_sqlite.c_str()}};

// Three branches match those of the totalizers. Concluded items are matched by the ITVENDAIMPOS
// rate; items of cancelled sales and cancelled items are matched by the ALIQIMPFIS rate. Each
// branch fills only its own quantity and value columns and sets the others to 0. An item of a
// cancelled sale keeps its surcharge, while a cancelled item has none. The later branches'
// positional columns take the first branch's names. ORDER BY 1 sorts by CDARVPROD, the order
// agrupar_produtos needs.
const Query sql_adqProdutoServico{
    "adqProdutoServico",
    {.all = "SELECT PR.CDARVPROD, PR.NMPRODUTO, PR.CDCLASFISC, PR.CDCEST, PR.CDBARPRODUTO, "
                 "COALESCE(IT.QTPRODVEND, 0) AS QTDE, PR.SGUNIDADE, COALESCE(IT.QTPRODVEND, 0) AS QTDECONC, 0 AS "
                 "QTDECANC, 0 AS QTITCANC, COALESCE(IT.VRUNITVEND, 0) AS VRCONCLUIDO, 0 AS VRCANCELADO, 0 AS "
                 "ITCANCELADO, COALESCE(IT.VRDESITVEND, 0) AS VRDESITVEND, COALESCE(IT.VRACRITVEND, 0) AS VRACRITVEND "
                 "FROM VENDA VE JOIN ITEMVENDA IT ON IT.CDFILIAL = VE.CDFILIAL AND IT.CDCAIXA = VE.CDCAIXA AND "
                 "IT.NRSEQVENDA = VE.NRSEQVENDA JOIN ITVENDAIMPOS IV ON IV.CDFILIAL = IT.CDFILIAL AND IV.CDCAIXA = "
                 "IT.CDCAIXA AND IV.NRSEQVENDA = IT.NRSEQVENDA AND IV.NRSEQUITVEND = IT.NRSEQUITVEND JOIN PRODUTO PR "
                 "ON PR.CDPRODUTO = IT.CDPRODUTO WHERE VE.CDFILIAL = :P_CDFILIAL AND VE.CDCAIXA = :P_CDCAIXA AND "
                 "VE.DTENTRVENDA = :P_DTENTRVENDA AND VE.NRSERIEIMPVND = :P_NRSERIEIMPVND AND VE.NRCUPOMFIS IS NOT "
                 "NULL AND VE.IDSITUVENDA = 'O' AND IV.CDIMPOSTO = :P_CDIMPOSTO AND IV.VRPEALPRODIT = :P_VRPEALPRODIT "
                 "UNION ALL SELECT PR.CDARVPROD, PR.NMPRODUTO, PR.CDCLASFISC, PR.CDCEST, PR.CDBARPRODUTO, "
                 "COALESCE(IT.QTPRODVEND, 0), PR.SGUNIDADE, 0, COALESCE(IT.QTPRODVEND, 0), 0, 0, "
                 "COALESCE(IT.VRUNITVEND, 0), 0, 0, COALESCE(IT.VRACRITVEND, 0) FROM VENDA VE JOIN ITEMVENDA IT ON "
                 "IT.CDFILIAL = VE.CDFILIAL AND IT.CDCAIXA = VE.CDCAIXA AND IT.NRSEQVENDA = VE.NRSEQVENDA JOIN "
                 "ALIQIMPFIS IV ON IV.CDFILIAL = IT.CDFILIAL AND IV.CDPRODUTO = IT.CDPRODUTO JOIN PRODUTO PR ON "
                 "PR.CDPRODUTO = IT.CDPRODUTO WHERE VE.CDFILIAL = :P_CDFILIAL AND VE.CDCAIXA = :P_CDCAIXA AND "
                 "VE.DTENTRVENDA = :P_DTENTRVENDA AND VE.NRSERIEIMPVND = :P_NRSERIEIMPVND AND VE.NRCUPOMFIS IS NOT "
                 "NULL AND VE.IDSITUVENDA = 'C' AND IV.CDIMPOSTO = :P_CDIMPOSTO AND IV.VRPEALIMPFIS = :P_VRPEALPRODIT "
                 "UNION ALL SELECT PR.CDARVPROD, PR.NMPRODUTO, PR.CDCLASFISC, PR.CDCEST, PR.CDBARPRODUTO, "
                 "COALESCE(IT.QTPRODVENDC, 0), PR.SGUNIDADE, 0, 0, COALESCE(IT.QTPRODVENDC, 0), 0, 0, "
                 "COALESCE(IT.VRUNITVENDC, 0), 0, 0 FROM VENDA VE JOIN ITVENDACAN IT ON IT.CDFILIAL = VE.CDFILIAL AND "
                 "IT.CDCAIXA = VE.CDCAIXA AND IT.NRSEQVENDA = VE.NRSEQVENDA JOIN ALIQIMPFIS AL ON AL.CDFILIAL = "
                 "IT.CDFILIAL AND AL.CDPRODUTO = IT.CDPRODUTO JOIN PRODUTO PR ON PR.CDPRODUTO = IT.CDPRODUTO WHERE "
                 "VE.CDFILIAL = :P_CDFILIAL AND VE.CDCAIXA = :P_CDCAIXA AND VE.DTENTRVENDA = :P_DTENTRVENDA AND "
                 "VE.NRSERIEIMPVND = :P_NRSERIEIMPVND AND VE.NRCUPOMFIS IS NOT NULL AND AL.CDIMPOSTO = :P_CDIMPOSTO "
                 "AND AL.VRPEALIMPFIS = :P_VRPEALPRODIT ORDER BY 1"}};

// The Reduction Z rows of a serial between two dates with their non-fiscal totals.
const Query sql_adqTotalizadorRedz{
    "adqTotalizadorRedz",
    {.all = "SELECT RZ.CDFILIAL, RZ.CDCAIXA, RZ.DTREDUCAOZ, RZ.NRSERIEREDZ, COALESCE(SUM(TN.VRACUTOTNFIS), 0) AS VALOR "
            "FROM REDUCAOZ RZ LEFT JOIN TOTNFISCREDZ TN ON TN.CDFILIAL = RZ.CDFILIAL AND TN.CDCAIXA = RZ.CDCAIXA "
            "AND TN.DTREDUCAOZ = RZ.DTREDUCAOZ AND TN.NRSERIEREDZ = RZ.NRSERIEREDZ "
            "WHERE RZ.NRSERIEREDZ = :P_NRSERIEREDZ AND RZ.DTREDUCAOZ BETWEEN :P_DTINICIO AND :P_DTFIM "
            "GROUP BY RZ.CDFILIAL, RZ.CDCAIXA, RZ.DTREDUCAOZ, RZ.NRSERIEREDZ ORDER BY RZ.DTREDUCAOZ",
     .mssql = "SELECT RZ.CDFILIAL, RZ.CDCAIXA, RZ.DTREDUCAOZ, RZ.NRSERIEREDZ, ISNULL(SUM(TN.VRACUTOTNFIS), 0) AS VALOR "
              "FROM REDUCAOZ RZ LEFT JOIN TOTNFISCREDZ TN ON TN.CDFILIAL = RZ.CDFILIAL AND TN.CDCAIXA = RZ.CDCAIXA "
              "AND TN.DTREDUCAOZ = RZ.DTREDUCAOZ AND TN.NRSERIEREDZ = RZ.NRSERIEREDZ "
              "WHERE RZ.NRSERIEREDZ = :P_NRSERIEREDZ AND RZ.DTREDUCAOZ BETWEEN :P_DTINICIO AND :P_DTFIM "
              "GROUP BY RZ.CDFILIAL, RZ.CDCAIXA, RZ.DTREDUCAOZ, RZ.NRSERIEREDZ ORDER BY RZ.DTREDUCAOZ",
     .oracle = "SELECT RZ.CDFILIAL, RZ.CDCAIXA, RZ.DTREDUCAOZ, RZ.NRSERIEREDZ, NVL(SUM(TN.VRACUTOTNFIS), 0) AS VALOR "
               "FROM REDUCAOZ RZ LEFT JOIN TOTNFISCREDZ TN ON TN.CDFILIAL = RZ.CDFILIAL AND TN.CDCAIXA = RZ.CDCAIXA "
               "AND TN.DTREDUCAOZ = RZ.DTREDUCAOZ AND TN.NRSERIEREDZ = RZ.NRSERIEREDZ "
               "WHERE RZ.NRSERIEREDZ = :P_NRSERIEREDZ AND RZ.DTREDUCAOZ BETWEEN :P_DTINICIO AND :P_DTFIM "
               "GROUP BY RZ.CDFILIAL, RZ.CDCAIXA, RZ.DTREDUCAOZ, RZ.NRSERIEREDZ ORDER BY RZ.DTREDUCAOZ"}};

}  // namespace kor::paf

namespace kor {

Rowset TrdmXmlPafEcf::getEmpresa(const std::string& CDFILIAL) {
  return paf::carregar(adqArqEmpresa, {{"P_CDFILIAL", CDFILIAL}});
}

Rowset TrdmXmlPafEcf::getReducaoZ(const std::string& CDFILIAL, const std::string& CDCAIXA,
                                  const DateTime& DTREDUCAOZ) {
  // P_DTREDUCAOZ is compared with =, so only rows stored with this exact DateTime are returned.
  return paf::carregar(adqReducaoZ, {{"P_CDFILIAL", CDFILIAL}, {"P_CDCAIXA", CDCAIXA}, {"P_DTREDUCAOZ", DTREDUCAOZ}});
}

Rowset TrdmXmlPafEcf::getTotalizadorParcial(const std::string& CDFILIAL, const std::string& CDCAIXA,
                                            const DateTime& DTENTRVENDA, const std::string& NRSERIEIMPVND) {
  // P_DTENTRVENDA and P_NRSERIEIMPVND fill placeholders that repeat in all three branches; binding
  // is by name.
  return paf::carregar(adqTotalizadorParcial, {{"P_CDFILIAL", CDFILIAL},
                                      {"P_CDCAIXA", CDCAIXA},
                                      {"P_DTENTRVENDA", DTENTRVENDA},
                                      {"P_NRSERIEIMPVND", NRSERIEIMPVND}});
}

Rowset TrdmXmlPafEcf::getProdutoServico(const std::string& CDFILIAL, const std::string& CDCAIXA,
                                        const std::string& NRSERIEIMPVND, const DateTime& DTENTRVENDA,
                                        const std::string& CDIMPOSTO, double VRPEALPRODIT) {
  // Binding is by name, so this order, which differs from getTotalizadorParcial's, does not
  // matter. VRPEALPRODIT is the totalizer row's rate, compared with = against the stored rate in
  // every branch.
  return paf::carregar(adqProdutoServico, {{"P_CDFILIAL", CDFILIAL},
                                  {"P_CDCAIXA", CDCAIXA},
                                  {"P_NRSERIEIMPVND", NRSERIEIMPVND},
                                  {"P_DTENTRVENDA", DTENTRVENDA},
                                  {"P_CDIMPOSTO", CDIMPOSTO},
                                  {"P_VRPEALPRODIT", VRPEALPRODIT}});
}

// Both bounds are the same date, so BETWEEN selects rows whose DTREDUCAOZ equals data. No branch
// or register filter applies, so every branch and register with this serial is returned, each with
// VALOR 0 when it has no non-fiscal totals. The dialects differ only in COALESCE, ISNULL and NVL.
Rowset TrdmXmlPafEcf::getTotalizadorNFiscal(const std::string& NRSERIEREDZ, const DateTime& data) {
  return paf::carregar(adqTotalizadorRedz, {{"P_NRSERIEREDZ", NRSERIEREDZ}, {"P_DTINICIO", data}, {"P_DTFIM", data}});
}

}  // namespace kor
