#include "hostlib/connection_services.h"

#include <soci/soci.h>

#include "hostlib/messages.h"
#include "hostlib/settings.h"

namespace kor {

void TryConnect(Connection& connection) {
  try {
    connection.open();
  } catch (const std::exception& e) {
    Mensagem(e.what(), "", "N", "N", mtErro, "", "");
  }
}

void SetADODBSession(Connection& connection) {
  if (connection.dialect() == Dialect::postgresql)
    connection.session() << "SET client_encoding TO 'UTF8'";
}

std::string _GetStringConexKor(const std::string&) { return connection_string(); }

void _UsedDatabase(Connection& connection, std::string& name) { name = dialect_name(connection.dialect()); }

std::string GetFileVersion(const std::string&) { return KOR_VERSION; }

namespace {

// The counter is bumped and read in one statement, so two hosts never get the same number.
const Query updProxNumero{
    "updProxNumeroNFCe",
    {.mssql = "UPDATE PROXNUMERONFCE SET NRULTIMONUMERO = NRULTIMONUMERO + 1 "
              "OUTPUT INSERTED.NRULTIMONUMERO "
              "WHERE CDFILIAL = :P_CDFILIAL AND CDSERIE = :P_CDSERIE AND IDAMBIENTE = :P_IDAMBIENTE",
     .sqlite = "UPDATE PROXNUMERONFCE SET NRULTIMONUMERO = NRULTIMONUMERO + 1 "
               "WHERE CDFILIAL = :P_CDFILIAL AND CDSERIE = :P_CDSERIE AND IDAMBIENTE = :P_IDAMBIENTE "
               "RETURNING NRULTIMONUMERO",
     .postgresql = "UPDATE PROXNUMERONFCE SET NRULTIMONUMERO = NRULTIMONUMERO + 1 "
                   "WHERE CDFILIAL = :P_CDFILIAL AND CDSERIE = :P_CDSERIE AND IDAMBIENTE = :P_IDAMBIENTE "
                   "RETURNING NRULTIMONUMERO"}};

const Query insProxNumero{
    "insProxNumeroNFCe",
    {.all = "INSERT INTO PROXNUMERONFCE (CDFILIAL, CDSERIE, IDAMBIENTE, NRULTIMONUMERO) "
            "VALUES (:P_CDFILIAL, :P_CDSERIE, :P_IDAMBIENTE, 0)"}};

// Oracle has no RETURNING for a plain query: lock the row, then bump it.
const Query selProxNumeroLock{
    "selProxNumeroNFCe",
    {.all = "SELECT NRULTIMONUMERO FROM PROXNUMERONFCE WHERE CDFILIAL = :P_CDFILIAL AND "
            "CDSERIE = :P_CDSERIE AND IDAMBIENTE = :P_IDAMBIENTE FOR UPDATE"}};
const Query updProxNumeroPlain{
    "updProxNumeroNFCePlain",
    {.all = "UPDATE PROXNUMERONFCE SET NRULTIMONUMERO = NRULTIMONUMERO + 1 WHERE CDFILIAL = :P_CDFILIAL "
            "AND CDSERIE = :P_CDSERIE AND IDAMBIENTE = :P_IDAMBIENTE"}};

}  // namespace

long long TdtmKorProxCodigo::PrxNumeroNFCe(const std::string& CDFILIAL, const std::string& CDSERIE,
                                           const std::string& IDAMBIENTE) {
  Params params{{"P_CDFILIAL", CDFILIAL}, {"P_CDSERIE", CDSERIE}, {"P_IDAMBIENTE", IDAMBIENTE}};
  auto bump = [&]() -> std::optional<long long> {
    if (connection_.dialect() == Dialect::oracle) {
      soci::transaction tr(connection_.session());
      auto rows = connection_.query(selProxNumeroLock, params);
      if (rows.empty()) return std::nullopt;
      connection_.execute(updProxNumeroPlain, params);
      tr.commit();
      return rows.integer(0) + 1;
    }
    auto rows = connection_.query(updProxNumero, params);
    if (rows.empty()) return std::nullopt;
    return rows.integer(0);
  };
  if (auto n = bump()) return *n;
  // First number of this series: create the counter. Another host may create it at the same
  // moment; its insert or ours fails on the key and both go on to bump the one row.
  try {
    connection_.execute(insProxNumero, params);
  } catch (const DbError&) {
  }
  if (auto n = bump()) return *n;
  throw DbError("PrxNumeroNFCe: no counter for branch " + CDFILIAL + ", series " + CDSERIE);
}

}  // namespace kor
