/*
 * Reads a register's NFC-e series and a sale's IDIMPVENDA through query objects that are closed,
 * bound and reopened on each call. Both lookups answer an empty string when no row matches.
 */
#include "package/funcoes_nfce.h"


namespace kor {

// The null fallback is spelled per dialect: COALESCE in the common text, ISNULL for SQL Server and
// NVL for Oracle.
const Query sql_adqNumeroSerieNFCe{
    "adqNumeroSerieNFCe",
    {.all = "SELECT COALESCE(CDSERIECX, CDCAIXA) AS CDSERIENFCE FROM CAIXA "
            "WHERE CDFILIAL = :P_CDFILIAL AND CDCAIXA = :P_CDCAIXA",
     .mssql = "SELECT ISNULL(CDSERIECX, CDCAIXA) AS CDSERIENFCE FROM CAIXA "
              "WHERE CDFILIAL = :P_CDFILIAL AND CDCAIXA = :P_CDCAIXA",
     .oracle = "SELECT NVL(CDSERIECX, CDCAIXA) AS CDSERIENFCE FROM CAIXA "
               "WHERE CDFILIAL = :P_CDFILIAL AND CDCAIXA = :P_CDCAIXA"}};

const Query sql_adqIdImpVenda{
    "adqIdImpVenda",
    {.all = "SELECT IDIMPVENDA FROM VENDA "
            "WHERE CDFILIAL = :P_CDFILIAL AND CDCAIXA = :P_CDCAIXA AND NRSEQVENDA = :P_NRSEQVENDA"}};

std::string TrdmFuncoesNFCe::getNumeroSerieNFCe(const std::string& CDFILIAL, const std::string& CDCAIXA) {
  // Closing first lets the same query object take new parameters on every call.
  adqNumeroSerieNFCe.Close();
  adqNumeroSerieNFCe.ParamByName("P_CDFILIAL", CDFILIAL).ParamByName("P_CDCAIXA", CDCAIXA);
  adqNumeroSerieNFCe.Open();
  auto& rows = adqNumeroSerieNFCe.rows();
  return rows.eof() ? std::string() : rows.text("CDSERIENFCE");
}

std::string TrdmFuncoesNFCe::getIdImpVenda(const std::string& CDFILIAL, const std::string& CDCAIXA,
                                           const std::string& NRSEQVENDA) {
  adqIdImpVenda.Close();
  adqIdImpVenda.ParamByName("P_CDFILIAL", CDFILIAL)
      .ParamByName("P_CDCAIXA", CDCAIXA)
      .ParamByName("P_NRSEQVENDA", NRSEQVENDA);
  adqIdImpVenda.Open();
  auto& rows = adqIdImpVenda.rows();
  return rows.eof() ? std::string() : rows.text("IDIMPVENDA");
}

}  // namespace kor
