// The named queries and commands of the Chilean part.
//
// A taxed item's net unit amount is the gross unit amount u = VRBASECALCICMS / QTPRODVEND
// without its tax, u / (1 + VRPEALPRODIT / 100), taken up to the next integer (CEILING) or,
// for Febos, to the nearest (halves away from zero, as a conversion to a whole NUMERIC does).
// SQLite computes in binary floating point, where 1190 / 1.19 is 1000.0000000000001: its
// quotient is first rounded to 6 decimals, which gives the decimal result the other
// databases compute, so every database reports the same amounts.
#include "chile/chile_part.h"
#include "hostlib/sale_sql.h"

namespace kor {

namespace {

// The unit tax-free quotient per dialect.
#define KOR_CL_QUOT "((IP.VRBASECALCICMS / IT.QTPRODVEND) / (1 + IP.VRPEALPRODIT / 100))"
#define KOR_CL_QUOT_SQLITE \
  "ROUND((IP.VRBASECALCICMS * 1.0 / IT.QTPRODVEND) / (1 + IP.VRPEALPRODIT / 100.0), 6)"
// The tax of an item of the other providers takes the quotient unrounded.
#define KOR_CL_QUOT_SQLITE_RAW "((IP.VRBASECALCICMS * 1.0 / IT.QTPRODVEND) / (1 + IP.VRPEALPRODIT / 100.0))"
#define KOR_CL_UNIT "(IP.VRBASECALCICMS / IT.QTPRODVEND)"
#define KOR_CL_UNIT_SQLITE "(IP.VRBASECALCICMS * 1.0 / IT.QTPRODVEND)"

// The item rows; `ceil` names the ceiling function, `quot` and `unit` the dialect's quotient
// and unit amount, `nvl` its NVL.
std::string venda_chile(const char* ceil, const char* quot, const char* unit, const char* nvl) {
  const std::string teto = std::string(ceil) + "(" + quot + ")";
  return std::string("SELECT REPLACE(FI.CDINSCMUNI, '.', '') AS CDINSCMUNI, EM.NMRAZSOCEMPR, FI.NMRAZSOCFILI, "
                     "PV.CDCODSCONSPROD, "
                     "CASE WHEN IE.CDINSCESTA IS NOT NULL THEN IE.DSENDEIEST ELSE EF.DSENDEFILI END AS DSENDEIEST, "
                     "MU.NMMUNICIPIO, ES.NMESTADO, IT.NRSEQUITVEND, ") +
         sale_sql::item_code(nvl) + " AS CDARVPROD, PR.NMPRODUTO, IT.QTPRODVEND, " +
         "IT.VRUNITVEND + COALESCE(IT.VRUNITVENDCL, 0) AS VRUNITVEND, "
         "COALESCE(IT.VRDESITVEND, 0) AS VRDESITVEND, COALESCE(IT.VRACRITVEND, 0) AS VRACRITVEND, "
         "AL.IDTPIMPOSFIS, "
         "CASE WHEN AL.IDTPIMPOSFIS = 'I' THEN IP.VRBASECALCICMS ELSE " + teto + " * IT.QTPRODVEND END AS VRTOTITEM, "
         "CASE WHEN AL.IDTPIMPOSFIS = 'I' THEN 0 ELSE " + unit + " - " + teto + " END AS VRIMPOPRODIT, "
         "VE.CDSERIENFCE, VE.NRNOTAFISCALCE, VE.DTEMISSAONFCE, "
         "PV.DSNSWSFACELE, PV.NMRECEPDTECRED, PV.DSENDRECEPDTECRED " +
         sale_sql::kSaleJoins + "JOIN EMPRESA EM ON EM.CDEMPRESA = FI.CDEMPRESA " + sale_sql::kItemJoins +
         sale_sql::kIssuerAddressJoins +
         "LEFT JOIN ESTADO ES ON ES.CDPAIS = COALESCE(IE.CDPAIS, EF.CDPAIS) "
         "AND ES.SGESTADO = COALESCE(IE.SGESTADO, EF.SGESTADO) "
         "LEFT JOIN MUNICIPIO MU ON MU.CDPAIS = COALESCE(IE.CDPAIS, EF.CDPAIS) "
         "AND MU.SGESTADO = COALESCE(IE.SGESTADO, EF.SGESTADO) "
         "AND MU.CDMUNICIPIO = COALESCE(IE.CDMUNICIPIO, EF.CDMUNICIPIO) "
         "WHERE VE.CDFILIAL = :P_CDFILIAL AND VE.CDCAIXA = :P_CDCAIXA AND VE.NRSEQVENDA = :P_NRSEQVENDA "
         "ORDER BY IT.NRSEQUITVEND";
}

const std::string venda_mssql = venda_chile("CEILING", KOR_CL_QUOT, KOR_CL_UNIT, "ISNULL"),
                  venda_oracle = venda_chile("CEIL", KOR_CL_QUOT, KOR_CL_UNIT, "NVL"),
                  venda_sqlite = venda_chile("CEIL", KOR_CL_QUOT_SQLITE, KOR_CL_UNIT_SQLITE, "COALESCE"),
                  venda_postgresql = venda_chile("CEILING", KOR_CL_QUOT, KOR_CL_UNIT, "COALESCE");

// The totals: one grouped row, the provider selector choosing the rounding of each item (no
// row for a sale without items). ROUNDED is the dialect's rounding to a whole number.
#define KOR_IMP_VENDA_CHILE(CEIL, ROUNDED, QUOT, RAWQUOT, UNIT)                                            \
  "SELECT SUM(CASE WHEN AL.IDTPIMPOSFIS = 'T' THEN "                                             \
  "(CASE WHEN PV.IDINTBOLETCHILE = '2' THEN " ROUNDED " ELSE " CEIL "(" QUOT ") END) "           \
  "* IT.QTPRODVEND ELSE 0 END) AS VRTOTTRIBUT, "                                                 \
  "SUM(CASE WHEN AL.IDTPIMPOSFIS = 'I' THEN IP.VRBASECALCICMS ELSE 0 END) AS VRTOTISENTO, "      \
  "SUM(CASE WHEN AL.IDTPIMPOSFIS = 'I' THEN 0 "                                                  \
  "WHEN PV.IDINTBOLETCHILE = '2' THEN (" UNIT " - " ROUNDED ") * IT.QTPRODVEND "                 \
  "ELSE (" UNIT " - " RAWQUOT ") * IT.QTPRODVEND END) AS VRIMPOPRODIT, "                            \
  "PV.IDINTBOLETCHILE "                                                                          \
  "FROM VENDA VE "                                                                               \
  "JOIN ITEMVENDA IT ON IT.CDFILIAL = VE.CDFILIAL AND IT.CDCAIXA = VE.CDCAIXA "                  \
  "AND IT.NRSEQVENDA = VE.NRSEQVENDA "                                                           \
  "JOIN ITVENDAIMPOS IP ON IP.CDFILIAL = IT.CDFILIAL AND IP.CDCAIXA = IT.CDCAIXA "               \
  "AND IP.NRSEQVENDA = IT.NRSEQVENDA AND IP.NRSEQUITVEND = IT.NRSEQUITVEND "                     \
  "JOIN ALIQIMPFIS AL ON AL.CDPRODUTO = IT.CDPRODUTO AND AL.CDFILIAL = VE.CDFILIAL "             \
  "JOIN PARAVEND PV ON PV.CDFILIAL = VE.CDFILIAL "                                               \
  "WHERE VE.CDFILIAL = :P_CDFILIAL AND VE.CDCAIXA = :P_CDCAIXA AND VE.NRSEQVENDA = :P_NRSEQVENDA " \
  "GROUP BY PV.IDINTBOLETCHILE"

}  // namespace

const Query sql_adqVendaChile{"adqVendaChile",
                              {.mssql = venda_mssql.c_str(),
                               .oracle = venda_oracle.c_str(),
                               .sqlite = venda_sqlite.c_str(),
                               .postgresql = venda_postgresql.c_str()}};

const Query sql_adqImpVendaChile{
    "adqImpVendaChile",
    {.mssql = KOR_IMP_VENDA_CHILE("CEILING", "CONVERT(NUMERIC, " KOR_CL_QUOT ")", KOR_CL_QUOT, KOR_CL_QUOT, KOR_CL_UNIT),
     .oracle = KOR_IMP_VENDA_CHILE("CEIL", "ROUND(" KOR_CL_QUOT ")", KOR_CL_QUOT, KOR_CL_QUOT, KOR_CL_UNIT),
     .sqlite = KOR_IMP_VENDA_CHILE("CEIL", "ROUND(" KOR_CL_QUOT_SQLITE ")", KOR_CL_QUOT_SQLITE,
                                   KOR_CL_QUOT_SQLITE_RAW, KOR_CL_UNIT_SQLITE),
     .postgresql = KOR_IMP_VENDA_CHILE("CEILING", "CAST(" KOR_CL_QUOT " AS NUMERIC(18, 0))", KOR_CL_QUOT,
                                       KOR_CL_QUOT, KOR_CL_UNIT)}};

#undef KOR_IMP_VENDA_CHILE
#undef KOR_CL_UNIT_SQLITE
#undef KOR_CL_UNIT
#undef KOR_CL_QUOT_SQLITE_RAW
#undef KOR_CL_QUOT_SQLITE
#undef KOR_CL_QUOT

const Query sql_acmUpdNFCeChile{
    "acmUpdNFCeChile",
    {.all = "UPDATE VENDA SET IDSTATUSNFCE = :P_IDSTATUSNFCE, DSOBSSTATUSNFCE = :P_DSOBSSTATUSNFCE, "
            "NRNOTAFISCALCE = :P_NRNOTAFISCALCE, CDSERIENFCE = :P_CDSERIENFCE, "
            "NRACESSONFCE = :P_NRACESSONFCE, NRLANCTONFCE = :P_NRLANCTONFCE, "
            "DTEMISSAONFCE = :P_DTEMISSAONFCE, DTENVIONFCE = :P_DTENVIONFCE, NRINSJURIEST = :P_NRINSJURIEST "
            "WHERE CDFILIAL = :P_CDFILIAL AND CDCAIXA = :P_CDCAIXA AND NRSEQVENDA = :P_NRSEQVENDA"}};

const Query sql_acmUpdNFCeChileCanc{
    "acmUpdNFCeChileCanc",
    {.all = "UPDATE VENDA SET NRFOLIODTECRED = :P_NRFOLIODTECRED, DTENVIODTECRED = :P_DTENVIODTECRED "
            "WHERE CDFILIAL = :P_CDFILIAL AND CDCAIXA = :P_CDCAIXA AND NRSEQVENDA = :P_NRSEQVENDA"}};

const Query sql_acmUpdPdfNFCeChile{
    "acmUpdPdfNFCeChile",
    {.all = "UPDATE VENDA SET DSARQXMLNFCE = :P_DSARQXMLNFCE "
            "WHERE CDFILIAL = :P_CDFILIAL AND CDCAIXA = :P_CDCAIXA AND NRSEQVENDA = :P_NRSEQVENDA"}};

}  // namespace kor
