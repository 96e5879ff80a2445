// The host's connection services, as the package's modules use them.
#pragma once

#include <string>

#include "hostlib/database.h"

namespace kor {

// Opens the connection. A failure is not raised here: it is shown through Mensagem and the
// next query that needs the connection raises it (without connecting again).
void TryConnect(Connection& connection);
// Sets up the session of a newly opened connection (the package's per-connection settings).
void SetADODBSession(Connection& connection);
// The host's connection string; the name selects one of several, empty for the main one.
std::string _GetStringConexKor(const std::string& name);
// The database in use: "ORACLE", "MSSQL", "POSTGRESQL" or "SQLITE".
void _UsedDatabase(Connection& connection, std::string& name);

// The library's own version; `path` is accepted for the host's signature and not read.
std::string GetFileVersion(const std::string& path = "");

// Document numbers by branch, series and environment.
class TdtmKorProxCodigo {
 public:
  explicit TdtmKorProxCodigo(Connection& connection) : connection_(connection) {}
  // The next number; safe when several hosts draw at once (one atomic statement).
  long long PrxNumeroNFCe(const std::string& CDFILIAL, const std::string& CDSERIE,
                          const std::string& IDAMBIENTE);

 private:
  Connection& connection_;
};

}  // namespace kor
