/*
 * Writes the ide, emit and dest groups, each from the current row of the sale rowset, and decides
 * from four rowsets whether the sale has an intermediary. Call intermediador first: its result
 * sets indPres and indIntermed in write_ide, and the closing groups use it for infIntermed.
 * write_emit reads only the sale. write_dest merges the order's consumer values over the sale's
 * and reports whether it wrote anything.
 */
#include "nfce/document_header.h"

#include "hostlib/text.h"
#include "nfce/document_items.h"
#include "nfce/document_xml.h"
#include "nfce/encoding_helpers.h"

namespace kor {

using nfce::field;
using nfce::fit;
using nfce::trim;

namespace {

// At eof this returns an empty code without calling codigo_municipio_fg.
std::string municipio_fg(const Rowset& venda) { return venda.eof() ? std::string() : codigo_municipio_fg(venda); }

// Emission date-time with the server's offset: yyyy-mm-ddThh:nn:ss-03:00.
std::string data_hora_emissao(const Rowset& venda, const std::string& utc_offset) {
  // With no row or no DTEMISSAONFCE, dhEmi is the offset alone, such as "-03:00".
  auto when = venda.eof() ? std::nullopt : venda.datetime("DTEMISSAONFCE");
  return (when ? when->iso() : std::string()) + utc_offset;
}

}  // namespace

std::string id_integracao(const Rowset& comanda) {
  // For example, an IDORGCMDVENDA of "ABCDEFGH" gives "EFG"; a value of four characters or fewer
  // gives an empty id.
  return utf8_substr(field(comanda, "IDORGCMDVENDA"), 4, 3);
}

bool consulta_integracao(const Rowset& integracao_fili) {
  return EmptyString(field(integracao_fili, "NRCNPJINTFILI"));
}

Intermediador intermediador(const Rowset& venda, const Rowset& integracao_fili, const Rowset& comanda,
                            const Rowset& integracao) {
  const std::string& cnpj_fili = field(integracao_fili, "NRCNPJINTFILI");
  const bool fili_tem_cnpj = !EmptyString(cnpj_fili);
  // With the branch's own CNPJ the integration row is not looked up at all.
  const std::string cnpj_int = fili_tem_cnpj ? std::string() : field(integracao, "NRCNPJINT");
  const std::string nome_int = fili_tem_cnpj ? std::string() : field(integracao, "NMINTEGRACAO");

  Intermediador r;
  // There is no intermediary when the sale's IDRETBALLOJA is "S", the order has no consumer
  // document, neither source gives a CNPJ, or the order gives no id. Any one of these returns the
  // default, with presente false and both texts empty.
  if (field(venda, "IDRETBALLOJA") == "S" || EmptyString(field(comanda, "NRINSCCONSCMD")) ||
      (!fili_tem_cnpj && EmptyString(cnpj_int)) || EmptyString(id_integracao(comanda)))
    return r;
  r.presente = true;
  r.CNPJ = fili_tem_cnpj ? cnpj_fili : cnpj_int;
  const std::string& token = field(integracao_fili, "DSTOKENFILI");
  // The branch's token wins over the integration's name. With a branch CNPJ and no token,
  // idCadIntTran is empty, because nome_int was never read.
  r.idCadIntTran = EmptyString(token) ? nome_int : token;
  return r;
}

void write_ide(XmlWriter& w, const Rowset& venda, const Intermediador& intermed, const IdeParams& p) {
  w.open("ide");
  w.element("cUF", field(venda, "CDESTADOIBGE"));
  w.element("cNF", utf8_substr(field(venda, "NRLANCTONFCE"), 2, 8));
  w.fixed("natOp", "Descricao da Natureza da Operacao: Venda");
  w.fixed("mod", "65");
  w.element("serie", RemoveZerosEsqStr(field(venda, "CDSERIENFCE")));
  w.element("nNF", RemoveZerosEsqStr(field(venda, "NRNOTAFISCALCE")));
  const std::string dhEmi = data_hora_emissao(venda, p.utc_offset);
  w.element("dhEmi", dhEmi);
  w.fixed("tpNF", "1");
  w.fixed("idDest", "1");
  w.element("cMunFG", municipio_fg(venda));
  w.fixed("tpImp", "4");
  w.element("tpEmis", p.tpEmis);
  const std::string& chave = field(venda, "NRACESSONFCE");
  // cDV is the 44th character of the access key; a shorter key writes an empty cDV.
  w.element("cDV", chave.size() >= 44 ? std::string_view(chave).substr(43, 1) : std::string_view());
  w.element("tpAmb", field(venda, "IDTPAMBNFCE"));
  w.fixed("finNFe", "1");
  w.fixed("indFinal", "1");
  if (intermed.presente) {
    w.fixed("indPres", "4");
    w.fixed("indIntermed", "1");
  } else {
    w.fixed("indPres", "1");
    // Without an intermediary, indIntermed "0" is written only under technical note "110"; for any
    // other note the element is left out.
    if (field(venda, "IDNOTATECNFCE") == "110") w.fixed("indIntermed", "0");
  }
  w.fixed("procEmi", "0");
  w.element("verProc", p.verProc);
  // In offline contingency the emission time is also the contingency start, and a fixed
  // justification follows.
  if (p.tpEmis == "9") {
    w.element("dhCont", dhEmi);
    w.fixed("xJust", "Motivo da Emissao em Contigencia: Caixa OffLine");
  }
  w.close();
}

void write_emit(XmlWriter& w, const Rowset& venda) {
  w.open("emit");
  w.element("CNPJ", SoNumerosStr(field(venda, "NRINSJURFILI")));
  w.element("xNome", fit(ret_caracter_especial(field(venda, "NMRAZSOCFILI")), 60));
  w.element("xFant", fit(ret_caracter_especial(field(venda, "NMFILIAL")), 60));
  w.open("enderEmit");
  w.element("xLgr", fit(field(venda, "DSENDEIEST"), 60));
  const std::string& nro = field(venda, "NRENDEFILISEP");
  w.element("nro", EmptyString(nro) ? Ajusta("000", 3) : fit(nro, 60));
  w.element("xBairro", fit(field(venda, "NMBAIRIEST"), 60));
  w.element("cMun", municipio_fg(venda));
  w.element("xMun", fit(field(venda, "NMMUNICIPIO"), 60));
  w.element("UF", field(venda, "SGESTADO"));
  w.element("CEP", SoNumerosStr(field(venda, "NRCEPIEST")));
  w.fixed("cPais", "1058");
  w.fixed("xPais", "BRASIL");
  w.close();
  w.element("IE", SoNumerosStr(field(venda, "CDINSCESTA")));
  const std::string im = SoNumerosStr(field(venda, "CDINSCMUNI"));
  // A municipal registration with no digits is written as "ISENTO".
  w.element("IM", im.empty() ? "ISENTO" : im);
  w.element("CNAE", SoNumerosStr(field(venda, "CDCNAE")));
  w.element("CRT", field(venda, "CDSITUCRT"));
  w.close();
}

bool write_dest(XmlWriter& w, const Rowset& venda, const Rowset& consumidor, const Rowset& comanda,
                std::string& doc_consumidor) {
  // Each value comes from the order when it has one, else from the sale.
  auto pick = [](const std::string& from_order, const std::string& from_sale) -> const std::string& {
    return EmptyString(from_order) ? from_sale : from_order;
  };
  const std::string& documento = pick(field(comanda, "NRINSCCONSCMD"), field(consumidor, "NRINSCRCONS"));
  // Without a document from either source no dest group is written, and doc_consumidor keeps
  // whatever value it had.
  if (EmptyString(documento)) return false;
  const std::string& nome = pick(field(comanda, "DSCONSUMIDOR"), field(consumidor, "NMCONSVEND"));
  const std::string rua = trim(RemoveAcentos(pick(field(comanda, "DSENDECONSCOMAN"), field(venda, "DSENDECONSVENDA"))));
  const std::string bairro = trim(RemoveAcentos(pick(field(comanda, "DSBAIRRO"), field(venda, "NMBAIRIEST"))));
  const std::string& uf = pick(field(comanda, "SGESTADO"), field(venda, "SGESTADO"));

  w.open("dest");
  // A document of 11 characters is a CPF; a document of any other length is written as a CNPJ.
  w.element(documento.size() == 11 ? "CPF" : "CNPJ", documento);
  const std::string& ambiente = field(venda, "IDTPAMBNFCE");
  // Production writes the consumer's name, or "CONSUMIDOR FINAL" when the cleaned name is empty.
  // Homologation writes a fixed text. Any other IDTPAMBNFCE writes no xNome.
  if (ambiente == "1") {
    const std::string xNome = trim(RemoveAcentos(nome));
    w.element("xNome", xNome.empty() ? "CONSUMIDOR FINAL" : fit(xNome, 60));
  } else if (ambiente == "2") {
    w.fixed("xNome", "NF-E EMITIDA EM AMBIENTE DE HOMOLOGACAO - SEM VALOR FISCAL");
  }
  // The address is written only when the cleaned street has more than 3 characters, and its nro is
  // always "000".
  if (utf8_length(rua) > 3) {
    w.open("enderDest");
    w.element("xLgr", fit(rua, 60));
    w.fixed("nro", "000");
    w.element("xBairro", fit(bairro, 60));
    w.element("cMun", municipio_fg(venda));
    w.element("xMun", fit(field(venda, "NMMUNICIPIO"), 60));
    w.element("UF", uf);
    // The order's postal code as its digits, and no CEP without one: the layout takes eight
    // digits or nothing, and a sale without an order has none.
    const std::string cep = SoNumerosStr(field(comanda, "NRCEPCONSCOMAND"));
    if (!cep.empty()) w.element("CEP", cep);
    w.fixed("cPais", "1058");
    w.fixed("xPais", "BRASIL");
    w.close();
  }
  w.fixed("indIEDest", "9");
  w.close();
  // This is the consumer row's NRINSCRCONS even when the written document came from the order.
  doc_consumidor = field(consumidor, "NRINSCRCONS");
  return true;
}

}  // namespace kor
