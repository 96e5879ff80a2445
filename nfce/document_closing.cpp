/*
 * Writes the closing groups of the NFC-e, after the items: total, with ICMSTot and, when they
 * apply, ISSQNtot and the reform totals; transp; pag, with one detPag per payment row and the
 * change; infIntermed; infAdic; and infRespTec. Each writer appends to the same XmlWriter, so the
 * caller must call them in document order and close the enclosing elements itself. The amounts
 * come from the DocumentTotals the items filled, and the sale columns are read from venda's
 * current row. write_pag walks and moves the payments cursor.
 */
#include "nfce/document_closing.h"

#include "hostlib/digest.h"
#include "hostlib/text.h"
#include "nfce/document_xml.h"
#include "nfce/encoding_helpers.h"

namespace kor {

using nfce::field;
using nfce::optional_field;
using nfce::positive_money;

namespace {

// Case is ignored only for ASCII letters: "pix", "Pix" and "PIX" all match, anywhere in the text.
bool contem_pix(std::string_view descricao) {
  std::string upper(descricao);
  for (auto& c : upper)
    if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
  return upper.find("PIX") != std::string::npos;
}

// Each occurrence of `from`, left to right, replaced by `to`.
std::string replace_all(std::string_view s, std::string_view from, std::string_view to) {
  std::string out;
  out.reserve(s.size());
  size_t at = 0;
  // Each search starts after the last replacement, so text inside `to` is never searched again:
  // replacing "\r\n" with " " turns "a\r\nb\r\n" into "a b ".
  for (size_t p = s.find(from); p != std::string_view::npos; p = s.find(from, at)) {
    out.append(s.substr(at, p - at)).append(to);
    at = p + from.size();
  }
  return out.append(s.substr(at));
}

void write_card(XmlWriter& w, const Rowset& venda, const Rowset& pg, const std::string& IDTIPORECE) {
  const std::string& cdadmincart = optional_field(pg, "CDADMINCART");
  // Card types "1", "2", "F" and "G" always get a card group; type "H" gets one only with a PIX
  // description and an acquirer code; other types get none.
  if (IDTIPORECE == "1" || IDTIPORECE == "2" || IDTIPORECE == "F" || IDTIPORECE == "G") {
    w.open("card");
    const std::string& nsu = optional_field(pg, "CDNSUHOSTTEF");
    if (optional_field(pg, "IDDESABTEF") != "S") {  // integrated card terminal
      w.fixed("tpIntegra", "1");
      const std::string cnpj = SoNumerosStr(cdadmincart);
      // An empty CNPJ, brand or NSU is replaced by a fixed placeholder, so these elements are
      // never written empty.
      w.element("CNPJ", cnpj.empty() ? "00000000000000" : cnpj);
      const std::string& bandeira = optional_field(pg, "CDBANCARTSEFAZ");
      w.element("tBand", EmptyString(bandeira) ? "99" : bandeira);
      w.element("cAut", EmptyString(nsu) ? "000000000" : nsu);
      const std::string& uf = field(venda, "SGESTADO");
      // Only sales from MT or CE add the receiver's CNPJ and the register number.
      if (uf == "MT" || uf == "CE") {
        w.element("CNPJReceb", SoNumerosStr(field(venda, "NRINSJURFILI")));
        w.element("idTermPag", SoNumerosStr(field(venda, "CDCAIXA")));
      }
    } else {
      // Without the integrated terminal, cAut is written only when an NSU exists.
      w.fixed("tpIntegra", "2");
      if (!EmptyString(nsu)) w.element("cAut", nsu);
    }
    w.close();
  } else if (IDTIPORECE == "H" && contem_pix(optional_field(pg, "DSCARTDIGITAL")) && !EmptyString(cdadmincart)) {
    w.open("card");
    w.fixed("tpIntegra", "1");
    w.element("CNPJ", SoNumerosStr(cdadmincart));
    const std::string& autorizacao = optional_field(pg, "NRAUTORIZATEF");
    // The authorisation is cut to its first 20 characters.
    w.element("cAut", EmptyString(autorizacao) ? std::string("000000000") : utf8_substr(autorizacao, 0, 20));
    w.close();
  }
}

}  // namespace

// The elements written as fixed "0.00" have no source in DocumentTotals.
void write_total(XmlWriter& w, const Rowset& venda, const DocumentTotals& t) {
  w.open("total");
  w.open("ICMSTot");
  w.element("vBC", t.vBC, 2);
  w.element("vICMS", t.vICMS, 2);
  w.element("vICMSDeson", t.vICMSDeson, 2);
  w.element("vFCP", t.vFCP, 2);
  w.fixed("vBCST", "0.00");
  w.fixed("vST", "0.00");
  w.fixed("vFCPST", "0.00");
  w.fixed("vFCPSTRet", "0.00");
  w.element("vProd", t.goods_gross, 2);
  w.fixed("vFrete", "0.00");
  w.fixed("vSeg", "0.00");
  // Goods and service discounts, and likewise surcharges, are summed into the single ICMSTot
  // value.
  w.element("vDesc", t.goods_discount + t.service_discount, 2);
  w.fixed("vII", "0.00");
  w.fixed("vIPI", "0.00");
  w.fixed("vIPIDevol", "0.00");
  w.element("vPIS", t.goods_pis, 2);
  w.element("vCOFINS", t.goods_cofins, 2);
  w.element("vOutro", t.goods_surcharge + t.service_surcharge, 2);
  w.element("vNF", t.vNF(), 2);
  w.element("vTotTrib", t.vTotTrib, 2);
  w.close();

  if (t.service_base > 0) {
    w.open("ISSQNtot");
    // vServ takes the surcharge back out and the discount back in: a base of 100 with surcharge 5
    // and discount 10 gives 100 - 5 + 10 = 105.
    w.element("vServ", t.service_base - t.service_surcharge + t.service_discount, 2);
    w.element("vBC", t.service_base, 2);
    if (positive_money(t.vISS)) w.element("vISS", t.vISS, 2);
    if (positive_money(t.service_pis)) w.element("vPIS", t.service_pis, 2);
    if (positive_money(t.service_cofins)) w.element("vCOFINS", t.service_cofins, 2);
    // Past the last row no column is read and dCompet is written empty.
    auto when = venda.eof() ? std::nullopt : venda.datetime("DTEMISSAONFCE");
    w.element("dCompet", when ? when->date_iso() : std::string());
    if (positive_money(t.service_surcharge)) w.element("vOutro", t.service_surcharge, 2);
    if (positive_money(t.service_discount)) w.element("vDescIncond", t.service_discount, 2);
    // "99" means no special regime; an empty code is left out too, as the layout has no
    // empty value for it.
    const std::string regime = RemoveZerosEsqStr(field(venda, "IDREGESPTRIBEMP"));
    if (regime != "99" && !EmptyString(regime)) w.element("cRegTrib", regime);
    w.close();
  }

  // The reform groups depend on the sale's adhesion flag; vNFTot is then written even when neither
  // subgroup has a positive amount.
  if (field(venda, "IDADESAOREFTRIB") == "S") {
    if (t.vIS > 0) {
      w.open("ISTot");
      w.element("vIS", t.vIS, 2);
      w.close();
    }
    if (t.ibscbs_base > 0) {
      w.open("IBSCBSTot");
      w.element("vBCIBSCBS", t.ibscbs_base, 2);
      w.open("gIBS");
      w.open("gIBSUF");
      w.fixed("vDif", "0.00");
      w.fixed("vDevTrib", "0.00");
      w.element("vIBSUF", t.ibs_uf, 2);
      w.close();
      w.open("gIBSMun");
      w.fixed("vDif", "0.00");
      w.fixed("vDevTrib", "0.00");
      w.element("vIBSMun", t.ibs_mun, 2);
      w.close();
      // vIBS is the state part plus the municipal part written just above.
      w.element("vIBS", t.ibs_uf + t.ibs_mun, 2);
      w.fixed("vCredPres", "0.00");
      w.fixed("vCredPresCondSus", "0.00");
      w.close();
      w.open("gCBS");
      w.fixed("vDif", "0.00");
      w.fixed("vDevTrib", "0.00");
      w.element("vCBS", t.cbs, 2);
      w.fixed("vCredPres", "0.00");
      w.fixed("vCredPresCondSus", "0.00");
      w.close();
      w.close();
    }
    w.element("vNFTot", t.vNF(), 2);
  }
  w.close();
}

void write_transp(XmlWriter& w) {
  w.open("transp");
  w.fixed("modFrete", "9");
  w.close();
}

// Maps IDTIPORECE to tPag; b selects a specific code for several types, which otherwise fall back
// to "99" or "04". For example "F" gives "10" with b and "04" without. Any unlisted id, an empty
// one included, gives "99".
std::string codigo_tPag(std::string_view id, std::string_view DSCARTDIGITAL, bool b) {
  if (id == "4") return "01";
  if (id == "6") return b ? "01" : "99";
  if (id == "3") return "02";
  if (id == "1") return "03";
  if (id == "2") return "04";
  if (id == "F") return b ? "10" : "04";
  if (id == "G") return b ? "11" : "04";
  if (id == "5" || id == "7") return b ? "11" : "99";
  if (id == "9") return "05";
  if (id == "8" || id == "A" || id == "E") return b ? "05" : "99";
  if (id == "H") return contem_pix(DSCARTDIGITAL) ? "17" : "18";
  if (id == "C" || id == "I" || id == "K") return b ? "19" : "99";
  return "99";
}

// A cancelled sale's single row (adqRecCancNFCe) carries only IDTIPORECE, empty, and the
// sale's value: by the table it is a payment "99", written with xPag "OUTROS" (it has no
// NMTIPORECE), vPag the value, no card and vTroco "0.00". The same loop writes it, since
// the columns it lacks read as empty.
void write_pag(XmlWriter& w, const Rowset& venda, Rowset& pagamentos) {
  w.open("pag");
  const std::string& nota = field(venda, "IDNOTATECNFCE");
  // The b flag of codigo_tPag is true only for IDNOTATECNFCE "110" or "120".
  const bool coluna_b = nota == "110" || nota == "120";
  bool tem_troco = false;
  double troco = 0;
  for (pagamentos.first(); !pagamentos.eof(); pagamentos.next()) {
    // Change rows write no detPag; only the first one's value becomes vTroco, and any later change
    // row is skipped.
    if (optional_field(pagamentos, "IDTIPOMOVIVE") == "S") {
      if (!tem_troco) troco = pagamentos.number("VRMOVIVEND");
      tem_troco = true;
      continue;
    }
    const std::string& id = optional_field(pagamentos, "IDTIPORECE");
    w.open("detPag");
    const std::string tPag = codigo_tPag(id, optional_field(pagamentos, "DSCARTDIGITAL"), coluna_b);
    w.element("tPag", tPag);
    // Only tPag "99" carries an xPag, the payment's name cut to 60 characters.
    if (tPag == "99") {
      const std::string& nome = optional_field(pagamentos, "NMTIPORECE");
      w.element("xPag", EmptyString(nome) ? std::string("OUTROS") : nfce::fit(nome, 60));
    }
    w.element("vPag", pagamentos.number("VRMOVIVEND"), 2);
    write_card(w, venda, pagamentos, id);
    w.close();
  }
  // vTroco is always written, as 0.00 when no change row was seen.
  w.element("vTroco", troco, 2);
  w.close();
}

void write_infIntermed(XmlWriter& w, const Intermediador& intermed) {
  if (!intermed.presente) return;
  w.open("infIntermed");
  w.element("CNPJ", intermed.CNPJ);
  w.element("idCadIntTran", nfce::fit(intermed.idCadIntTran, 60));
  w.close();
}

void write_infAdic(XmlWriter& w, const Rowset& venda, const std::string& tpEmis, double vTotTrib) {
  static const char* const kProcon =
      "PROCOM RJ - FONE 151 - Av. Rio Branco, 25 - Centro, Rio de Janeiro - RJ, 20.090-030 (LEI 5.817/2010)";
  w.open("infAdic");
  // Only "\r\n" pairs become spaces; a lone "\n" or "\r" stays in the text.
  const std::string obs = replace_all(field(venda, "DSOBSCUPFIS"), "\r\n", " ");
  const std::string tributos = FormatDecimal(vTotTrib, 2);
  const bool contingencia = tpEmis == "9";
  const bool tem_obs = !EmptyString(obs);
  std::string infCpl;
  // RJ sales always carry the consumer-protection text, with the contingency notice in front when
  // tpEmis is "9"; other states get text only in contingency or with an observation.
  if (field(venda, "SGESTADO") == "RJ") {
    infCpl = contingencia ? std::string("NFCe EMITIDA EM CONTIGENCIA - ") + kProcon : kProcon;
    if (tem_obs) infCpl += " " + obs + " Trib aprox R$ " + tributos;
  } else if (contingencia) {
    infCpl = "NFCe EMITIDA EM CONTIGENCIA";
    if (tem_obs) infCpl += " " + obs + "Trib aprox R$ " + tributos;
  } else if (tem_obs) {
    infCpl = obs + " Trib aprox R$ " + tributos;
  }
  // An empty infCpl is left out; otherwise it is cut to 5000 characters.
  if (!infCpl.empty()) w.element("infCpl", nfce::fit(infCpl, 5000));
  // obsCont is always written: branch, register, sale sequence and origin joined by "-", cut to 60
  // characters.
  w.open("obsCont");
  w.attribute("xCampo", "NrSeqVen-IdOrigemVen");
  w.element("xTexto", nfce::fit(field(venda, "CDFILIAL") + "-" + field(venda, "CDCAIXA") + "-" +
                                    field(venda, "NRSEQVENDA") + "-" + field(venda, "IDORIGEMVENDA"),
                                60));
  w.close();
  w.close();
}

std::string hash_csrt(std::string_view csrt, std::string_view chave) {
  std::string text(csrt);
  text.append(chave);
  // The CSRT and the access key are concatenated and hashed with SHA1, and the hex digest is
  // re-encoded as base64.
  return hex_to_base64(SHA1(text));
}

void write_infRespTec(XmlWriter& w, const Rowset& venda) {
  // The party is the deployment's, per branch: with none configured there is no group (and
  // no CSRT, which is issued to that party).
  const std::string& cnpj = field(venda, "NRCNPJRESPTEC");
  if (EmptyString(cnpj)) return;
  w.open("infRespTec");
  w.element("CNPJ", SoNumerosStr(cnpj));
  w.element("xContato", nfce::fit(nfce::trim(field(venda, "NMCONTRESPTEC")), 60));
  w.element("email", nfce::trim(field(venda, "DSEMAILRESPTEC")));
  w.element("fone", SoNumerosStr(field(venda, "NRFONERESPTEC")));
  // Only IDTPAMBNFCE "1" selects the production CSRT; any other value selects the homologation
  // one.
  const bool producao = field(venda, "IDTPAMBNFCE") == "1";
  const std::string& csrt = field(venda, producao ? "DSCSRTPRODNFCE" : "DSCSRTHOMONFCE");
  // idCSRT and hashCSRT are written only when the selected environment has a CSRT.
  if (!EmptyString(csrt)) {
    w.element("idCSRT", field(venda, producao ? "IDCSRTPRODNFCE" : "IDCSRTHOMONFCE"));
    w.element("hashCSRT", hash_csrt(csrt, field(venda, "NRACESSONFCE")));
  }
  w.close();
}

}  // namespace kor
