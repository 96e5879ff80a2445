// gerarXmlNFCe: reads the sale, builds the NFC-e document, has it signed by the gateway and
// writes it to the document folder. The build itself is build_nfce_document, on rowsets.
#include "nfce/document.h"

#include <filesystem>
#include <stdexcept>

#include "hostlib/connection_services.h"
#include "hostlib/files.h"
#include "hostlib/settings.h"
#include "hostlib/text.h"
#include "hostlib/xml_schema.h"
#include "hostlib/xml_writer.h"
#include "nfce/document_checks.h"
#include "nfce/document_closing.h"
#include "nfce/document_header.h"
#include "nfce/document_items.h"
#include "nfce/document_xml.h"
#include "nfce/signed_document.h"
#include "package/funcoes_nfce.h"
#include "package/log.h"

namespace kor {

namespace fs = std::filesystem;
using nfce::field;

namespace {

void remove_all(std::string& s, std::string_view what) {
  for (size_t p = s.find(what); p != std::string::npos; p = s.find(what, p)) s.erase(p, what.size());
}

// With a schema folder configured, a signed document the official schema refuses is not
// kept: the build fails with the schema's message.
void check_schema(const std::string& assinado) {
  const fs::path dir = schema_dir();
  if (dir.empty()) return;
  std::string why;
  const XmlSchema* schema = compiled_schema(dir / "nfe" / "nfe_v4.00.xsd", &why);
  if (!schema) throw std::runtime_error(why);
  if (const std::string erros = schema_errors(*schema, assinado); !erros.empty())
    throw std::runtime_error("the signed NFC-e is refused by the schema: " + erros);
}

}  // namespace

fs::path pasta_documentos_nfce(const std::string& CDFILIAL, const std::string& CDCAIXA) {
  check_path_component(CDFILIAL, "CDFILIAL");
  check_path_component(CDCAIXA, "CDCAIXA");
  return base_dir() / "Dados" / "XML_NFCe" / (CDFILIAL + "-" + CDCAIXA + "-" + now().format("yyyy-mm-dd"));
}

NFCeDocument build_nfce_document(const NFCeRows& rows, const NFCeParams& params) {
  Rowset& venda = rows.venda;
  nfce::check_sale(venda);
  NFCeDocument out;
  out.chave = field(venda, "NRACESSONFCE");

  // About 2.7 kB of header and closing groups and 0.7 kB per item: one allocation.
  XmlWriter w(3072 + 768 * venda.size());
  w.declaration();
  w.open("NFe");
  w.attribute("xmlns", "http://www.portalfiscal.inf.br/nfe");
  w.open("infNFe");
  w.attribute("Id", "NFe" + out.chave);
  w.attribute("versao", field(venda, "CDVERSAOXMLNFCE"));

  const Intermediador intermed = intermediador(venda, rows.integracao_fili, rows.id_integracao, rows.integracao);
  write_ide(w, venda, intermed, {params.tpEmis, params.utc_offset, params.verProc});
  write_emit(w, venda);
  out.dest = write_dest(w, venda, rows.consumidor, rows.id_integracao, out.doc_consumidor);

  DocumentTotals totals;
  write_items(w, venda, totals);
  venda.first();

  write_total(w, venda, totals);
  out.vNF = totals.vNF();
  out.vICMS = totals.vICMS;
  write_transp(w);
  write_pag(w, venda, rows.pagamentos);
  write_infIntermed(w, intermed);
  write_infAdic(w, venda, params.tpEmis, totals.vTotTrib);
  write_infRespTec(w, venda);
  w.close();
  w.close();

  out.xml = w.take();
  // Only a text can hold the sequence, and text keeps double quotes only when one was there.
  if (w.quote_in_text()) remove_all(out.xml, "xmlns=\"\"");
  return out;
}

NFCeRows consultar_venda(TrdmFuncoesNFCe& m, const std::string& CDFILIAL, const std::string& CDCAIXA,
                         const std::string& CDLOJA, const std::string& NRSEQVENDA) {
  m.adqVendaNFCe.Close();
  m.adqVendaNFCe.ParamByName("P_CDFILIAL", CDFILIAL)
      .ParamByName("P_CDCAIXA", CDCAIXA)
      .ParamByName("P_CDLOJA", CDLOJA)
      .ParamByName("P_NRSEQVENDA", NRSEQVENDA);
  m.adqVendaNFCe.Open();
  Rowset& venda = m.adqVendaNFCe.rows();

  m.adqIntegracaoFili.Close();
  m.adqIntegracaoFili.ParamByName("P_CDFILIAL", CDFILIAL);
  m.adqIntegracaoFili.Open();
  m.adqIdIntegracao.Close();
  m.adqIdIntegracao.ParamByName("P_CDFILIAL", CDFILIAL)
      .ParamByName("P_CDLOJA", CDLOJA)
      .ParamByName("P_NRVENDAREST", field(venda, "NRVENDAREST"));
  m.adqIdIntegracao.Open();
  m.adqIntegracao.Close();
  if (consulta_integracao(m.adqIntegracaoFili.rows())) {
    m.adqIntegracao.ParamByName("P_IDINTEGRACAO", id_integracao(m.adqIdIntegracao.rows()));
    m.adqIntegracao.Open();
  }

  m.adqConsumidorNFCe.Close();
  m.adqConsumidorNFCe.ParamByName("P_CDFILIAL", CDFILIAL)
      .ParamByName("P_CDCAIXA", CDCAIXA)
      .ParamByName("P_NRSEQVENDA", NRSEQVENDA);
  m.adqConsumidorNFCe.Open();
  m.FDocConsumidor.clear();

  // The payments, keyed by the sale row; a cancelled sale has one row of its value instead.
  DataSet& recebimentos = field(venda, "IDSITUVENDA") == "C" ? m.adqRecCancNFCe : m.adqRecebimentoNFCe;
  recebimentos.Close();
  recebimentos.ParamByName("P_NRSEQVENDA", field(venda, "NRSEQVENDA"))
      .ParamByName("P_CDFILIAL", field(venda, "CDFILIAL"))
      .ParamByName("P_CDCAIXA", field(venda, "CDCAIXA"));
  recebimentos.Open();
  m.cdsMovCaixaNFCe = recebimentos.rows();

  return {venda, m.adqConsumidorNFCe.rows(), m.adqIntegracaoFili.rows(), m.adqIdIntegracao.rows(),
          m.adqIntegracao.rows(), m.cdsMovCaixaNFCe};
}

bool TrdmFuncoesNFCe::gerarXmlNFCe(const std::string& CDFILIAL, const std::string& CDCAIXA,
                                   const std::string& CDLOJA, const std::string& NRSEQVENDA,
                                   const std::string& tpEmis, const std::string& IDEXIBMSGREJNFCE) {
  try {
    const fs::path pasta = pasta_documentos_nfce(CDFILIAL, CDCAIXA);
    fs::create_directories(pasta);

    NFCeRows rows = consultar_venda(*this, CDFILIAL, CDCAIXA, CDLOJA, NRSEQVENDA);
    Rowset& venda = rows.venda;

    NFCeParams params;
    params.tpEmis = tpEmis;
    params.utc_offset = utf8_substr(getDataEmissNFCe(), 19, 6);
    params.verProc = GetFileVersion((base_dir() / "PKG_KOR94000.BPL").string());
    NFCeDocument built = build_nfce_document(rows, params);
    if (built.dest) FDocConsumidor = built.doc_consumidor;
    FVlrICMS = built.vICMS;
    FVlrNF = built.vNF;
    if (!built.chave.empty()) check_path_component(built.chave, "NRACESSONFCE");

    venda.first();
    FCertificadoNFCe = field(venda, "NRCERTDIGNFCE");
    FUrlServicoNFCe = field(venda, "CDURLWSNFC");
    FTimeoutNFCe = field(venda, "NRTIMEOUTNFCE");
    std::string assinado;
    const bool ok = conectaNFCeService("assinaStrCert", built.xml, FCertificadoNFCe, "", "", "", "", "",
                                       "", "", "infNFe", FUrlServicoNFCe, FTimeoutNFCe,
                                       "N", IDEXIBMSGREJNFCE, assinado);
    // A well-formed answer is not yet a signature: a gateway that refuses (an unknown
    // certificate, say) answers with its own error document, and only the document sent,
    // signed, may become this sale's NFC-e.
    const std::string recusa = ok ? signed_nfe_refusal(RemoveAcentos(built.xml), assinado, built.chave) : std::string();
    if (!recusa.empty()) NFCeDebug("Documento nao assinado pelo NFCeService: " + recusa);
    const bool assinou = ok && recusa.empty();
    if (assinou) {
      check_schema(assinado);
      // The signed text is kept byte for byte: a serialiser could change what was signed.
      save_file(pasta / ("NFCe" + built.chave + ".xml"), assinado);
      FXmlNFCe = std::move(assinado);
    } else {
      save_file(pasta / ("NFCe" + built.chave + "(Sem Assinatura).xml"), built.xml);
      FXmlNFCe = std::move(built.xml);
    }
    adqVendaNFCe.Close();
    adqConsumidorNFCe.Close();
    return assinou;
  } catch (const std::exception& e) {
    // One line per event: a database's multi-line message is kept on the line.
    std::string mensagem = e.what();
    for (char& c : mensagem)
      if (c == '\n' || c == '\r') c = ' ';
    NFCeDebug(mensagem + " - Erro ao gerar o Arquivo XML da NFCe");
    return false;
  }
}

}  // namespace kor
