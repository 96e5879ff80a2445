// The queries and commands of the monthly stock report.
#include "pafecf/report_queries.h"
#include "package/xml_paf_ecf.h"

namespace kor {
namespace paf {

// The branch's products with stock, price and tax set-up. Filtered by the branch reported:
// every branch's stock under one establishment's registration would be a false report.
const Query sql_adqInfoEstoque{
    "adqInfoEstoque",
    {.all = "SELECT PR.CDPRODUTO, PR.NMPRODUTO, PR.CDARVPROD, PR.CDCLASFISC, PR.CDCEST, PR.CDBARPRODUTO, "
            "PO.QTTOTALESTOQ, PR.SGUNIDADE, AL.IDTPIMPOSFIS, AL.VRPEALIMPFIS, PR.IDARREDTRUNC, PR.IDPRODPROPTERC, "
            "PR.IDORIGPRODPR FROM PRODUTO PR "
            "JOIN POSESTATU PO ON PO.CDPRODUTO = PR.CDPRODUTO "
            "JOIN ITEMPRECO IT ON IT.CDFILIAL = PO.CDFILIAL AND IT.CDPRODUTO = PR.CDPRODUTO "
            "JOIN ALIQIMPFIS AL ON AL.CDFILIAL = PO.CDFILIAL AND AL.CDPRODUTO = PR.CDPRODUTO "
            "WHERE PO.CDFILIAL = :P_CDFILIAL ORDER BY PR.CDARVPROD, PR.CDPRODUTO"}};

// Gives one row per distinct unit value in the period, with that value's summed quantity and
// total, lowest unit value first; no entries give no rows. BETWEEN includes both ends, so the end
// bound must carry the last day's time.
const Query sql_adqDetalheEstoque{
    "adqDetalheEstoque",
    {.all = "SELECT IT.CDPRODUTO, IT.VRUNILANCTO, SUM(IT.QTLANCTOEST) AS QTLANCTOEST, "
            "SUM(IT.VRTOTLANCTO) AS VRTOTLANCTO FROM ITLANCTOEST IT JOIN PRODUTO PR ON PR.CDPRODUTO = IT.CDPRODUTO "
            "WHERE IT.CDFILIAL = :P_CDFILIAL AND IT.CDPRODUTO = :P_CDPRODUTO "
            "AND IT.DTLANCMOVI BETWEEN :P_DATAINI AND :P_DATAFIN "
            "GROUP BY IT.CDPRODUTO, IT.VRUNILANCTO ORDER BY IT.VRUNILANCTO"}};

// The tax code is spliced in by string-literal concatenation, so codigo must be a literal. Taxes
// are reached through the stock entry's invoice and item sequence and filtered by LA.DTLANCESTQ,
// not by the item date the detail query uses. With no matching rows GROUP BY returns no row at
// all, so COALESCE only turns null sums inside a group into 0.
#define KOR_IMPOSTO_ESTOQUE(codigo)                                                                          \
  "SELECT IL.CDPRODUTO, IP.CDIMPOSTO, COALESCE(SUM(IP.VRBASECALCIT), 0) AS VRBASECALCIT, "                   \
  "COALESCE(SUM(IP.VRIMPOSTOIT), 0) AS VRIMPOSTOIT FROM LANCTOESTOQ LA "                                      \
  "JOIN ITLANCTOEST IL ON IL.CDFILIAL = LA.CDFILIAL AND IL.NRLANCESTQ = LA.NRLANCESTQ "                       \
  "JOIN ITEMPRODUTO IT ON IT.CDFILIAL = LA.CDFILIAL AND IT.NRLANCTONF = LA.NRLANCTONF "                       \
  "AND IT.NRSEQITPROD = IL.NRSEQUITEM "                                                                        \
  "JOIN ITEMPROIMPOS IP ON IP.CDFILIAL = LA.CDFILIAL AND IP.NRLANCTONF = LA.NRLANCTONF "                      \
  "AND IP.NRSEQITPROD = IT.NRSEQITPROD "                                                                       \
  "WHERE IL.CDFILIAL = :P_CDFILIAL AND IL.CDPRODUTO = :P_CDPRODUTO "                                          \
  "AND LA.DTLANCESTQ BETWEEN :P_DATAINI AND :P_DATAFIN AND IP.CDIMPOSTO = '" codigo "' "                      \
  "GROUP BY IL.CDPRODUTO, IP.CDIMPOSTO"

// Code "99": ICMS ST base and value.
const Query sql_adqImpostoSTEstoque{"adqImpostoSTEstoque", {.all = KOR_IMPOSTO_ESTOQUE("99")}};
// Code "00": the supplier's ICMS.
const Query sql_adqImpostoFoEstoque{"adqImpostoFoEstoque", {.all = KOR_IMPOSTO_ESTOQUE("00")}};

// Used only to test whether the branch's month already has its row.
const Query sql_adqVerifXmlEstoq{
    "adqVerifXmlEstoq",
    {.all = "SELECT CDFILIAL, DTINIPERIODO, IDENVIOXMLESTQ FROM XMLESTOQUE "
            "WHERE CDFILIAL = :P_CDFILIAL AND DTINIPERIODO = :P_DTINIPERIODO"}};

// Registers a month; DTINIPERIODO is the month's first day without time, as the caller passes it.
const Query sql_acmInsXmlEstoque{
    "acmInsXmlEstoque",
    {.all = "INSERT INTO XMLESTOQUE (CDFILIAL, DTINIPERIODO, IDENVIOXMLESTQ) "
            "VALUES (:P_CDFILIAL, :P_DTINIPERIODO, :P_IDENVIOXMLESTQ)"}};

}  // namespace paf

// Reloads the query for the branch; database errors propagate to the caller.
Rowset TrdmXmlPafEcf::getInfoEstoque(const std::string& CDFILIAL) {
  return paf::carregar(adqInfoEstoque, {{"P_CDFILIAL", CDFILIAL}});
}

namespace {
// Builds the four parameters shared by the three period queries; their names must match the :P_
// placeholders in the SQL.
Params periodo(const std::string& CDFILIAL, const std::string& CDPRODUTO, const DateTime& inicio,
               const DateTime& fim) {
  return {{"P_CDFILIAL", CDFILIAL}, {"P_CDPRODUTO", CDPRODUTO}, {"P_DATAINI", inicio}, {"P_DATAFIN", fim}};
}
}  // namespace

// Unit-value groups of the product's stock entries between inicio and fim.
Rowset TrdmXmlPafEcf::getDetalheEstoque(const std::string& CDFILIAL, const std::string& CDPRODUTO,
                                        const DateTime& inicio, const DateTime& fim) {
  return paf::carregar(adqDetalheEstoque, periodo(CDFILIAL, CDPRODUTO, inicio, fim));
}

// ST tax sums of the product in the period; at most one row, since the query groups by product and
// one tax code.
Rowset TrdmXmlPafEcf::getImpostoSTEstoque(const std::string& CDFILIAL, const std::string& CDPRODUTO,
                                          const DateTime& inicio, const DateTime& fim) {
  return paf::carregar(adqImpostoSTEstoque, periodo(CDFILIAL, CDPRODUTO, inicio, fim));
}

// Supplier tax sums, at most one row, on the same terms as the ST query.
Rowset TrdmXmlPafEcf::getImpostoFoEstoque(const std::string& CDFILIAL, const std::string& CDPRODUTO,
                                          const DateTime& inicio, const DateTime& fim) {
  return paf::carregar(adqImpostoFoEstoque, periodo(CDFILIAL, CDPRODUTO, inicio, fim));
}

}  // namespace kor
