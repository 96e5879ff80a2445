/*
 * Simulates the NF-e authority for NFC-e transmission and cancellation. transmiteNFCe parses the
 * enviNFe batch and checks it in a fixed order: XML, schema or shape, environment, key check
 * digit, key against document fields, signature, QR-Code hash, and earlier records in
 * AuthorityState. If every check passes it issues an authorisation protocol.
 * cancelaTransmissaoNFCe checks the envEvento batch and answers each evento through event_answer,
 * recording cancellations. Both take mutex_, consult DecisionPlan first for forced outcomes, and
 * draw receipt and protocol numbers from state_.next_number. Answers are assembled as XML strings
 * through tag(), which escapes every value.
 */
#include "nfe_authority.h"

#include <openssl/sha.h>

#include <set>
#include <vector>

namespace kor::sandbox {
namespace {

const char *kDecl = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>";

// An absent form field reads as an empty string.
std::string field(const Form &form, const char *name) {
  auto it = form.find(name);
  return it == form.end() ? std::string() : it->second;
}

// Requires exactly n characters, all ASCII digits.
bool digits(const std::string &s, size_t n) {
  return s.size() == n && s.find_first_not_of("0123456789") == std::string::npos;
}

// Every element value passes through xml_escape, so document text can be echoed back without
// breaking the answer.
std::string tag(const char *name, const std::string &value) {
  return std::string("<") + name + ">" + xml_escape(value) + "</" + name + ">";
}

// Pads with leading zeros and never truncates: ("12", 3) gives "012", and ("1234", 3) stays
// "1234".
std::string left_pad(const std::string &s, size_t n) {
  return s.size() >= n ? s : std::string(n - s.size(), '0') + s;
}

// "0012" gives "12", and an all-zero or empty string gives "0".
std::string strip_zeros(const std::string &s) {
  const size_t first = s.find_first_not_of('0');
  return first == std::string::npos ? "0" : s.substr(first);
}

// Codes the authority gives for the whole batch rather than in the document's protocol.
bool batch_level(const std::string &cStat) {
  // decide_batch and cancelaTransmissaoNFCe use this set when a decision does not state `lote`
  // itself.
  static const std::set<std::string> codes = {"103", "105", "106", "108", "109", "214",
                                              "215", "225", "239", "243", "452"};
  return codes.count(cStat) > 0;
}

// 100 and 150 are the authorising codes; together with the denial codes below, they are the only
// decided codes that get a protocol number and a state record.
bool authorised(const std::string &cStat) { return cStat == "100" || cStat == "150"; }
bool denied(const std::string &cStat) {
  return cStat == "110" || cStat == "301" || cStat == "302" || cStat == "303";
}
bool cancels(const std::string &cStat) {
  return cStat == "135" || cStat == "136" || cStat == "155";
}

// Produces 40 uppercase hex characters: each digest byte becomes its high nibble, then its low
// nibble.
std::string sha1_upper_hex(const std::string &text) {
  unsigned char digest[SHA_DIGEST_LENGTH];
  SHA1(reinterpret_cast<const unsigned char *>(text.data()), text.size(), digest);
  static const char hex[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : digest) {
    out += hex[c >> 4];
    out += hex[c & 15];
  }
  return out;
}

// Where the key's digits disagree with the document: empty when they all match.
std::string key_mismatch(const std::string &key, xmlNode *infNFe) {
  // With no CNPJ, the CPF is padded to the 14 places the key reserves for the issuer.
  xmlNode *ide = child(infNFe, "ide");
  xmlNode *emit = child(infNFe, "emit");
  const std::string dhEmi = text(child(ide, "dhEmi"));
  const std::string issuer = child(emit, "CNPJ") ? text(child(emit, "CNPJ"))
                                                 : left_pad(text(child(emit, "CPF")), 14);
  const struct {
    const char *name;
    size_t pos, len;
    std::string value;
  } parts[] = {
      {"cUF", 0, 2, text(child(ide, "cUF"))},
      {"AAMM", 2, 4, dhEmi.size() >= 7 ? dhEmi.substr(2, 2) + dhEmi.substr(5, 2) : dhEmi},
      {"CNPJ", 6, 14, issuer},
      {"mod", 20, 2, text(child(ide, "mod"))},
      {"serie", 22, 3, left_pad(text(child(ide, "serie")), 3)},
      {"nNF", 25, 9, left_pad(text(child(ide, "nNF")), 9)},
      {"tpEmis", 34, 1, text(child(ide, "tpEmis"))},
      {"cNF", 35, 8, left_pad(text(child(ide, "cNF")), 8)},
      {"cDV", 43, 1, text(child(ide, "cDV"))},
  };
  // The parts are checked in key order and the first mismatch is reported. The caller has already
  // ensured the key is 44 digits, so every substr lies inside it.
  for (const auto &p : parts)
    if (key.substr(p.pos, p.len) != p.value)
      return std::string(p.name) + " da chave " + key.substr(p.pos, p.len) + " e do documento " +
             p.value;
  return {};
}

std::string infRec(const std::string &nRec) {
  // tMed is always 1, the estimated processing time.
  return "<infRec>" + tag("nRec", nRec) + tag("tMed", "1") + "</infRec>";
}

}  // namespace

std::string motivo(const std::string &cStat) {
  static const std::map<std::string, std::string> texts = {
      {"100", "Autorizado o uso da NF-e"},
      {"103", "Lote recebido com sucesso"},
      {"104", "Lote processado"},
      {"105", "Lote em processamento"},
      {"106", "Lote não localizado"},
      {"108", "Serviço Paralisado Momentaneamente (curto prazo)"},
      {"109", "Serviço Paralisado sem Previsão"},
      {"110", "Uso Denegado"},
      {"128", "Lote de Evento Processado"},
      {"135", "Evento registrado e vinculado a NF-e"},
      {"136", "Evento registrado, mas não vinculado a NF-e"},
      {"150", "Autorizado o uso da NF-e, autorização fora de prazo"},
      {"155", "Cancelamento homologado fora de prazo"},
      {"204", "Rejeição: Duplicidade de NF-e"},
      {"205", "Rejeição: NF-e está denegada na base de dados da SEFAZ"},
      {"214", "Rejeição: Tamanho da mensagem excedeu o limite estabelecido"},
      {"215", "Rejeição: Falha no schema XML"},
      {"217", "Rejeição: NF-e não consta na base de dados da SEFAZ"},
      {"218", "Rejeição: NF-e já está cancelada na base de dados da SEFAZ"},
      {"222", "Rejeição: Protocolo de Autorização de Uso difere do cadastrado"},
      {"225", "Rejeição: Falha no Schema XML do lote de NFe"},
      {"236", "Rejeição: Chave de Acesso com dígito verificador inválido"},
      {"239", "Rejeição: Cabeçalho - Versão do arquivo XML não suportada"},
      {"243", "Rejeição: XML Mal Formado"},
      {"252", "Rejeição: Ambiente informado diverge do Ambiente de recebimento"},
      {"297", "Rejeição: Assinatura difere do calculado"},
      {"301", "Uso Denegado: Irregularidade fiscal do emitente"},
      {"302", "Uso Denegado: Irregularidade fiscal do destinatário"},
      {"303", "Uso Denegado: Destinatário não habilitado a operar na UF"},
      {"452", "Rejeição: Solicitada resposta síncrona para Lote com mais de uma NF-e (indSinc=1)"},
      {"462", "Rejeição: Código Identificador do CSC no QR-Code não cadastrado na SEFAZ"},
      {"464", "Rejeição: Código de Hash no QR-Code difere do calculado"},
      {"501", "Rejeição: Prazo de Cancelamento Superior ao Previsto na Legislação"},
      {"502", "Rejeição: Erro na Chave de Acesso - Campo Id não corresponde à concatenação dos "
              "campos correspondentes"},
      {"539", "Rejeição: Duplicidade de NF-e, com diferença na Chave de Acesso"},
      {"573", "Rejeição: Duplicidade de Evento"},
      {"656", "Rejeição: Consumo Indevido"},
  };
  auto it = texts.find(cStat);
  // A code outside the table still gets a text, marked as a sandbox decision, so forced decisions
  // with any cStat produce a usable xMotivo.
  return it != texts.end() ? it->second : "Rejeição: código " + cStat + " (decisão do sandbox)";
}

// Weights 2 to 9 are applied from the rightmost digit, restarting at 2 after 9. The digit is 11
// minus the remainder, or 0 when the remainder is 0 or 1. For example, "12" gives 2·2 + 1·3 = 7,
// and 11 − 7 = 4.
char access_key_digit(const std::string &first43) {
  int sum = 0, weight = 2;
  for (auto it = first43.rbegin(); it != first43.rend(); ++it) {
    sum += (*it - '0') * weight;
    weight = weight == 9 ? 2 : weight + 1;
  }
  const int rest = sum % 11;
  return static_cast<char>('0' + (rest < 2 ? 0 : 11 - rest));
}

// ---------------------------------------------------------------- submission

struct NfeAuthority::Batch {
  std::string tpAmb, cUF, dhRecbto, chNFe, digVal;
  // AM with a layout version other than 4.00 is answered as retConsReciNFe instead of retEnviNFe
  // (set in transmiteNFCe).
  bool recibo_form = false;  // answer as retConsReciNFe
  std::string note;          // detail for the request log

  // This assumes dhRecbto begins with a four-digit year, as clock_.now() provides. It feeds the
  // year part of next_number.
  std::string year2() const { return dhRecbto.substr(2, 2); }
};

namespace {

// nProt and digVal are left out when empty, as in rejections without a protocol. cMsg and xMsg go
// in as a pair whenever cMsg is set.
std::string protNFe(const std::string &tpAmb, const std::string &chNFe,
                    const std::string &dhRecbto, const std::string &nProt,
                    const std::string &digVal, const std::string &cStat,
                    const std::string &xMotivo, const std::string &cMsg = "",
                    const std::string &xMsg = "") {
  std::string out = "<protNFe versao=\"4.00\"><infProt>" + tag("tpAmb", tpAmb) +
                    tag("verAplic", kVerAplic) + tag("chNFe", chNFe) + tag("dhRecbto", dhRecbto);
  if (!nProt.empty()) out += tag("nProt", nProt);
  if (!digVal.empty()) out += tag("digVal", digVal);
  out += tag("cStat", cStat) + tag("xMotivo", xMotivo);
  if (!cMsg.empty()) out += tag("cMsg", cMsg) + tag("xMsg", xMsg);
  return out + "</infProt></protNFe>";
}

}  // namespace

namespace {

// The batch answer: retEnviNFe, or retConsReciNFe for the states that still answer a
// receipt query. `content` is a protNFe or infRec, or nothing.
std::string answer_document(bool recibo_form, const std::string &tpAmb, const std::string &cUF,
                            const std::string &dhRecbto, const std::string &cStat,
                            const std::string &xMotivo, const std::string &nRec,
                            const std::string &content) {
  if (recibo_form) {
    // retConsReciNFe carries protocols only; a receipt stands in for infRec.
    const std::string prot = content.rfind("<protNFe", 0) == 0 ? content : "";
    return std::string(kDecl) + "<retConsReciNFe xmlns=\"" + kNfeNamespace +
           "\" versao=\"4.00\">" + tag("tpAmb", tpAmb) + tag("verAplic", kVerAplic) +
           tag("nRec", nRec) + tag("cStat", cStat) + tag("xMotivo", xMotivo) + tag("cUF", cUF) +
           tag("dhRecbto", dhRecbto) + prot + "</retConsReciNFe>";
  }
  return std::string(kDecl) + "<retEnviNFe xmlns=\"" + kNfeNamespace + "\" versao=\"4.00\">" +
         tag("tpAmb", tpAmb) + tag("verAplic", kVerAplic) + tag("cStat", cStat) +
         tag("xMotivo", xMotivo) + tag("cUF", cUF) + tag("dhRecbto", dhRecbto) + content +
         "</retEnviNFe>";
}

}  // namespace

namespace {

Answer batch_rejection(const NfeAuthority::Batch &b, const std::string &cStat,
                       const std::string &xMotivo, const std::string &nRec) {
  // Only 103 and 105 describe a batch still being processed, so only those carry a receipt.
  const std::string content = cStat == "103" || cStat == "105" ? infRec(nRec) : "";
  return {answer_document(b.recibo_form, b.tpAmb, b.cUF, b.dhRecbto, cStat, xMotivo, nRec, content),
          "lote " + cStat + (b.chNFe.empty() ? "" : " chNFe=" + b.chNFe) +
              (b.note.empty() ? "" : " (" + b.note + ")")};
}

}  // namespace

namespace {

Answer protocol_answer(const NfeAuthority::Batch &b, const std::string &cStat,
                       const std::string &xMotivo, const std::string &nProt,
                       const std::string &nRec, const std::string &cMsg = "",
                       const std::string &xMsg = "") {
  const std::string prot =
      protNFe(b.tpAmb, b.chNFe, b.dhRecbto, nProt, b.digVal, cStat, xMotivo, cMsg, xMsg);
  // The outer status is always 104 (batch processed); the document's own outcome lives in cStat
  // inside protNFe.
  return {answer_document(b.recibo_form, b.tpAmb, b.cUF, b.dhRecbto, "104", motivo("104"), nRec,
                          prot),
          "104/" + cStat + " chNFe=" + b.chNFe + (nProt.empty() ? "" : " nProt=" + nProt) +
              (b.note.empty() ? "" : " (" + b.note + ")")};
}

}  // namespace

Answer NfeAuthority::authorise(Batch &b, const std::string &cStat, const std::string &cMsg,
                               const std::string &xMsg) {
  // One number serves as both nProt and the receipt number nRec.
  const std::string nProt = state_.next_number(b.tpAmb, b.cUF, b.year2());
  // Recording under the key makes later transmissions of the same key come back as 204 or 539, and
  // lets cancellations find the protocol.
  if (b.chNFe.size() == 44) state_.record({b.chNFe, cStat, nProt, b.dhRecbto, b.digVal, "", ""});
  return protocol_answer(b, cStat, motivo(cStat), nProt, nProt, cMsg, xMsg);
}

Answer NfeAuthority::decide_batch(Batch &b, const Decision &d) {
  const std::string xMotivo = d.xMotivo.empty() ? motivo(d.cStat) : d.xMotivo;
  b.note = "decisao";
  // The receipt number is drawn before the outcome is chosen, so every decided batch consumes one.
  // Authorised and denied outcomes consume a second one for nProt.
  const std::string nRec = state_.next_number(b.tpAmb, b.cUF, b.year2());
  // An explicit `lote` in the decision overrides the default from batch_level.
  if (d.lote.value_or(batch_level(d.cStat))) return batch_rejection(b, d.cStat, xMotivo, nRec);
  if (authorised(d.cStat) || denied(d.cStat)) {
    const std::string nProt = state_.next_number(b.tpAmb, b.cUF, b.year2());
    if (b.chNFe.size() == 44)
      state_.record({b.chNFe, d.cStat, nProt, b.dhRecbto, b.digVal, "", ""});
    return protocol_answer(b, d.cStat, xMotivo, nProt, nRec, d.cMsg, d.xMsg);
  }
  // Other per-document codes are answered without a protocol number and leave no record.
  return protocol_answer(b, d.cStat, xMotivo, "", nRec, d.cMsg, d.xMsg);
}

std::pair<std::string, std::string> NfeAuthority::qr_problem(const std::string &qrCode) const {
  // QR hashes are checked only when at least one CSC was configured.
  if (options_.csc.empty()) return {};
  const size_t p = qrCode.find("p=");
  if (p == std::string::npos) return {};  // not a version-2 link
  const std::string params = qrCode.substr(p + 2);
  std::vector<std::string> fields;
  for (size_t start = 0;;) {
    const size_t bar = params.find('|', start);
    fields.push_back(params.substr(start, bar - start));
    if (bar == std::string::npos) break;
    start = bar + 1;
  }
  // Only links whose second field is "2" are checked; other versions pass untouched.
  if (fields.size() < 2 || fields[1] != "2") return {};
  // Online: key|2|tpAmb|id|hash; contingency: key|2|tpAmb|day|vNF|digVal|id|hash.
  if (fields.size() != 5 && fields.size() != 8)
    return {"464", "QR-Code versao 2 com " + std::to_string(fields.size()) + " campos"};
  // The CSC ID is the field before the hash. Leading zeros are stripped on both sides, so "000001"
  // matches a configured "1". If two configured IDs strip to the same value, the last one in map
  // order wins.
  const std::string id = strip_zeros(fields[fields.size() - 2]);
  std::string token;
  for (const auto &[known, value] : options_.csc)
    if (strip_zeros(known) == id) token = value;
  if (token.empty()) return {"462", "CSC " + id + " desconhecido"};
  // The hash covers everything before the last '|' followed directly by the token. For an online
  // link that is "key|2|tpAmb|id" + token.
  const std::string expected = sha1_upper_hex(params.substr(0, params.rfind('|')) + token);
  if (fields.back() != expected) return {"464", "hash " + fields.back() + " esperado " + expected};
  return {};
}

Answer NfeAuthority::transmiteNFCe(const Form &form) {
  std::lock_guard lock(mutex_);
  Batch b;
  // The receipt time comes from the sandbox clock, so a fixed clock also fixes the year in every
  // number drawn for this batch.
  b.dhRecbto = clock_.now();
  const std::string ambiente = field(form, "P_AMBIENTE");
  b.recibo_form = field(form, "P_SGESTADO") == "AM" && field(form, "P_VERSAOXML") != "4.00";

  XmlDoc doc = parse_document(field(form, "P_XML"));
  xmlNode *root = doc ? xmlDocGetRootElement(doc.get()) : nullptr;
  xmlNode *nfe = child(root, "NFe");
  xmlNode *infNFe = child(nfe, "infNFe");
  xmlNode *ide = child(infNFe, "ide");
  const std::string id = attr(infNFe, "Id");
  // An Id is "NFe" plus 44 characters, 47 in all. Anything else leaves chNFe empty, which fails
  // the digit check below.
  if (id.size() == 47 && id.rfind("NFe", 0) == 0) b.chNFe = id.substr(3);
  b.digVal = text(descendant(child(nfe, "Signature"), "DigestValue"));
  const std::string doc_tpAmb = text(child(ide, "tpAmb"));
  // P_AMBIENTE wins when it is 1 or 2, then the document's tpAmb, and otherwise 2.
  b.tpAmb = ambiente == "1" || ambiente == "2" ? ambiente
            : doc_tpAmb == "1" || doc_tpAmb == "2" ? doc_tpAmb
                                                   : "2";
  const std::string ibge = field(form, "P_IBGEESTADO");
  // P_IBGEESTADO is used when it is two digits, then the key's first two digits, and otherwise
  // "35".
  b.cUF = digits(ibge, 2) ? ibge : digits(b.chNFe.substr(0, 2), 2) ? b.chNFe.substr(0, 2) : "35";

  // A forced decision is taken before any check, so it applies even to a document that does not
  // parse. Since chNFe is empty for a bad Id, only decisions not tied to a key can match then.
  if (auto d = decisions_.take("transmiteNFCe", b.chNFe)) return decide_batch(b, *d);
  // Both helpers draw a fresh receipt number, so every rejection also advances the sequence in
  // state_.
  const auto reject_batch = [&](const std::string &cStat, const std::string &note = "") {
    b.note = note;
    return batch_rejection(b, cStat, motivo(cStat),
                           state_.next_number(b.tpAmb, b.cUF, b.year2()));
  };
  const auto reject = [&](const std::string &cStat, const std::string &xMotivo,
                          const std::string &note = "") {
    b.note = note;
    return protocol_answer(b, cStat, xMotivo, "", state_.next_number(b.tpAmb, b.cUF, b.year2()));
  };

  if (!doc) return reject_batch("243");
  // With schemas, the XSD file name follows the root's versao attribute, and a version with no
  // schema file gives 239. Without schemas, only the enviNFe/NFe/infNFe/ide path is checked.
  if (!schemas_.dir().empty()) {
    const std::string xsd = "enviNFe_v" + attr(root, "versao") + ".xsd";
    if (!schemas_.has(xsd)) return reject_batch("239", xsd);
    if (auto errors = schemas_.errors(doc.get(), xsd)) return reject_batch("225", *errors);
  } else if (std::string(reinterpret_cast<const char *>(root->name)) != "enviNFe" || !ide) {
    return reject_batch("225", "sem enviNFe/NFe/infNFe");
  }
  int documents = 0;
  // Counts only element children named NFe, ignoring text and comments between them.
  for (xmlNode *c = root->children; c; c = c->next)
    documents += c->type == XML_ELEMENT_NODE && xmlStrEqual(c->name, BAD_CAST "NFe");
  if (documents > 1 && text(child(root, "indSinc")) == "1") return reject_batch("452");
  if (!digits(b.chNFe, 44)) return reject_batch("225", "Id " + id);

  // This comparison is made only when P_AMBIENTE was sent; otherwise the document's tpAmb is
  // accepted.
  if (!ambiente.empty() && doc_tpAmb != ambiente)
    return reject("252", motivo("252"), "tpAmb " + doc_tpAmb + " P_AMBIENTE " + ambiente);
  if (access_key_digit(b.chNFe.substr(0, 43)) != b.chNFe[43]) return reject("236", motivo("236"));
  if (const std::string problem = key_mismatch(b.chNFe, infNFe); !problem.empty())
    return reject("502", motivo("502"), problem);
  if (const std::string problem = signature_problem(doc.get(), child(nfe, "Signature"), id);
      !problem.empty())
    return reject("297", motivo("297"), problem);
  const auto [qr_code, qr_note] = qr_problem(text(child(child(nfe, "infNFeSupl"), "qrCode")));
  if (!qr_code.empty()) return reject(qr_code, motivo(qr_code), qr_note);

  const auto stamp = [](const AuthorityState::Nfe &n) {
    return "[nProt:" + n.nProt + "][dhAut:" + n.dhRecbto + "]";
  };
  // A key known with a status is resolved in this order: cancelled gives 218, denied gives 205,
  // the same digest value gives 204, and any other digest gives 539.
  if (const auto known = state_.find(b.chNFe); known && !known->cStat.empty()) {
    if (!known->canc_nProt.empty())
      return reject("218", motivo("218") + " [nProt:" + known->canc_nProt + "][dhCanc:" +
                               known->canc_dhRegEvento + "]");
    if (denied(known->cStat))
      return reject("205", motivo("205") + " [nProt:" + known->nProt + "][dhDeneg:" +
                               known->dhRecbto + "]");
    if (known->digVal == b.digVal) return reject("204", motivo("204") + " " + stamp(*known));
    return reject("539", motivo("539") + " [chNFe:" + b.chNFe + "]" + stamp(*known),
                  "digVal diferente");
  }
  // A different key that find_same_number returns is reported as 539, so a number already used
  // cannot be authorised again under another key.
  if (const auto same = state_.find_same_number(b.chNFe); same && same->chNFe != b.chNFe)
    return reject("539", motivo("539") + " [chNFe:" + same->chNFe + "]" + stamp(*same),
                  "mesmo numero");
  return authorise(b, "100", "", "");
}

// ---------------------------------------------------------------- cancellation

struct NfeAuthority::EventBatch {
  // The pointer refers to the document owned by cancelaTransmissaoNFCe, which outlives every
  // event_answer call.
  xmlDoc *doc = nullptr;
  std::string ambiente, now;
  // cancelaTransmissaoNFCe joins these notes into the log outcome after "128".
  std::vector<std::string> notes;  // one per event, for the request log
};

namespace {

std::string env_answer(const std::string &idLote, const std::string &tpAmb,
                       const std::string &cOrgao, const std::string &cStat,
                       const std::string &xMotivo, const std::string &retEventos) {
  return std::string(kDecl) + "<retEnvEvento xmlns=\"" + kNfeNamespace + "\" versao=\"1.00\">" +
         tag("idLote", idLote) + tag("tpAmb", tpAmb) + tag("verAplic", kVerAplic) +
         tag("cOrgao", cOrgao) + tag("cStat", cStat) + tag("xMotivo", xMotivo) + retEventos +
         "</retEnvEvento>";
}

// Accepts 1 to 99 written without leading zeros. Any other value is left out of the answer.
bool event_sequence(const std::string &s) {
  return (s.size() == 1 && s[0] >= '1' && s[0] <= '9') ||
         (s.size() == 2 && s[0] >= '1' && s[0] <= '9' && s[1] >= '0' && s[1] <= '9');
}

}  // namespace

std::string NfeAuthority::event_answer(EventBatch &e, xmlNode *evento, const Decision *decision) {
  xmlNode *inf = child(evento, "infEvento");
  const std::string id = attr(inf, "Id");
  const std::string chNFe = text(child(inf, "chNFe"));
  const std::string doc_tpAmb = text(child(inf, "tpAmb"));
  const std::string tpAmb = e.ambiente == "1" || e.ambiente == "2" ? e.ambiente
                            : doc_tpAmb == "1" || doc_tpAmb == "2"  ? doc_tpAmb
                                                                    : "2";
  std::string cOrgao = text(child(inf, "cOrgao"));
  // A cOrgao that is not two digits falls back to the key's state digits, and otherwise to "35".
  if (!digits(cOrgao, 2)) cOrgao = digits(chNFe.substr(0, 2), 2) ? chNFe.substr(0, 2) : "35";
  const std::string nSeqEvento = text(child(inf, "nSeqEvento"));

  std::string cStat, xMotivo, nProt, note;
  const auto decide = [&](const std::string &code, const std::string &text_, const std::string &why = "") {
    cStat = code;
    xMotivo = text_.empty() ? motivo(code) : text_;
    note = why;
  };
  // The state is consulted only for a well-formed key; otherwise `known` stays empty.
  const auto known = digits(chNFe, 44) ? state_.find(chNFe) : std::nullopt;
  // A forced decision skips every check for this event. It still gets a cancellation protocol if
  // its code is a cancelling one.
  if (decision) {
    decide(decision->cStat, decision->xMotivo, "decisao");
  } else if (const std::string problem = signature_problem(e.doc, child(evento, "Signature"), id);
             !problem.empty()) {
    decide("297", "", problem);
  } else if (!e.ambiente.empty() && doc_tpAmb != e.ambiente) {
    decide("252", "", "tpAmb " + doc_tpAmb + " P_AMBIENTE " + e.ambiente);
  } else if (!digits(chNFe, 44) || access_key_digit(chNFe.substr(0, 43)) != chNFe[43]) {
    decide("236", "");
  } else if (!known || known->cStat.empty()) {
    // A record with no status but a cancellation still counts as already cancelled.
    if (known && !known->canc_nProt.empty()) decide("573", "", "ja cancelada");
    else decide("217", "");
  } else if (!known->canc_nProt.empty()) {
    decide("573", "", "ja cancelada nProt " + known->canc_nProt);
  } else if (denied(known->cStat)) {
    decide("205", motivo("205") + " [nProt:" + known->nProt + "][dhDeneg:" + known->dhRecbto + "]");
  } else if (text(descendant(inf, "nProt")) != known->nProt) {
    decide("222", "", "nProt " + text(descendant(inf, "nProt")) + " autorizado " + known->nProt);
  } else if (epoch_seconds(e.now) - epoch_seconds(known->dhRecbto) >
             options_.cancel_window_minutes * 60LL) {
    decide("501", "", "autorizada em " + known->dhRecbto);
  } else {
    decide("135", "");
  }
  if (cancels(cStat)) {
    // The protocol number uses the event's own tpAmb, its cOrgao, and the current year; it is
    // recorded against the key only when the key is 44 digits.
    nProt = state_.next_number(tpAmb, cOrgao, e.now.substr(2, 2));
    if (digits(chNFe, 44)) state_.record_cancellation(chNFe, nProt, e.now);
  }
  e.notes.push_back(cStat + " chNFe=" + chNFe + (nProt.empty() ? "" : " nProt=" + nProt) +
                    (note.empty() ? "" : " (" + note + ")"));

  std::string out = "<retEvento versao=\"1.00\"><infEvento" +
                    (nProt.empty() ? std::string() : " Id=\"ID" + nProt + "\"") + ">" +
                    tag("tpAmb", tpAmb) + tag("verAplic", kVerAplic) + tag("cOrgao", cOrgao) +
                    tag("cStat", cStat) + tag("xMotivo", xMotivo);
  if (digits(chNFe, 44)) out += tag("chNFe", chNFe);
  // The event type is always answered as 110111, the cancellation type, whatever the request
  // carried.
  out += tag("tpEvento", "110111");
  if (cancels(cStat)) out += tag("xEvento", "Cancelamento registrado");
  if (event_sequence(nSeqEvento)) out += tag("nSeqEvento", nSeqEvento);
  out += tag("dhRegEvento", e.now);
  if (!nProt.empty()) out += tag("nProt", nProt);
  return out + "</infEvento></retEvento>";
}

Answer NfeAuthority::cancelaTransmissaoNFCe(const Form &form) {
  std::lock_guard lock(mutex_);
  EventBatch e;
  e.now = clock_.now();
  e.ambiente = field(form, "P_AMBIENTE");
  XmlDoc doc = parse_document(field(form, "P_XML"));
  e.doc = doc.get();
  xmlNode *root = doc ? xmlDocGetRootElement(doc.get()) : nullptr;
  xmlNode *first = child(root, "evento");
  xmlNode *inf = child(first, "infEvento");
  const std::string chNFe = text(child(inf, "chNFe"));
  std::string idLote = text(child(root, "idLote"));
  // idLote must be 1 to 15 digits; anything else is answered as "0".
  if (idLote.empty() || idLote.size() > 15 || !digits(idLote, idLote.size())) idLote = "0";
  // The batch's tpAmb comes from P_AMBIENTE or the first event, and falls back to "2" when neither
  // is 1 or 2.
  std::string tpAmb = e.ambiente == "1" || e.ambiente == "2" ? e.ambiente : text(child(inf, "tpAmb"));
  if (tpAmb != "1" && tpAmb != "2") tpAmb = "2";
  std::string cOrgao = text(child(inf, "cOrgao"));
  if (!digits(cOrgao, 2)) {
    const std::string ibge = field(form, "P_IBGEESTADO");
    cOrgao = digits(ibge, 2) ? ibge : "35";
  }
  const auto batch = [&](const std::string &cStat, const std::string &xMotivo,
                         const std::string &note) {
    return Answer{env_answer(idLote, tpAmb, cOrgao, cStat, xMotivo, ""),
                  "lote " + cStat + (chNFe.empty() ? "" : " chNFe=" + chNFe) +
                      (note.empty() ? "" : " (" + note + ")")};
  };

  // The decision is looked up by the first event's key only.
  const auto decision = decisions_.take("cancelaTransmissaoNFCe", chNFe);
  // A batch-level decision answers with no retEvento at all and bypasses parsing and schema
  // checks.
  if (decision && decision->lote.value_or(batch_level(decision->cStat)))
    return batch(decision->cStat,
                 decision->xMotivo.empty() ? motivo(decision->cStat) : decision->xMotivo,
                 "decisao");
  if (!doc) return batch("243", motivo("243"), "");
  if (!schemas_.dir().empty()) {
    const std::string xsd = "envEventoCancNFe_v1.00.xsd";
    if (!schemas_.has(xsd)) return batch("239", motivo("239"), xsd);
    if (auto errors = schemas_.errors(doc.get(), xsd)) return batch("215", motivo("215"), *errors);
  } else if (std::string(reinterpret_cast<const char *>(root->name)) != "envEvento" || !inf) {
    return batch("215", motivo("215"), "sem envEvento/evento/infEvento");
  }

  std::string retEventos;
  bool first_event = true;
  for (xmlNode *c = root->children; c; c = c->next) {
    if (c->type != XML_ELEMENT_NODE || !xmlStrEqual(c->name, BAD_CAST "evento")) continue;
    // A decision taken for the batch overrides only the first evento; later ones go through the
    // normal checks.
    retEventos += event_answer(e, c, first_event && decision ? &*decision : nullptr);
    first_event = false;
  }
  // The batch status is always 128 once the events are processed. Each event's own cStat sits
  // inside its retEvento.
  std::string outcome = "128";
  for (const auto &n : e.notes) outcome += " / " + n;
  return {env_answer(idLote, tpAmb, cOrgao, "128", motivo("128"), retEventos), outcome};
}

}  // namespace kor::sandbox
