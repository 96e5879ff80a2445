// The authority's service status and clock through the gateway, and the database server's
// date-time with its UTC offset, the clock of emission and event times.
#include <pugixml.hpp>
#include <sstream>
#include <stdexcept>

#include "hostlib/datetime.h"
#include "hostlib/messages.h"
#include "package/funcoes_nfce.h"

namespace kor {

// One row, one column DATAHORAUTC: "yyyy-mm-ddThh:nn:ss" and the server's signed offset
// "±hh:mm", 25 characters.
const Query sql_adqHorario{
    "adqHorario",
    {// The sign follows the difference, so a server east of UTC is not written as west.
     .mssql = "SELECT CAST(YEAR(L) AS VARCHAR(4)) + '-' + "
              "RIGHT(REPLICATE('0', 2) + CAST(MONTH(L) AS VARCHAR(2)), 2) + '-' + "
              "RIGHT(REPLICATE('0', 2) + CAST(DAY(L) AS VARCHAR(2)), 2) + 'T' + "
              "RIGHT(REPLICATE('0', 2) + CAST(DATEPART(HOUR, L) AS VARCHAR(2)), 2) + ':' + "
              "RIGHT(REPLICATE('0', 2) + CAST(DATEPART(MINUTE, L) AS VARCHAR(2)), 2) + ':' + "
              "RIGHT(REPLICATE('0', 2) + CAST(DATEPART(SECOND, L) AS VARCHAR(2)), 2) + "
              "CASE WHEN D < 0 THEN '-' ELSE '+' END + "
              "RIGHT(REPLICATE('0', 2) + CAST(ABS(D) / 60 AS VARCHAR(2)), 2) + ':' + "
              "RIGHT(REPLICATE('0', 2) + CAST(ABS(D) % 60 AS VARCHAR(2)), 2) AS DATAHORAUTC "
              "FROM (SELECT GETDATE() AS L, DATEDIFF(MINUTE, GETUTCDATE(), GETDATE()) AS D) T",
     .oracle = "SELECT TO_CHAR(SYSTIMESTAMP, 'YYYY-MM-DD\"T\"HH24:MI:SSTZH:TZM') AS DATAHORAUTC FROM DUAL",
     // 'now' is one instant within a statement, so both readings agree.
     .sqlite = "SELECT strftime('%Y-%m-%dT%H:%M:%S', 'now', 'localtime') || "
               "CASE WHEN M < 0 THEN '-' ELSE '+' END || printf('%02d:%02d', abs(M) / 60, abs(M) % 60) "
               "AS DATAHORAUTC FROM (SELECT CAST(round((julianday('now', 'localtime') - julianday('now')) "
               "* 1440) AS INTEGER) AS M)",
     .postgresql = "SELECT to_char(CURRENT_TIMESTAMP, 'YYYY-MM-DD\"T\"HH24:MI:SSTZH:TZM') AS DATAHORAUTC"}};

namespace {

const char* const kNfeNamespace = "http://www.portalfiscal.inf.br/nfe";

// Builds the status request with the NF-e namespace on the root. It is serialised with format_raw
// and without a declaration, so the text has no indentation or line breaks.
std::string consStatServ(const std::string& versao, const std::string& tpAmb, const std::string& cUF) {
  pugi::xml_document doc;
  pugi::xml_node root = doc.append_child("consStatServ");
  root.append_attribute("xmlns") = kNfeNamespace;
  root.append_attribute("versao") = versao.c_str();
  root.append_child("tpAmb").text() = tpAmb.c_str();
  root.append_child("cUF").text() = cUF.c_str();
  root.append_child("xServ").text() = "STATUS";
  std::ostringstream out;
  doc.save(out, "", pugi::format_raw | pugi::format_no_declaration);
  std::string text = out.str();
  // Children belong to the NF-e namespace, never to none.
  for (std::string::size_type p; (p = text.find(" xmlns=\"\"")) != std::string::npos;) text.erase(p, 9);
  return text;
}

// The returned node lives inside doc, so the caller's document must outlive it. A parse failure
// raises with pugixml's description.
pugi::xml_node load_answer(pugi::xml_document& doc, const std::string& resposta) {
  const pugi::xml_parse_result r = doc.load_buffer(resposta.data(), resposta.size());
  if (!r) throw std::runtime_error(std::string("the authority's answer is not XML: ") + r.description());
  return doc.document_element();
}

// Shown whenever the authority's clock could not be reached or its answer could not be read.
const char* const kAtencaoData = "Atenção! Favor verificar se a data do caixa está de acordo com a data atual.";

}  // namespace

// Clears FFalhaServico, then reports the answer's cStat and xMotivo, where missing children show
// as empty text. Any exception is shown as an error and yields false, like a failed connection.
bool TrdmFuncoesNFCe::statusServicoNFCe(const std::string& certificado, const std::string& sgEstado,
                                        const std::string& cUF, const std::string& tpAmb,
                                        const std::string& versao, const std::string& versaoQr,
                                        const std::string& tipoEmissao, const std::string& linkUri,
                                        const std::string& url, const std::string& timeout) {
  try {
    FFalhaServico = false;
    std::string resposta;
    if (!conectaNFCeService("statusServicoNFCe", consStatServ(versao, tpAmb, cUF), certificado, sgEstado, cUF,
                            tpAmb, versao, versaoQr, tipoEmissao, linkUri, "", url, timeout, "N", "S",
                            resposta))
      return false;  // the gateway client has shown its own error
    pugi::xml_document doc;
    const pugi::xml_node root = load_answer(doc, resposta);
    Mensagem("Status SEFAZ " + sgEstado + ": " + root.child("cStat").text().get() + " - " +
                 root.child("xMotivo").text().get(),
             resposta, "S", "N", mtInformacao, "", "");
    return true;
  } catch (const std::exception& e) {
    // The message names the exception only; no answer text is attached.
    Mensagem("Exception StatusServicoNFCe: " + std::string(e.what()), "", "N", "N", mtErro, "", "");
    return false;
  }
}

// Answers false only when the date in the authority's dhRecbto differs from the local date. A
// failed connection, an unreadable answer and an unreadable date all leave it true, the first two
// after showing the date warning.
bool TrdmFuncoesNFCe::dataServicoNFCe(const std::string& certificado, const std::string& sgEstado,
                                      const std::string& cUF, const std::string& tpAmb,
                                      const std::string& versao, const std::string& versaoQr,
                                      const std::string& tipoEmissao, const std::string& linkUri,
                                      const std::string& url, const std::string& timeout) {
  // result starts true, so every path that cannot compare dates keeps it.
  bool result = true;
  try {
    FFalhaServico = false;
    std::string resposta;
    if (!conectaNFCeService("statusServicoNFCe", consStatServ(versao, tpAmb, cUF), certificado, sgEstado, cUF,
                            tpAmb, versao, versaoQr, tipoEmissao, linkUri, "", url, timeout, "N", "N",
                            resposta)) {
      Mensagem(kAtencaoData, "", "N", "N", mtInformacao, "", "");
      return result;
    }
    pugi::xml_document doc;
    const pugi::xml_node root = load_answer(doc, resposta);
    // This inner handler keeps a bad dhRecbto from reaching the outer one, which would show the
    // date warning.
    try {
      // dhRecbto: yyyy-mm-ddThh:mm:ss and the authority's offset; its date is the authority's day.
      const std::string dh = root.child("dhRecbto").text().get();
      // Only the first ten characters, the date, are compared; time and offset are ignored. Near
      // midnight, the authority's day is therefore set against the local day.
      const auto dia = DateTime::parse(dh.substr(0, 10));
      if (!dia || !dia->valid()) throw std::invalid_argument("dhRecbto '" + dh + "' is not a date");
      if (now().date_only() != dia->date_only()) result = false;
    } catch (const std::exception&) {
      // An unreadable date leaves the result as it is.
    }
  } catch (const std::exception&) {
    Mensagem(kAtencaoData, "", "N", "N", mtInformacao, "", "");
  }
  return result;
}

// Reads the database server's clock through adqHorario. If no row comes back or anything fails, it
// falls back to the local clock with a fixed "-03:00" offset, whatever the machine's zone.
std::string TrdmFuncoesNFCe::getDataEmissNFCe() {
  try {
    adqHorario.Close();
    adqHorario.Open();
    auto& rows = adqHorario.rows();
    // An empty result raises, so the fallback below covers it too.
    if (rows.eof()) throw DbError("adqHorario: no row");
    return rows.text("DATAHORAUTC");
  } catch (const std::exception&) {
    return now().iso() + "-03:00";
  }
}

}  // namespace kor
