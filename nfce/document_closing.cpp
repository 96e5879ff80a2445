#include "nfce/document_closing.h"

#include "hostlib/digest.h"
#include "hostlib/text.h"
#include "nfce/document_xml.h"
#include "nfce/encoding_helpers.h"

namespace kor {

using nfce::add;
using nfce::add_money;
using nfce::field;
using nfce::optional_field;
using nfce::positive_money;

namespace {

bool contem_pix(std::string_view descricao) {
  std::string upper(descricao);
  for (auto& c : upper)
    if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
  return upper.find("PIX") != std::string::npos;
}

std::string replace_all(std::string s, std::string_view from, std::string_view to) {
  for (size_t p = s.find(from); p != std::string::npos; p = s.find(from, p + to.size())) s.replace(p, from.size(), to);
  return s;
}

void write_card(pugi::xml_node detPag, const Rowset& venda, const Rowset& pg, const std::string& IDTIPORECE) {
  const std::string& cdadmincart = optional_field(pg, "CDADMINCART");
  if (IDTIPORECE == "1" || IDTIPORECE == "2" || IDTIPORECE == "F" || IDTIPORECE == "G") {
    pugi::xml_node card = detPag.append_child("card");
    const std::string& nsu = optional_field(pg, "CDNSUHOSTTEF");
    if (optional_field(pg, "IDDESABTEF") != "S") {  // integrated card terminal
      add(card, "tpIntegra", "1");
      const std::string cnpj = SoNumerosStr(cdadmincart);
      add(card, "CNPJ", cnpj.empty() ? "00000000000000" : cnpj);
      const std::string& bandeira = optional_field(pg, "CDBANCARTSEFAZ");
      add(card, "tBand", EmptyString(bandeira) ? "99" : bandeira);
      add(card, "cAut", EmptyString(nsu) ? "000000000" : nsu);
      const std::string& uf = field(venda, "SGESTADO");
      if (uf == "MT" || uf == "CE") {
        add(card, "CNPJReceb", SoNumerosStr(field(venda, "NRINSJURFILI")));
        add(card, "idTermPag", SoNumerosStr(field(venda, "CDCAIXA")));
      }
    } else {
      add(card, "tpIntegra", "2");
      if (!EmptyString(nsu)) add(card, "cAut", nsu);
    }
  } else if (IDTIPORECE == "H" && contem_pix(optional_field(pg, "DSCARTDIGITAL")) && !EmptyString(cdadmincart)) {
    pugi::xml_node card = detPag.append_child("card");
    add(card, "tpIntegra", "1");
    add(card, "CNPJ", SoNumerosStr(cdadmincart));
    const std::string& autorizacao = optional_field(pg, "NRAUTORIZATEF");
    add(card, "cAut", EmptyString(autorizacao) ? std::string("000000000") : utf8_substr(autorizacao, 0, 20));
  }
}

}  // namespace

void write_total(pugi::xml_node infNFe, const Rowset& venda, const DocumentTotals& t) {
  pugi::xml_node total = infNFe.append_child("total");
  pugi::xml_node icms = total.append_child("ICMSTot");
  add_money(icms, "vBC", t.vBC);
  add_money(icms, "vICMS", t.vICMS);
  add_money(icms, "vICMSDeson", t.vICMSDeson);
  add_money(icms, "vFCP", t.vFCP);
  add(icms, "vBCST", "0.00");
  add(icms, "vST", "0.00");
  add(icms, "vFCPST", "0.00");
  add(icms, "vFCPSTRet", "0.00");
  add_money(icms, "vProd", t.goods_gross);
  add(icms, "vFrete", "0.00");
  add(icms, "vSeg", "0.00");
  add_money(icms, "vDesc", t.goods_discount + t.service_discount);
  add(icms, "vII", "0.00");
  add(icms, "vIPI", "0.00");
  add(icms, "vIPIDevol", "0.00");
  add_money(icms, "vPIS", t.goods_pis);
  add_money(icms, "vCOFINS", t.goods_cofins);
  add_money(icms, "vOutro", t.goods_surcharge + t.service_surcharge);
  add_money(icms, "vNF", t.vNF());
  add_money(icms, "vTotTrib", t.vTotTrib);

  if (t.service_base > 0) {
    pugi::xml_node issqn = total.append_child("ISSQNtot");
    add_money(issqn, "vServ", t.service_base - t.service_surcharge + t.service_discount);
    add_money(issqn, "vBC", t.service_base);
    if (positive_money(t.vISS)) add_money(issqn, "vISS", t.vISS);
    if (positive_money(t.service_pis)) add_money(issqn, "vPIS", t.service_pis);
    if (positive_money(t.service_cofins)) add_money(issqn, "vCOFINS", t.service_cofins);
    auto when = venda.eof() ? std::nullopt : venda.datetime("DTEMISSAONFCE");
    add(issqn, "dCompet", when ? when->date_iso() : std::string());
    if (positive_money(t.service_surcharge)) add_money(issqn, "vOutro", t.service_surcharge);
    if (positive_money(t.service_discount)) add_money(issqn, "vDescIncond", t.service_discount);
    // "99" means no special regime; an empty code is left out too, as the layout has no
    // empty value for it.
    const std::string regime = RemoveZerosEsqStr(field(venda, "IDREGESPTRIBEMP"));
    if (regime != "99" && !EmptyString(regime)) add(issqn, "cRegTrib", regime);
  }

  if (field(venda, "IDADESAOREFTRIB") == "S") {
    if (t.vIS > 0) add_money(total.append_child("ISTot"), "vIS", t.vIS);
    if (t.ibscbs_base > 0) {
      pugi::xml_node tot = total.append_child("IBSCBSTot");
      add_money(tot, "vBCIBSCBS", t.ibscbs_base);
      pugi::xml_node gIBS = tot.append_child("gIBS");
      pugi::xml_node uf = gIBS.append_child("gIBSUF");
      add(uf, "vDif", "0.00");
      add(uf, "vDevTrib", "0.00");
      add_money(uf, "vIBSUF", t.ibs_uf);
      pugi::xml_node mun = gIBS.append_child("gIBSMun");
      add(mun, "vDif", "0.00");
      add(mun, "vDevTrib", "0.00");
      add_money(mun, "vIBSMun", t.ibs_mun);
      add_money(gIBS, "vIBS", t.ibs_uf + t.ibs_mun);
      add(gIBS, "vCredPres", "0.00");
      add(gIBS, "vCredPresCondSus", "0.00");
      pugi::xml_node gCBS = tot.append_child("gCBS");
      add(gCBS, "vDif", "0.00");
      add(gCBS, "vDevTrib", "0.00");
      add_money(gCBS, "vCBS", t.cbs);
      add(gCBS, "vCredPres", "0.00");
      add(gCBS, "vCredPresCondSus", "0.00");
    }
    add_money(total, "vNFTot", t.vNF());
  }
}

void write_transp(pugi::xml_node infNFe) { add(infNFe.append_child("transp"), "modFrete", "9"); }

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
void write_pag(pugi::xml_node infNFe, const Rowset& venda, Rowset& pagamentos) {
  pugi::xml_node pag = infNFe.append_child("pag");
  const std::string& nota = field(venda, "IDNOTATECNFCE");
  const bool coluna_b = nota == "110" || nota == "120";
  bool tem_troco = false;
  double troco = 0;
  for (pagamentos.first(); !pagamentos.eof(); pagamentos.next()) {
    if (optional_field(pagamentos, "IDTIPOMOVIVE") == "S") {
      if (!tem_troco) troco = pagamentos.number("VRMOVIVEND");
      tem_troco = true;
      continue;
    }
    const std::string& id = optional_field(pagamentos, "IDTIPORECE");
    pugi::xml_node detPag = pag.append_child("detPag");
    const std::string tPag = codigo_tPag(id, optional_field(pagamentos, "DSCARTDIGITAL"), coluna_b);
    add(detPag, "tPag", tPag);
    if (tPag == "99") {
      const std::string& nome = optional_field(pagamentos, "NMTIPORECE");
      add(detPag, "xPag", EmptyString(nome) ? std::string_view("OUTROS") : std::string_view(nome));
    }
    add_money(detPag, "vPag", pagamentos.number("VRMOVIVEND"));
    write_card(detPag, venda, pagamentos, id);
  }
  add_money(pag, "vTroco", troco);
}

void write_infIntermed(pugi::xml_node infNFe, const Intermediador& intermed) {
  if (!intermed.presente) return;
  pugi::xml_node g = infNFe.append_child("infIntermed");
  add(g, "CNPJ", intermed.CNPJ);
  add(g, "idCadIntTran", intermed.idCadIntTran);
}

void write_infAdic(pugi::xml_node infNFe, const Rowset& venda, const std::string& tpEmis, double vTotTrib) {
  static const char* const kProcon =
      "PROCOM RJ - FONE 151 - Av. Rio Branco, 25 - Centro, Rio de Janeiro - RJ, 20.090-030 (LEI 5.817/2010)";
  pugi::xml_node infAdic = infNFe.append_child("infAdic");
  const std::string obs = replace_all(field(venda, "DSOBSCUPFIS"), "\r\n", " ");
  const std::string tributos = FormatDecimal(vTotTrib, 2);
  const bool contingencia = tpEmis == "9";
  const bool tem_obs = !EmptyString(obs);
  std::string infCpl;
  if (field(venda, "SGESTADO") == "RJ") {
    infCpl = contingencia ? std::string("NFCe EMITIDA EM CONTIGENCIA - ") + kProcon : kProcon;
    if (tem_obs) infCpl += " " + obs + " Trib aprox R$ " + tributos;
  } else if (contingencia) {
    infCpl = "NFCe EMITIDA EM CONTIGENCIA";
    if (tem_obs) infCpl += " " + obs + "Trib aprox R$ " + tributos;
  } else if (tem_obs) {
    infCpl = obs + " Trib aprox R$ " + tributos;
  }
  if (!infCpl.empty()) add(infAdic, "infCpl", infCpl);
  pugi::xml_node obsCont = infAdic.append_child("obsCont");
  obsCont.append_attribute("xCampo").set_value("NrSeqVen-IdOrigemVen");
  add(obsCont, "xTexto",
      field(venda, "CDFILIAL") + "-" + field(venda, "CDCAIXA") + "-" + field(venda, "NRSEQVENDA") + "-" +
          field(venda, "IDORIGEMVENDA"));
}

std::string hash_csrt(std::string_view csrt, std::string_view chave) {
  std::string text(csrt);
  text.append(chave);
  return hex_to_base64(SHA1(text));
}

void write_infRespTec(pugi::xml_node infNFe, const Rowset& venda) {
  pugi::xml_node g = infNFe.append_child("infRespTec");
  add(g, "CNPJ", KOR_RESPTEC_CNPJ);
  add(g, "xContato", KOR_RESPTEC_CONTATO);
  add(g, "email", KOR_RESPTEC_EMAIL);
  add(g, "fone", KOR_RESPTEC_FONE);
  const bool producao = field(venda, "IDTPAMBNFCE") == "1";
  const std::string& csrt = field(venda, producao ? "DSCSRTPRODNFCE" : "DSCSRTHOMONFCE");
  if (EmptyString(csrt)) return;
  add(g, "idCSRT", field(venda, producao ? "IDCSRTPRODNFCE" : "IDCSRTHOMONFCE"));
  add(g, "hashCSRT", hash_csrt(csrt, field(venda, "NRACESSONFCE")));
}

}  // namespace kor
