// NFCeOnline: issues a closed sale's NFC-e online, and when that does not end in an
// authorisation, issues it again in offline contingency (emission type 9) under a new key.
#include <pugixml.hpp>

#include <stdexcept>
#include <string>

#include "hostlib/files.h"
#include "hostlib/settings.h"
#include "hostlib/text.h"
#include "nfce/access_key.h"
#include "nfce/document.h"
#include "nfce/nfce_part.h"
#include "nfce/qrcode.h"
#include "package/funcoes_nfce.h"
#include "package/log.h"

namespace kor {

namespace {

// Date-time columns as the text the QR link and the key read.
std::string texto_data(const Rowset& r, const char* coluna) {
  // A null date gives an empty string, which then reaches the QR link and the contingency key.
  const auto d = r.datetime(coluna);
  return d ? d->iso() : std::string();
}

}  // namespace

std::optional<bool> NFCePart::entregaPais(const std::string& CDFILIAL, const std::string& CDCAIXA,
                                          const std::string& NRSEQVENDA) {
  // Closing first lets the new parameter take effect when the query is opened again.
  adqParaVend.Close();
  adqParaVend.ParamByName("P_CDFILIAL", CDFILIAL);
  adqParaVend.Open();
  const Rowset& para = adqParaVend.rows();
  // No row for the branch gives nullopt, so the NFC-e flow goes on.
  if (para.eof()) return std::nullopt;
  if (para.text("IDUTLINTFACELE") == "S") {
    const std::string provedor = para.text("IDINTBOLETCHILE"), url = para.text("DSURLWSFACELE");
    if (provedor == "2") return module_.chile.conectaWebServiceFebos(CDFILIAL, CDCAIXA, NRSEQVENDA, url, "39");
    // Provider "3" is called with no document type argument.
    if (provedor == "3") return module_.paraguay.conectaWebServiceSignature(CDFILIAL, CDCAIXA, NRSEQVENDA, url);
    // Any other provider value, empty included, goes to Facele.
    return module_.chile.conectaWebServiceFacele(CDFILIAL, CDCAIXA, NRSEQVENDA, url, "39");
  }
  // Read only when IDUTLINTFACELE is not "S".
  if (para.text("IDUTLNFSVENCONS") == "S") return true;
  return std::nullopt;
}

bool NFCePart::NFCeOnline(std::string& chave, std::string& linkQRCode, std::string& retorno,
                          const std::string& CDFILIAL, const std::string& CDCAIXA, const std::string& NRSEQVENDA) {
  // The branch's flags were read by entregaPais just before; the NFC-e flow needs none of them.
  F.FFalhaServico = false;
  // Closing before rebinding the three parameters makes Open run the query for this sale.
  adqNFCeOnline.Close();
  adqNFCeOnline.ParamByName("P_CDFILIAL", CDFILIAL).ParamByName("P_CDCAIXA", CDCAIXA).ParamByName("P_NRSEQVENDA",
                                                                                                    NRSEQVENDA);
  adqNFCeOnline.Open();
  Rowset& venda = adqNFCeOnline.rows();
  if (venda.eof())
    throw std::runtime_error("sale " + CDFILIAL + "/" + CDCAIXA + "/" + NRSEQVENDA + " has no NFC-e parameters");
  const auto col = [&venda](const char* name) { return venda.text(name); };
  F.FChaveNFCe = col("NRACESSONFCE");
  // The eight characters from position 35 of the stored key are kept so the contingency key reuses
  // the same code.
  const std::string codigo = utf8_substr(F.FChaveNFCe, 35, 8);
  // Cleared so amounts and the digest of an earlier sale cannot reach this sale's document or
  // link.
  F.FVlrNF = 0, F.FVlrICMS = 0;
  F.FDigestValue.clear();
  F.FXmlNFCe.clear();

  const std::string CDLOJA = col("CDLOJA"), IDEXIBMSGREJNFCE = col("IDEXIBMSGREJNFCE");
  const std::string IDTPAMBNFCE = col("IDTPAMBNFCE"), CDVERSAOQRCNFCE = col("CDVERSAOQRCNFCE");
  const std::string CDVERSAOXMLNFCE = col("CDVERSAOXMLNFCE"), WSLINKQRCODENFC = col("WSLINKQRCODENFC");
  const std::string DTEMISSAONFCE = texto_data(venda, "DTEMISSAONFCE");
  // Only "1" selects production; any other value uses the homologation token and CSC.
  const bool producao = IDTPAMBNFCE == "1";
  const std::string idToken = col(producao ? "CDIDTOKENPROD" : "CDIDTOKENHOMO");
  const std::string csc = col(producao ? "CDCODSCONSPROD" : "CDCODSCONSHOMO");

  bool valido = module_.gerarXmlNFCe(CDFILIAL, CDCAIXA, CDLOJA, NRSEQVENDA, "1", IDEXIBMSGREJNFCE);
  // The six characters from position 19 of the emission text; a text shaped
  // "YYYY-MM-DDThh:mm:ss-03:00" gives "-03:00".
  const std::string fusoUtc = utf8_substr(module_.getDataEmissNFCe(), 19, 6);
  // The lambda reads F's fields at each call, so the contingency call sees the new key, digest and
  // amounts.
  const auto link = [&](bool online) {
    return module_.gerarLinkQRCodeNFCe(online, WSLINKQRCODENFC, F.FChaveNFCe, CDVERSAOQRCNFCE, IDTPAMBNFCE,
                                       F.FDocConsumidor, DTEMISSAONFCE, fusoUtc, F.FDigestValue, idToken, csc,
                                       F.FVlrNF, F.FVlrICMS);
  };
  F.FLinkQRCode = link(true);

  // Set before verConsumoIndevido is called.
  F.FFilial = CDFILIAL, F.FCaixa = CDCAIXA;
  module_.verConsumoIndevido();

  const bool autorizada = transmitirNFCe(
      F.FXmlNFCe, CDFILIAL, col("NRLANCTONFCE"), col("NRCERTDIGNFCE"), col("SGESTADO"), col("CDESTADOIBGE"),
      IDTPAMBNFCE, CDVERSAOXMLNFCE, CDVERSAOQRCNFCE, "1", col("WSAUTORIZACAONFC"), col("CDURLWSNFC"),
      col("NRTIMEOUTNFCE"), col("IDEMITNFCECONTI"), col("WSSITEUFQRCODENFC"), IDEXIBMSGREJNFCE);

  // Reached both on a rejection and on a failed exchange, since transmitirNFCe never raises.
  if (!autorizada) {
    // The same number and code under emission type 9: a new key, differing in its 35th and
    // 44th digits.
    F.FChaveNFCe = gerarChaveAcessoNFCe(col("CDESTADOIBGE"), col("NRINSJURIEST"), col("CDSERIENFCE"),
                                        col("NRNOTAFISCALCE"), "9", codigo, DateTime::from_text(DTEMISSAONFCE));
    // Checked before the key becomes part of the file name saved below.
    check_path_component(F.FChaveNFCe, "NRACESSONFCE");
    // The launch number is the current day's two digits followed by the eight-character code of
    // the new key.
    acmUpdChaveNFCe.ExecuteOne({{"P_NRACESSONFCE", F.FChaveNFCe},
                                {"P_NRLANCTONFCE", now().format("dd") + utf8_substr(F.FChaveNFCe, 35, 8)},
                                {"P_CDFILIAL", CDFILIAL},
                                {"P_CDCAIXA", CDCAIXA},
                                {"P_NRSEQVENDA", NRSEQVENDA}});

    F.FVlrNF = 0, F.FVlrICMS = 0;
    F.FXmlNFCe.clear();
    // Rebuilt as emission type 9 from cleared amounts and document.
    valido = module_.gerarXmlNFCe(CDFILIAL, CDCAIXA, CDLOJA, NRSEQVENDA, "9", IDEXIBMSGREJNFCE);
    try {
      F.FLinkQRCode = link(false);
    } catch (const QRCodeSemAssinatura& e) {
      // The re-keyed sale keeps its document: stored as not valid, without a link, for the
      // host to issue again once the gateway signs.
      NFCeDebug(std::string("Link do QR Code de contingencia sem assinatura: ") + e.what());
      F.FLinkQRCode.clear();
      // The document is then stored as not valid.
      valido = false;
    }

    try {
      // Only a signed document is wrapped in the enviNFe batch; an unsigned one gets infNFeSupl as
      // it stands.
      std::string documento = F.FXmlNFCe.find("<Signature") != std::string::npos
                                  ? lote_enviNFe(F.FXmlNFCe, F.FIdLote, CDVERSAOXMLNFCE)
                                  : F.FXmlNFCe;
      documento = insert_infNFeSupl(std::move(documento), build_infNFeSupl(F.FLinkQRCode, CDVERSAOQRCNFCE, false,
                                                                           col("WSSITEUFQRCODENFC"), CDVERSAOXMLNFCE));
      pugi::xml_document doc;
      // Parsing first means a broken document is neither saved nor assigned: the catch leaves
      // FXmlNFCe as it was.
      const pugi::xml_parse_result r = doc.load_buffer(documento.data(), documento.size());
      if (!r) throw std::runtime_error(std::string("the contingency document is not well-formed XML: ") + r.description());
      F.FXmlNFCe = std::move(documento);
      save_file(pasta_documentos_nfce(CDFILIAL, CDCAIXA) / ("NFCe" + F.FChaveNFCe + ".xml"), F.FXmlNFCe);
    } catch (const std::exception&) {
      // The document is stored as it stands.
    }
  }

  // Line breaks are removed on both paths before the document is stored.
  F.FXmlNFCe = RemoveQuebras(F.FXmlNFCe);
  // The print flag stays "I" only when it already is; anything else is stored as "A".
  const std::string impressa = module_.getIdImpVenda(CDFILIAL, CDCAIXA, NRSEQVENDA) == "I" ? "I" : "A";
  // IDMODOPERACNFCE is stored as "1" even after a contingency re-key.
  acmUpdXmlNFCe.ExecuteOne({{"P_DSQRCODENFCE", F.FLinkQRCode},
                            {"P_IDXMLVALIDNFCE", std::string(valido ? "S" : "N")},
                            {"P_DSARQXMLNFCE", F.FXmlNFCe},
                            {"P_IDMODOPERACNFCE", std::string("1")},
                            {"P_CDVERSXMLNFCVND", CDVERSAOXMLNFCE},
                            {"P_IDIMPVENDA", impressa},
                            {"P_CDFILIAL", CDFILIAL},
                            {"P_CDCAIXA", CDCAIXA},
                            {"P_NRSEQVENDA", NRSEQVENDA}});

  // The out strings are set only here, so an exception anywhere above leaves them untouched.
  chave = F.FChaveNFCe;
  linkQRCode = F.FLinkQRCode;
  retorno = F.FRetornoNFCe;
  // The query is closed on success only; a raise leaves it open until its next Close.
  adqNFCeOnline.Close();
  return autorizada;
}

}  // namespace kor
