// Queries of transmitted reports by their receipts, the receipt files and the manual
// acceptance of a stock receipt.
#include "pafecf/receipts.h"

#include <filesystem>
#include <optional>
#include <sstream>

#include "hostlib/files.h"
#include "hostlib/messages.h"
#include "hostlib/settings.h"
#include "hostlib/text.h"
#include "pafecf/fisco_service.h"
#include "pafecf/report_messages.h"
#include "pafecf/report_queries.h"
#include "package/xml_paf_ecf.h"

namespace kor {
namespace {

namespace fs = std::filesystem;

// Compared exactly with the observation of a stock query. An answer with this description and an
// error operation code sends the row to VerificaRecibo instead of being stored.
const char* const kSemPermissao = "Não possui permissão de acesso ao recibo";

// "Dados/Recibos - Bloco X/<kind>/<branch>-<code>", created when missing.
fs::path pasta_recibos(const char* tipo, const std::string& CDFILIAL, const std::string& codigo) {
  // Both values become one directory name, so each goes through check_path_component before the
  // join.
  check_path_component(CDFILIAL, "CDFILIAL");
  check_path_component(codigo, "register or stock code");
  const fs::path pasta = base_dir() / "Dados" / "Recibos - Bloco X" / tipo / (CDFILIAL + "-" + codigo);
  // Does nothing when the folder exists. This overload throws, so a failure to create the folder
  // reaches the caller as std::filesystem::filesystem_error.
  fs::create_directories(pasta);
  return pasta;
}

// One file per month of DTINIPERIODO. consultaXmlEstoque and VerificaRecibo write the same name,
// so the later write for a period replaces the earlier one.
fs::path arquivo_recibo_estoque(const fs::path& pasta, const DateTime& DTINIPERIODO) {
  return pasta / ("Recibo Estoque Mensal " + DTINIPERIODO.format("mmyyyy") + ".xml");
}

// <nome>texto</nome>, the text escaped.
std::string elemento(const char* nome, const std::string& texto) {
  pugi::xml_document d;
  d.append_child(nome).text() = xml_text(texto).c_str();
  std::ostringstream out;
  // Saved raw and without a declaration, so the result is the lone element and can be spliced into
  // VerificaRecibo's text.
  d.save(out, "", pugi::format_raw | pugi::format_no_declaration, pugi::encoding_utf8);
  return out.str();
}


// Steps shared by both queries: the signed request, the gateway's query and the answer
// loaded. Nothing when the signed text or the answer does not load, or the gateway was not
// reached: the caller then changes nothing.
std::optional<std::string> consultar(TrdmXmlPafEcf& m, const std::string& recibo, pugi::xml_document& resposta) {
  pugi::xml_document pedido;
  pugi::xml_node manutencao = pedido.append_child("Manutencao");
  manutencao.append_attribute("Versao") = "1.0";
  manutencao.append_child("Mensagem").append_child("Recibo").text() = recibo.c_str();
  std::string texto = texto_utf8(pedido);

  std::string assinado;
  // When signing fails, the unsigned request is sent as it is. When signing succeeds but the
  // signed text has no Manutencao root, nothing is sent.
  if (m.assinarMensagem(texto, assinado)) {
    pugi::xml_document doc;
    if (!carregar_documento(doc, assinado, "Manutencao")) return std::nullopt;
    texto = texto_utf8(doc);
  }
  std::string answer;
  if (!m.conectaFiscoService("consultaXmlFisco", texto, m.paraVend("NRCERTDIGNFCE"), "", "", "", "",
                             m.paraVend("WSXMLFISCO"), "", m.paraVend("CDURLWSNFC"), answer))
    return std::nullopt;
  // The parsed answer is left in the caller's resposta, and the raw text is returned; the callers
  // save that text unchanged as the receipt file.
  if (!carregar_documento(resposta, answer, "RespostaManutencao")) return std::nullopt;
  return answer;
}

}  // namespace

DesfechoConsulta ler_resposta_consulta(const pugi::xml_node& resposta, const std::string& recibo,
                                       const std::string& status) {
  DesfechoConsulta d;
  d.operacao = resposta.child_value("SituacaoOperacaoCodigo");
  const std::string descricao = resposta.child_value("SituacaoOperacaoDescricao");
  const pugi::xml_node arquivo = resposta.child("Arquivo");
  d.processamento = arquivo.child_value("SituacaoProcessamentoCodigo");
  const std::string recebido = arquivo.child_value("Recibo");
  d.recibo = recebido.empty() ? recibo : recebido;
  d.status = status;

  // Named error codes keep the row's status. The receipt still becomes the answer's Recibo when
  // the answer carries one.
  if (d.operacao == "1" || d.operacao == "2" || d.operacao == "3" || d.operacao == "9999") {
    d.observacao = descricao;
  } else if (d.operacao == "0" && d.processamento == "1") {
    d.status = "S";
    d.sucesso = true;
  } else if (d.operacao == "0" && (d.processamento == "0" || d.processamento == "2" || d.processamento == "3")) {
    // Indexed by the processing digit: "0" gives A, "2" gives X and "3" gives C. Index 1 is never
    // reached, because processing "1" is taken by the branch above.
    static const char* const letras[] = {"A", "", "X", "C"};
    d.status = letras[d.processamento[0] - '0'];
    d.observacao = arquivo.child_value("SituacaoProcessamentoDescricao");
  } else {
    // Not a code of the layout: the authority may hold the report, so its receipt and status
    // stay; what it answered is kept for the operator.
    d.recibo = recibo;
    // For example, operation "0" with processing "5" and description D stores
    // "SituacaoProcessamentoCodigo 5: D". A missing operation code gives "SituacaoOperacaoCodigo :
    // " followed by the description.
    d.observacao = d.operacao == "0"
                       ? "SituacaoProcessamentoCodigo " + d.processamento + ": " +
                             arquivo.child_value("SituacaoProcessamentoDescricao")
                       : "SituacaoOperacaoCodigo " + d.operacao + ": " + descricao;
  }
  return d;
}

// Returns false on every path, even after an accepted answer. The outcome is kept in the REDUCAOZ
// row and shown in the messages.
bool TrdmXmlPafEcf::consultaXmlReducao(const std::string& CDFILIAL, const std::string& CDCAIXA,
                                       const std::string& recibo, const std::string& status,
                                       const std::string& NRSERIEREDZ, const DateTime& DTREDUCAOZ) {
  // The folder is created before the query, so it exists even when the query yields nothing.
  const fs::path pasta = pasta_recibos("ReducaoZ", CDFILIAL, CDCAIXA);
  pugi::xml_document resposta;
  const auto texto = consultar(*this, recibo, resposta);
  if (!texto) return false;

  const DesfechoConsulta d = ler_resposta_consulta(resposta.document_element(), recibo, status);
  // The receipt file and the information message come only with an accepted answer. The row below
  // is updated for every answer that loads.
  if (d.sucesso) {
    save_file(pasta / ("Recibo Redução Z " + DTREDUCAOZ.format("ddmmyyyy") + ".xml"), *texto);
    Mensagem(msgPadrao("Arq_Ok", "Redução Z " + DTREDUCAOZ.format("ddmmyyyy")), "", "N", "N", mtInformacao);
  }
  // Text values pass through paf::texto_coluna with 1, 100 and 1000, and the last four keys select
  // the row.
  acmUpdReducaoZ.ExecuteOne({{"P_IDENVIOXMLREDZ", paf::texto_coluna(d.status, 1)},
                             {"P_DSRECIBOXMLREDZ", paf::texto_coluna(d.recibo, 100)},
                             {"P_DSOBSRECXMLREDZ", paf::texto_coluna(d.observacao, 1000)},
                             {"P_CDFILIAL", CDFILIAL},
                             {"P_CDCAIXA", CDCAIXA},
                             {"P_DTREDUCAOZ", DTREDUCAOZ},
                             {"P_NRSERIEREDZ", NRSERIEREDZ}});
  return false;
}

// Also returns false on every path. Its effects are the receipt file and the stock row.
bool TrdmXmlPafEcf::consultaXmlEstoque(const std::string& CDFILIAL, const std::string& codigo,
                                       const std::string& recibo, const std::string& status,
                                       const DateTime& DTINIPERIODO) {
  const fs::path pasta = pasta_recibos("Estoque", CDFILIAL, codigo);
  pugi::xml_document resposta;
  const auto texto = consultar(*this, recibo, resposta);
  if (!texto) return false;

  const DesfechoConsulta d = ler_resposta_consulta(resposta.document_element(), recibo, status);
  // A denied access with an error operation code is taken as acceptance: VerificaRecibo writes the
  // receipt file and marks the row S, and nothing from this answer is stored.
  if (d.observacao == kSemPermissao &&
      (d.operacao == "1" || d.operacao == "2" || d.operacao == "3" || d.operacao == "9999")) {
    VerificaRecibo(CDFILIAL, codigo, recibo, DTINIPERIODO);
    return false;
  }
  // Unlike the Reduction Z query, every answer that loads is saved as the receipt file, rejected
  // ones included, replacing the month's earlier file. The row is keyed by CDFILIAL and
  // DTINIPERIODO only; codigo only picks the folder.
  save_file(arquivo_recibo_estoque(pasta, DTINIPERIODO), *texto);
  acmUpdXmlEstoque.ExecuteOne({{"P_IDENVIOXMLESTQ", paf::texto_coluna(d.status, 1)},
                               {"P_DSRECIBOXMLESTQ", paf::texto_coluna(d.recibo, 100)},
                               {"P_DSOBSRECXMLESTQ", paf::texto_coluna(d.observacao, 1000)},
                               {"P_CDFILIAL", CDFILIAL},
                               {"P_DTINIPERIODO", DTINIPERIODO}});
  return false;
}

// Writes an answer shaped like an accepted query (operation 0, processing 1), which
// ler_resposta_consulta would read as status S. It then marks the row S with the receipt and a
// null observation, and returns true.
bool TrdmXmlPafEcf::VerificaRecibo(const std::string& CDFILIAL, const std::string& codigo,
                                   const std::string& recibo, const DateTime& DTINIPERIODO) {
  const fs::path pasta = pasta_recibos("Estoque", CDFILIAL, codigo);
  const std::string b8(8, ' '), b16(16, ' ');
  const std::string texto =
      "<?xml version=\"1.0\"?>\n"
      "<RespostaManutencao>\n" +
      b8 + "<SituacaoOperacaoCodigo>0</SituacaoOperacaoCodigo>\n" +
      b8 + "<SituacaoOperacaoDescricao>OK</SituacaoOperacaoDescricao>\n" +
      b8 + "<Arquivo>\n" +
      b16 + elemento("Recibo", recibo) + "\n" +
      b16 + "<SituacaoProcessamentoCodigo>1</SituacaoProcessamentoCodigo>\n" +
      b16 + "<SituacaoProcessamentoDescricao>Sucesso</SituacaoProcessamentoDescricao>\n" +
      b8 + "</Arquivo>\n"
      "</RespostaManutencao>\n";
  save_file(arquivo_recibo_estoque(pasta, DTINIPERIODO), texto);
  acmUpdXmlEstoque.ExecuteOne({{"P_IDENVIOXMLESTQ", std::string("S")},
                               {"P_DSRECIBOXMLESTQ", paf::texto_coluna(recibo, 100)},
                               {"P_DSOBSRECXMLESTQ", Null{}},
                               {"P_CDFILIAL", CDFILIAL},
                               {"P_DTINIPERIODO", DTINIPERIODO}});
  return true;
}

}  // namespace kor
