// The Signature integration exchange: a Paraguayan sale's rDE posted (SendDocument), its
// verdict asked for (GetDocument), the signed document fetched when approved
// (GetDocumentXml), and the outcome recorded on the sale.
#include <pugixml.hpp>

#include <cstdio>
#include <optional>
#include <sstream>
#include <stdexcept>

#include "hostlib/digest.h"
#include "hostlib/http.h"
#include "hostlib/messages.h"
#include "hostlib/text.h"
#include "package/funcoes_nfce.h"
#include "package/log.h"
#include "paraguay/paraguay_part.h"

namespace kor {

// Reads the branch's integration token; carregarAutorizacaoSignature uses only the first row.
const Query sql_adqTokenSignature{"adqTokenSignature",
                                  {.all = "SELECT DSTOKENSIGNA FROM PARAVEND WHERE CDFILIAL = :P_CDFILIAL"}};

namespace {

// Base text recorded on a rejected sale when the service could not be reached.
const char* const kSemComunicacao = "No se puede comunicar con la integración Signature";
// Observation texts are cut to this many UTF-8 characters before the VENDA update.
constexpr size_t kObservacao = 1000;  // VENDA.DSOBSSTATUSNFCE

// The line of 57 "=" and the empty line that close a request's block in the log.
void fechar_bloco() {
  NFCeDebug(kNFCeDebugLinhaFim);
  NFCeDebug("");
}

// The request's root with its children, written on one line.
std::string payload(const std::string& operacao, const std::string& xml, const std::string& cdc) {
  // SendDocument carries the whole rDE in Base64 along with fixed sending options; every other
  // operation sends only the CDC.
  pugi::xml_document doc;
  auto decl = doc.append_child(pugi::node_declaration);
  decl.append_attribute("version") = "1.0";
  decl.append_attribute("encoding") = "UTF-8";
  pugi::xml_node root = doc.append_child("root");
  if (operacao == "SendDocument") {
    root.append_child("mapping").text() = "00000000-0000-0000-0000-000000000000";
    root.append_child("sign").text() = "true";
    root.append_child("defaultCertificate").text() = "false";
    root.append_child("async").text() = "true";
    root.append_child("fileContent").text() = encodeBase64(xml).c_str();
  } else {
    root.append_child("cdc").text() = cdc.c_str();
  }
  std::ostringstream out;
  // format_raw adds no indentation or line breaks; RemoveCrLf then strips any CR LF left inside
  // the values themselves.
  doc.save(out, "", pugi::format_raw, pugi::encoding_utf8);
  return RemoveCrLf(out.str());
}

// "yyyy-mm-ddThh:nn:ss" rearranged as day/month/year hours:minutes:seconds and read as a
// date-time; nothing when that is not one (the protocol time is then null).
std::optional<DateTime> hora_protocolo(const std::string& s) {
  // Pieces past the end of s become empty, so a short or empty string gives text that sscanf
  // cannot read in full.
  const auto piece = [&s](size_t from, size_t count) { return from < s.size() ? s.substr(from, count) : ""; };
  // Day from positions 8-9, month from 5-6, year from 0-3 and the time from 11-18.
  const std::string texto =
      piece(8, 2) + "/" + piece(5, 2) + "/" + piece(0, 4) + " " + piece(11, 8);
  DateTime d;
  char tail = 0;
  // Exactly six fields must be read: any character after the seconds is caught by %c, making the
  // count 7, and the text is rejected; invalid or default dates are rejected too.
  if (std::sscanf(texto.c_str(), "%2d/%2d/%4d %2d:%2d:%2d%c", &d.day, &d.month, &d.year, &d.hour, &d.minute,
                  &d.second, &tail) != 6 ||
      !d.valid() || d == DateTime{})
    return std::nullopt;
  return d;
}

}  // namespace

// Leaves FAutorizacaoSignature empty when the branch has no PARAVEND row, and closes the query
// again after reading.
void ParaguayPart::carregarAutorizacaoSignature(const std::string& CDFILIAL) {
  adqTokenSignature.Close();
  adqTokenSignature.ParamByName("P_CDFILIAL", CDFILIAL);
  adqTokenSignature.Open();
  Rowset& r = adqTokenSignature.rows();
  FAutorizacaoSignature = r.eof() ? std::string() : r.text("DSTOKENSIGNA");
  adqTokenSignature.Close();
}

// Sends one sale: it loads, numbers and builds the rDE, posts and polls it, and records "A" or "R"
// on VENDA. A sale with no rows is left alone and the call returns true.
bool ParaguayPart::conectaWebServiceSignature(const std::string& CDFILIAL, const std::string& CDCAIXA,
                                              const std::string& NRSEQVENDA, const std::string& url) {
  bool resultado = true;
  try {
    adqVendaSignature.Close();
    adqVendaSignature.ParamByName("P_CDFILIAL", CDFILIAL)
        .ParamByName("P_CDCAIXA", CDCAIXA)
        .ParamByName("P_NRSEQVENDA", NRSEQVENDA);
    adqVendaSignature.Open();
    Rowset& venda = adqVendaSignature.rows();
    if (!venda.eof()) {
      venda.first();
      const DateTime emissao = now();
      // Series, number and code are drawn once, so the CDC, the document and the VENDA update all
      // use the same values.
      const std::string serie = module_.getNumeroSerieNFCe(CDFILIAL, CDCAIXA);
      const std::string numero = getNrNotaSignature(CDFILIAL, serie, venda.text("IDTPAMBNFCE"));
      const std::string codigo = getNrLancSignature(numero);
      DocumentoSignature documento = gerarXMLSignature(serie, numero, codigo, "1", emissao);

      // The secret is the deployment's: without it nothing is sent, and the sale says which
      // setting is missing.
      carregarAutorizacaoSignature(CDFILIAL);
      std::string mensagem = kSemComunicacao;
      // The missing-token note is added only when a URL is set; with no URL the base message alone
      // is recorded.
      if (!EmptyString(url) && EmptyString(FAutorizacaoSignature))
        mensagem += ": falta la autorización de la integración (PARAVEND.DSTOKENSIGNA)";

      ResultadoSignature r;
      // GetDocument is asked only after SendDocument succeeds; its reply fills status code, date
      // and detail in that order.
      bool comunicou = IntegracaoSignature("SendDocument", url, documento.xml, documento.cdc, r);
      std::string statusCode, statusDate, statusDetail;
      if (comunicou) {
        // Cleared before each call so a failed call cannot leave fields from the previous reply.
        r = {};
        comunicou = IntegracaoSignature("GetDocument", url, documento.xml, documento.cdc, r);
        statusCode = r[0], statusDate = r[1], statusDetail = r[2];
      }

      // Captures documento by reference, so it stores whichever XML documento holds when called;
      // DTENVIONFCE is the time of writing, not the emission time.
      const auto gravar = [&](const char* status, const std::string& observacao, std::optional<DateTime> protocolo) {
        acmUpdSignature.ExecuteOne({{"P_IDSTATUSNFCE", std::string(status)},
                                    // The verdict's text comes from outside: cut to the column.
                                    {"P_DSOBSSTATUSNFCE", utf8_substr(observacao, 0, kObservacao)},
                                    {"P_NRNOTAFISCALCE", numero},
                                    {"P_CDSERIENFCE", serie},
                                    {"P_NRACESSONFCE", documento.cdc},
                                    {"P_NRLANCTONFCE", codigo},
                                    {"P_DTEMISSAONFCE", emissao},
                                    {"P_DTENVIONFCE", now()},
                                    {"P_DSARQXMLNFCE", documento.xml},
                                    {"P_DTHRPROTOCONFCE", protocolo ? Param(*protocolo) : Param(Null{})},
                                    {"P_CDFILIAL", CDFILIAL},
                                    {"P_CDCAIXA", CDCAIXA},
                                    {"P_NRSEQVENDA", NRSEQVENDA}});
      };
      // Approval needs both calls to succeed and status code "1"; any other code is recorded as a
      // rejection with the service's detail.
      if (comunicou && statusCode == "1") {
        r = {};
        // If fetching the signed XML fails, the unsigned rDE built above is stored, still with
        // status "A".
        if (IntegracaoSignature("GetDocumentXml", url, documento.xml, documento.cdc, r)) documento.xml = r[0];
        gravar("A", statusDetail, hora_protocolo(statusDate));
        resultado = true;
      } else {
        // Rebuilt with emission type "2" and the same series, number, code and time; the CDC is
        // built again from these values.
        documento = gerarXMLSignature(serie, numero, codigo, "2", emissao);
        gravar("R", comunicou ? statusDetail : mensagem, std::nullopt);
        resultado = false;
      }
    }
  } catch (const std::exception& e) {
    // Any exception, including from building or recording, is shown through Mensagem, and the call
    // returns false.
    Mensagem(e.what(), "", "N", "N", mtErro);
    resultado = false;
  }
  // Reached on every path, including after an exception.
  adqVendaSignature.Close();
  return resultado;
}

// Returns false without sending when the URL or token is empty, on a transport error, or when the
// reply lacks response_code 200; each attempt is logged as one block.
bool ParaguayPart::IntegracaoSignature(const std::string& operacao, const std::string& url, const std::string& xml,
                                       const std::string& cdc, ResultadoSignature& resultado) {
  try {
    if (EmptyString(url)) {
      NFCeDebug("INICIO   = ");
      NFCeDebug("P_FUNCAO = " + operacao);
      NFCeDebug("P_URL    = " + url);
      NFCeDebug("P_XML    = " + xml);
      fechar_bloco();
      return false;
    }
    // A trailing slash is added if missing, so the operation name becomes the last path segment.
    const std::string base = url.ends_with('/') ? url : url + "/";
    const std::string corpo = payload(operacao, xml, cdc);
    NFCeDebug("INICIO    = ");
    // The logged timeout matches the "10" passed to the request below.
    NFCeDebug("P_TIMEOUT = 10");
    NFCeDebug("P_FUNCAO  = " + operacao);
    NFCeDebug("P_URL     = " + base + operacao);
    NFCeDebug("P_PAYLOAD = " + corpo);
    NFCeDebug("P_XML     = " + xml);
    if (EmptyString(FAutorizacaoSignature)) {
      NFCeDebug("RESPONSE  = no enviado: falta PARAVEND.DSTOKENSIGNA");
      fechar_bloco();
      return false;
    }
    std::string resposta;
    try {
      resposta = RemoveCrLf(RequisicaoHTTPS(base + operacao, corpo, "POST", FAutorizacaoSignature, "10", "", "xml"));
    } catch (const std::exception& e) {
      NFCeDebug(std::string("ERRO      = ") + e.what());
      fechar_bloco();
      return false;
    }
    NFCeDebug("RESPONSE  = " + NFCeDebugResposta(resposta));
    fechar_bloco();
    // The reply is searched as text for "response_code":200; anything else counts as failure.
    if (resposta.find("\"response_code\":200") == std::string::npos) return false;
    // Brackets are dropped, and everything up to and including the first comma is removed before
    // the rest goes to the XML parser.
    std::erase_if(resposta, [](char c) { return c == '[' || c == ']'; });
    if (const size_t virgula = resposta.find(','); virgula != std::string::npos) resposta.erase(0, virgula + 1);
    return getRetornoSignature(operacao, resposta, resultado);
  } catch (const std::exception&) {
    return false;
  }
}

// Reads children of the reply's root: SendDocument succeeds when Success is "true", GetDocument
// when StatusCode is non-empty, and unknown operations return false.
bool ParaguayPart::getRetornoSignature(const std::string& operacao, const std::string& resposta,
                                       ResultadoSignature& resultado) {
  try {
    pugi::xml_document doc;
    // A reply that is not well-formed XML, or that has no root element, counts as failure.
    if (!doc.load_string(resposta.c_str())) return false;
    const pugi::xml_node raiz = doc.document_element();
    if (!raiz) return false;
    const auto texto = [&raiz](const char* nome) { return std::string(raiz.child(nome).text().get()); };
    if (operacao == "SendDocument") return texto("Success") == "true";
    if (operacao == "GetDocument") {
      resultado[0] = texto("StatusCode");
      resultado[1] = texto("StatusDate");
      resultado[2] = texto("StatusDetail");
      return !resultado[0].empty();
    }
    if (operacao == "GetDocumentXml") {
      // The answer carries the signed document in Base64: it is stored byte for byte, so its
      // signature still verifies and it validates against the authority's schema (the
      // answer's own root, with StatusCode beside the document, would not).
      const std::string assinado = decodeBase64(texto("Xml"));
      pugi::xml_document rde;
      // The decoded text must parse and have rDE as its root before it replaces the stored
      // document.
      if (!rde.load_buffer(assinado.data(), assinado.size()) ||
          std::string_view(rde.document_element().name()) != "rDE")
        return false;
      resultado[0] = assinado;
      return !texto("StatusCode").empty();
    }
    return false;
  } catch (const std::exception&) {
    return false;
  }
}

}  // namespace kor
