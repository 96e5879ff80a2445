// transmitirNFCe: the signed NFC-e wrapped in a synchronous enviNFe batch, sent through the
// gateway, and the authority's answer recorded in the sale's status columns; the nfeProc
// distribution document of an authorised NFC-e.
#include <pugixml.hpp>

#include <cctype>
#include <stdexcept>
#include <string>

#include "hostlib/files.h"
#include "hostlib/messages.h"
#include "hostlib/settings.h"
#include "hostlib/text.h"
#include "nfce/bindings/retconsrecinfe_v400.h"
#include "nfce/bindings/retenvinfe_v400.h"
#include "nfce/document.h"
#include "nfce/nfce_part.h"
#include "nfce/qrcode.h"
#include "package/funcoes_nfce.h"

namespace kor {

namespace {

const char* const kNamespaceNFe = "http://www.portalfiscal.inf.br/nfe";
const char* const kContingencia = "CONTIGENCIA";

const char* const kObservacaoSchema =
    "215 - Falha no schema XML (Clique na coluna Arquivo XML, salve o XML e valide-o na página de "
    "validação de schema da SEFAZ: https://www.sefaz.rs.gov.br/NFE/NFE-VAL.aspx)";

// The text with every occurrence of `what` removed.
std::string without(std::string text, std::string_view what) {
  for (size_t p = text.find(what); p != std::string::npos; p = text.find(what, p)) text.erase(p, what.size());
  return text;
}

// The signed document as the batch holds it: its NFe element, without an XML declaration
// before it or line breaks after it. Raises when the text is not a well-formed NFe.
std::string documento_do_lote(const std::string& xmlNFe) {
  pugi::xml_document doc;
  const pugi::xml_parse_result r = doc.load_buffer(xmlNFe.data(), xmlNFe.size());
  if (!r) throw std::runtime_error(std::string("the signed NFC-e is not well-formed XML: ") + r.description());
  const size_t inicio = xmlNFe.find("<NFe");
  const size_t fim = xmlNFe.rfind("</NFe>");
  if (inicio == std::string::npos || fim == std::string::npos || fim < inicio)
    throw std::runtime_error("the signed document is not an NFe");
  return xmlNFe.substr(inicio, fim + 6 - inicio);
}

void check_well_formed(const std::string& xml, const char* what) {
  pugi::xml_document doc;
  const pugi::xml_parse_result r = doc.load_buffer(xml.data(), xml.size());
  if (!r) throw std::runtime_error(std::string(what) + " is not well-formed XML: " + r.description());
}

// dhRecbto "yyyy-mm-ddThh:nn:ss-03:00" as the date-time it names; the zero date when it is not one.
DateTime data_protocolo(const std::string& dhRecbto) {
  if (dhRecbto.size() < 19) return DateTime{};
  const std::string texto = dhRecbto.substr(0, 4) + "-" + dhRecbto.substr(5, 2) + "-" + dhRecbto.substr(8, 2) + " " +
                            dhRecbto.substr(11, 8);
  const auto d = DateTime::parse(texto);
  return d && d->valid() ? *d : DateTime{};
}

// What the answer decided, in the columns' terms.
struct Decisao {
  std::string status, observacao, protocolo, dezenas;
  bool resultado = false;
};

}  // namespace

std::string NFCePart::lote_enviNFe(const std::string& xmlNFe, const std::string& idLote,
                                   const std::string& versao) {
  return std::string("<enviNFe xmlns=\"") + kNamespaceNFe + "\" versao=\"" + versao + "\"><idLote>" + idLote +
         "</idLote><indSinc>1</indSinc>" + documento_do_lote(xmlNFe) + "</enviNFe>";
}

std::string NFCePart::returnNRSEQUITVEND(const std::string& observacao) {
  const size_t p = observacao.find(" - ");
  const std::string texto = p == std::string::npos ? observacao : observacao.substr(p + 3);
  std::string numero;
  for (char c : texto)
    if (std::isdigit(static_cast<unsigned char>(c))) numero += c;
  // Zero-filled once, at the end: filling after every digit made item 12 "0012".
  return numero.empty() ? numero : Ajusta(numero, 3);
}

void NFCePart::gravarStatusNFCe(const std::string& status, const std::string& observacao, const std::string& recibo,
                                const std::string& operador, const std::string& modo, const std::string& protocolo,
                                const std::string& dhRecbto, const std::string& chave, const std::string& dezenas) {
  std::string obs = observacao;
  std::string maiusculas = observacao;
  for (char& c : maiusculas) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  if (status == "R" && maiusculas.find("ITEM") != std::string::npos) {
    try {
      qryProdVenda.Close();
      qryProdVenda.ParamByName("P_NRACESSONFCE", chave).ParamByName("P_NRSEQUITVEND", returnNRSEQUITVEND(observacao));
      qryProdVenda.Open();
      Rowset& produto = qryProdVenda.rows();
      if (!produto.eof()) obs += " (" + produto.text("CDARVPROD") + " - " + produto.text("NMPRODUTO") + ")";
      qryProdVenda.Close();
    } catch (const std::exception&) {
      // The observation goes without the product.
    }
  }
  acmUpdNFCeOnline.ExecuteOne({{"P_IDSTATUSNFCE", status},
                               {"P_DSOBSSTATUSNFCE", obs},
                               {"P_NRRECIBONFCE", recibo},
                               {"P_DTENVIONFCE", now().date_only()},
                               {"P_CDOPERENVIONFCE", operador},
                               {"P_IDMODOPERACNFCE", modo},
                               {"P_NRPROTOCOLONFCE", protocolo},
                               {"P_DTHRPROTOCONFCE", data_protocolo(dhRecbto)},
                               {"P_DSDEZENASNOTA", dezenas},
                               {"P_NRACESSONFCE", chave},
                               {"P_IDCONSUINDEVIDO", std::string(F.FConsumoIndevido ? "S" : "N")}});
}

void NFCePart::geraXmlProRec(const std::string& resposta, const std::string& lote, const std::string&,
                             const std::string& versao) {
  try {
    // The batch's NFe, looked for past the room of an XML declaration.
    const size_t desde = lote.size() > 38 ? 38 : lote.size();
    const size_t inicioNFe = lote.find("<NFe", desde);
    const size_t fimNFe = inicioNFe == std::string::npos ? std::string::npos : lote.find("</NFe>", inicioNFe);
    if (fimNFe == std::string::npos) throw std::runtime_error("the batch holds no NFe");
    const std::string nfe = lote.substr(inicioNFe, fimNFe + 6 - inicioNFe);

    size_t inicioProt = resposta.find("<protNFe");
    while (inicioProt != std::string::npos && resposta[inicioProt + 8] != ' ' && resposta[inicioProt + 8] != '>')
      inicioProt = resposta.find("<protNFe", inicioProt + 1);
    const size_t fimProt =
        inicioProt == std::string::npos ? std::string::npos : resposta.find("</protNFe>", inicioProt);
    if (fimProt == std::string::npos) throw std::runtime_error("the answer holds no protNFe");
    std::string prot = resposta.substr(inicioProt, fimProt + 10 - inicioProt);
    // The protocol inherits the answer's namespace; standing alone it declares it (unless it
    // already does).
    const std::string inicioTag = prot.substr(0, prot.find('>'));
    if (inicioTag.find("xmlns=") == std::string::npos)
      prot.insert(8, std::string(" xmlns=\"") + kNamespaceNFe + "\"");

    std::string proc = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><nfeProc versao=\"" + versao + "\" xmlns=\"" +
                       kNamespaceNFe + "\">";
    proc += nfe;
    proc += prot;
    proc += "</nfeProc>";
    F.FXmlNFCe = std::move(proc);
  } catch (const std::exception& e) {
    Mensagem(e.what(), "", "N", "N", mtErro, "", "");
  }
}

bool NFCePart::transmitirNFCe(const std::string& xmlNFe, const std::string& CDFILIAL,
                              const std::string& NRLANCTONFCE, const std::string& NRCERTDIGNFCE,
                              const std::string& SGESTADO, const std::string& CDESTADOIBGE,
                              const std::string& IDTPAMBNFCE, const std::string& CDVERSAOXMLNFCE,
                              const std::string& CDVERSAOQRCNFCE, const std::string& tipoEmissao,
                              const std::string& WSAUTORIZACAONFC, const std::string& CDURLWSNFC,
                              const std::string& NRTIMEOUTNFCE, const std::string& IDEMITNFCECONTI,
                              const std::string& WSSITEUFQRCODENFC, const std::string& IDEXIBMSGREJNFCE) {
  Rowset& venda = adqNFCeOnline.rows();
  std::string resposta;
  // The operator hears of a rejection only at a till of the host's own (not a delivery, take-away
  // or kiosk order) that asked for it.
  bool exibe = false;
  try {
    venda.first();
    const std::string origem = venda.text("IDORIGEMVENDA").substr(0, 3);
    exibe = venda.text("IDUMAVIANFCE") == "N" && origem != "DLV" && origem != "TGO" && origem != "BGR" &&
            IDEXIBMSGREJNFCE == "S";
    const std::string chaveVenda = venda.text("NRACESSONFCE");

    // The batch.
    F.FIdLote = utf8_substr(venda.text("NRNOTAFISCALCE"), 5, 4) + NRLANCTONFCE;
    std::string lote = insert_infNFeSupl(lote_enviNFe(xmlNFe, F.FIdLote, CDVERSAOXMLNFCE),
                             build_infNFeSupl(F.FLinkQRCode, CDVERSAOQRCNFCE, true, WSSITEUFQRCODENFC, CDVERSAOXMLNFCE));
    check_well_formed(lote, "the enviNFe batch");
    F.FXmlNFCe = lote;
    check_path_component(chaveVenda, "NRACESSONFCE");
    save_file(pasta_documentos_nfce(CDFILIAL, venda.text("CDCAIXA")) / ("NFCe" + chaveVenda + ".xml"), lote);
    lote = without(std::move(lote), "xmlns=\"\"");

    if (!module_.conectaNFCeService("transmiteNFCe", lote, NRCERTDIGNFCE, SGESTADO, CDESTADOIBGE, IDTPAMBNFCE,
                                    CDVERSAOXMLNFCE, CDVERSAOQRCNFCE, tipoEmissao, WSAUTORIZACAONFC, "", CDURLWSNFC,
                                    NRTIMEOUTNFCE, IDEMITNFCECONTI, IDEXIBMSGREJNFCE, resposta)) {
      F.FRetornoNFCe = kContingencia;
      return false;
    }

    // The answer, in the form the state and layout call for.
    const bool formaRecibo = SGESTADO == "AM" && CDVERSAOXMLNFCE != "4.00";
    std::string cStat, xMotivo;
    bindings::ProtNFe prot;
    pugi::xml_document doc;
    bindings::load_xml(doc, resposta);
    size_t protocolos = 0;
    if (formaRecibo) {
      const auto ret = bindings::bind<bindings::RetConsReciNFe>(doc);
      cStat = ret.cStat(), xMotivo = ret.xMotivo();
      protocolos = ret.protNFe().count();
      if (cStat == "104") prot = ret.protNFe().at(0);  // a missing item raises
    } else {
      const auto ret = bindings::bind<bindings::RetEnviNFe>(doc);
      cStat = ret.cStat(), xMotivo = ret.xMotivo();
      protocolos = ret.protNFe_count();
      prot = ret.protNFe();
    }
    const bindings::InfProt inf = prot.infProt();
    // One document went, one protocol may come back, and only for that document: any other
    // protocol is not this sale's outcome and must not be written to this or another sale.
    if (protocolos > 1)
      throw std::runtime_error("the answer holds " + std::to_string(protocolos) + " protocols for one NFC-e");
    const bool temProtocolo = prot.exists() && !inf.chNFe().empty();
    if (temProtocolo && inf.chNFe() != chaveVenda)
      throw std::runtime_error("the answer's protocol is for the key " + inf.chNFe() + ", not " + chaveVenda);

    // Without a protocol the answer's own code and reason are the observation.
    const std::string obsProtocolo =
        prot.exists() ? inf.cStat() + " - " + inf.xMotivo() : cStat + " - " + xMotivo;
    Decisao d;
    if (cStat == "104") {
      d.observacao = obsProtocolo;
      const std::string pStat = inf.cStat();
      if (pStat == "100" || pStat == "150") {
        d.status = "A", d.protocolo = inf.nProt(), d.resultado = true;
        if (SGESTADO == "MS" && inf.cMsg() == "200") d.dezenas = inf.xMsg();
      } else {
        d.status = pStat == "110" || pStat == "301" || pStat == "302" ? "D" : "R";
        d.protocolo = kContingencia;
        if (!formaRecibo && pStat == "656") F.FConsumoIndevido = true;
      }
    } else if (!formaRecibo && (cStat == "215" || cStat == "225")) {
      d.status = "R", d.observacao = kObservacaoSchema;
    } else if (cStat == "105") {
      d.status = "T", d.observacao = obsProtocolo, d.resultado = formaRecibo;
    } else {
      d.status = "R", d.observacao = obsProtocolo;
    }
    F.FRetornoNFCe = d.status == "A" ? d.protocolo : std::string(kContingencia);

    // An answer without a protocol still belongs to this sale: its row is found by the
    // sale's own key.
    gravarStatusNFCe(d.status, d.observacao, "", "", "1", d.protocolo, inf.dhRecbto(),
                     temProtocolo ? inf.chNFe() : chaveVenda, d.dezenas);

    if (exibe && (!formaRecibo || cStat == "104")) {
      std::string texto;
      if (cStat == "104" && d.status != "A") {
        texto = "Resultado do Envio para a SEFAZ: (" + cStat + " - " + xMotivo + ")\r\nCod.: " + inf.cStat() + " - " +
                inf.xMotivo();
      } else if (cStat == "215" || cStat == "225") {
        texto = "Resultado do Envio para a SEFAZ: (215 - Rejeição: Falha no schema XML)\r\n"
                "O XML não está respeitando as regras do arquivo de esquema.";
      } else if (cStat != "104") {
        texto = "Resultado do Envio para a SEFAZ: (Rejeição: XML rejeitado na SEFAZ)\r\nCod.: " + cStat + " - " +
                utf8_substr(xMotivo, 0, 52);
      }
      if (!texto.empty()) Mensagem(texto, resposta, "S", "N", mtInformacao, "", "");
    }
    if (formaRecibo && cStat != "104" && IDEXIBMSGREJNFCE == "S") ShowMessage(cStat + " - " + xMotivo);

    if (d.status == "A") geraXmlProRec(resposta, F.FXmlNFCe, inf.chNFe(), CDVERSAOXMLNFCE);
    return d.resultado;
  } catch (const std::exception& e) {
    F.FRetornoNFCe = kContingencia;
    if (!resposta.empty() && exibe)
      Mensagem("Falha no envio para a SEFAZ:\n" + resposta, e.what(), "S", "N", mtErro, "", "");
    return false;
  }
}

}  // namespace kor
