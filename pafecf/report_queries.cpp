// The module's branch parameters, the pending-report queries and the two status commands.
#include "pafecf/report_queries.h"

#include "hostlib/text.h"
#include "package/xml_paf_ecf.h"

namespace kor {
namespace paf {

// Gives the branch's NFC-e certificate number, web-service address and fiscal XML setting.
const Query sql_adqParaVend{
    "adqParaVend",
    {.all = "SELECT NRCERTDIGNFCE, CDURLWSNFC, WSXMLFISCO FROM PARAVEND WHERE CDFILIAL = :P_CDFILIAL"}};

// A row is pending while its status is not 'S'; an absent status (NULL) is pending too.
const Query sql_adqRedzPendente{
    "adqRedzPendente",
    {.all = "SELECT CDCAIXA, DTREDUCAOZ, NRSERIEREDZ, IDENVIOXMLREDZ, DSRECIBOXMLREDZ, DSOBSRECXMLREDZ "
            "FROM REDUCAOZ WHERE CDFILIAL = :P_CDFILIAL AND CDCAIXA = :P_CDCAIXA "
            "AND (IDENVIOXMLREDZ IS NULL OR IDENVIOXMLREDZ <> 'S') "
            "ORDER BY DTREDUCAOZ, NRSERIEREDZ"}};

// Uses the same pending condition as adqRedzPendente, so the count matches the rows that query
// lists.
const Query sql_adqQtdeArquivos{
    "adqQtdeArquivos",
    {.all = "SELECT COUNT(*) AS QTDE FROM REDUCAOZ WHERE CDFILIAL = :P_CDFILIAL AND CDCAIXA = :P_CDCAIXA "
            "AND (IDENVIOXMLREDZ IS NULL OR IDENVIOXMLREDZ <> 'S')"}};

// Whole days between the oldest pending day and the database's current date, as
// DATEDIFF(day, ...) counts them: midnight crossings, whatever the times of day.
const Query sql_adqMenorArqRedz{
    "adqMenorArqRedz",
    {.mssql = "SELECT ISNULL(DATEDIFF(day, MIN(DTREDUCAOZ), GETDATE()), 0) AS DIAS FROM REDUCAOZ "
              "WHERE CDFILIAL = :P_CDFILIAL AND CDCAIXA = :P_CDCAIXA "
              "AND (IDENVIOXMLREDZ IS NULL OR IDENVIOXMLREDZ <> 'S')",
     .oracle = "SELECT NVL(TRUNC(SYSDATE) - TRUNC(MIN(DTREDUCAOZ)), 0) AS DIAS FROM REDUCAOZ "
               "WHERE CDFILIAL = :P_CDFILIAL AND CDCAIXA = :P_CDCAIXA "
               "AND (IDENVIOXMLREDZ IS NULL OR IDENVIOXMLREDZ <> 'S')",
     .sqlite = "SELECT COALESCE(CAST(julianday(date('now', 'localtime')) - julianday(date(MIN(DTREDUCAOZ))) "
               "AS INTEGER), 0) AS DIAS FROM REDUCAOZ "
               "WHERE CDFILIAL = :P_CDFILIAL AND CDCAIXA = :P_CDCAIXA "
               "AND (IDENVIOXMLREDZ IS NULL OR IDENVIOXMLREDZ <> 'S')",
     .postgresql = "SELECT COALESCE(CAST(LOCALTIMESTAMP AS DATE) - CAST(MIN(DTREDUCAOZ) AS DATE), 0) AS DIAS "
                   "FROM REDUCAOZ WHERE CDFILIAL = :P_CDFILIAL AND CDCAIXA = :P_CDCAIXA "
                   "AND (IDENVIOXMLREDZ IS NULL OR IDENVIOXMLREDZ <> 'S')"}};

// Stock files have no register column, so they are pending per branch only.
const Query sql_adqQtdeEstoq{
    "adqQtdeEstoq",
    {.all = "SELECT COUNT(*) AS QTDE FROM XMLESTOQUE WHERE CDFILIAL = :P_CDFILIAL "
            "AND (IDENVIOXMLESTQ IS NULL OR IDENVIOXMLESTQ <> 'S')"}};

// Lists the oldest period first.
const Query sql_adqEstqPendente{
    "adqEstqPendente",
    {.all = "SELECT CDFILIAL, DTINIPERIODO, IDENVIOXMLESTQ, DSRECIBOXMLESTQ, DSOBSRECXMLESTQ FROM XMLESTOQUE "
            "WHERE CDFILIAL = :P_CDFILIAL AND (IDENVIOXMLESTQ IS NULL OR IDENVIOXMLESTQ <> 'S') "
            "ORDER BY DTINIPERIODO"}};

// Keys on branch, register, day and series, so it touches only the Reducao Z that was sent.
const Query sql_acmUpdReducaoZ{
    "acmUpdReducaoZ",
    {.all = "UPDATE REDUCAOZ SET IDENVIOXMLREDZ = :P_IDENVIOXMLREDZ, DSRECIBOXMLREDZ = :P_DSRECIBOXMLREDZ, "
            "DSOBSRECXMLREDZ = :P_DSOBSRECXMLREDZ "
            "WHERE CDFILIAL = :P_CDFILIAL AND CDCAIXA = :P_CDCAIXA AND DTREDUCAOZ = :P_DTREDUCAOZ "
            "AND NRSERIEREDZ = :P_NRSERIEREDZ"}};

// A stock file is identified by its branch and the start of its period.
const Query sql_acmUpdXmlEstoque{
    "acmUpdXmlEstoque",
    {.all = "UPDATE XMLESTOQUE SET IDENVIOXMLESTQ = :P_IDENVIOXMLESTQ, DSRECIBOXMLESTQ = :P_DSRECIBOXMLESTQ, "
            "DSOBSRECXMLESTQ = :P_DSOBSRECXMLESTQ "
            "WHERE CDFILIAL = :P_CDFILIAL AND DTINIPERIODO = :P_DTINIPERIODO"}};

Rowset carregar(DataSet& q, const Params& params) {
  // Closes first so the new parameters take effect on a query left open by an earlier call.
  q.Close();
  // Each pair sets the named parameter. A name the SQL lacks is left to ParamByName.
  for (const auto& [name, value] : params) q.ParamByName(name, value);
  q.Open();
  return q.rows();
}

Param texto_coluna(const std::string& valor, std::size_t largura) {
  // An empty text is stored as NULL rather than ''.
  if (valor.empty()) return Null{};
  // Cuts by UTF-8 characters, not bytes: "AÇÃO" at width 3 gives "AÇÃ".
  return utf8_length(valor) > largura ? utf8_substr(valor, 0, largura) : valor;
}

}  // namespace paf

namespace {

int count(DataSet& q, const Params& params, const char* column) {
  Rowset rows = paf::carregar(q, params);
  // Reads the single-row result of COUNT or DIAS. An empty rowset counts as 0.
  return rows.eof() ? 0 : static_cast<int>(rows.integer(column));
}

}  // namespace

Rowset TrdmXmlPafEcf::getParaVend(const std::string& CDFILIAL) {
  return paf::carregar(adqParaVend, {{"P_CDFILIAL", CDFILIAL}});
}

// Gives "" when cdsParaVend has no current row, so callers need not check for a missing branch
// setup.
std::string TrdmXmlPafEcf::paraVend(const char* column) const {
  return cdsParaVend.eof() ? std::string() : cdsParaVend.text(column);
}

Rowset TrdmXmlPafEcf::getEnvioPendenteRedz(const std::string& CDFILIAL, const std::string& CDCAIXA) {
  return paf::carregar(adqRedzPendente, {{"P_CDFILIAL", CDFILIAL}, {"P_CDCAIXA", CDCAIXA}});
}

// A register with 3 rows whose status is NULL, 'N' or 'E' gives 3. Rows with 'S' are not counted.
int TrdmXmlPafEcf::getQtdArquivosRedz(const std::string& CDFILIAL, const std::string& CDCAIXA) {
  return count(adqQtdeArquivos, {{"P_CDFILIAL", CDFILIAL}, {"P_CDCAIXA", CDCAIXA}}, "QTDE");
}

// Gives 0 when nothing is pending, because the SQL maps the NULL MIN to 0. If the oldest pending
// day is 10 days back, it gives 10.
int TrdmXmlPafEcf::getMenorArquivoXml(const std::string& CDFILIAL, const std::string& CDCAIXA) {
  return count(adqMenorArqRedz, {{"P_CDFILIAL", CDFILIAL}, {"P_CDCAIXA", CDCAIXA}}, "DIAS");
}

// Counts the branch's stock files not yet marked 'S'.
int TrdmXmlPafEcf::getQtdArquivosEstq(const std::string& CDFILIAL) {
  return count(adqQtdeEstoq, {{"P_CDFILIAL", CDFILIAL}}, "QTDE");
}

// The rows come back in period order, so sending them in sequence follows the calendar.
Rowset TrdmXmlPafEcf::getEnvioPendenteEstq(const std::string& CDFILIAL) {
  return paf::carregar(adqEstqPendente, {{"P_CDFILIAL", CDFILIAL}});
}

}  // namespace kor
