#include "nfce/document_header.h"

#include "hostlib/text.h"
#include "nfce/document_items.h"
#include "nfce/document_xml.h"
#include "nfce/encoding_helpers.h"

namespace kor {

using nfce::add;
using nfce::field;
using nfce::trim;

namespace {

std::string municipio_fg(const Rowset& venda) { return venda.eof() ? std::string() : codigo_municipio_fg(venda); }

// Emission date-time with the server's offset: yyyy-mm-ddThh:nn:ss-03:00.
std::string data_hora_emissao(const Rowset& venda, const std::string& utc_offset) {
  auto when = venda.eof() ? std::nullopt : venda.datetime("DTEMISSAONFCE");
  return (when ? when->iso() : std::string()) + utc_offset;
}

}  // namespace

std::string id_integracao(const Rowset& comanda) {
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
  if (field(venda, "IDRETBALLOJA") == "S" || EmptyString(field(comanda, "NRINSCCONSCMD")) ||
      (!fili_tem_cnpj && EmptyString(cnpj_int)) || EmptyString(id_integracao(comanda)))
    return r;
  r.presente = true;
  r.CNPJ = fili_tem_cnpj ? cnpj_fili : cnpj_int;
  const std::string& token = field(integracao_fili, "DSTOKENFILI");
  r.idCadIntTran = EmptyString(token) ? nome_int : token;
  return r;
}

void write_ide(pugi::xml_node infNFe, const Rowset& venda, const Intermediador& intermed, const IdeParams& p) {
  pugi::xml_node ide = infNFe.append_child("ide");
  add(ide, "cUF", field(venda, "CDESTADOIBGE"));
  add(ide, "cNF", utf8_substr(field(venda, "NRLANCTONFCE"), 2, 8));
  add(ide, "natOp", "Descricao da Natureza da Operacao: Venda");
  add(ide, "mod", "65");
  add(ide, "serie", RemoveZerosEsqStr(field(venda, "CDSERIENFCE")));
  add(ide, "nNF", RemoveZerosEsqStr(field(venda, "NRNOTAFISCALCE")));
  const std::string dhEmi = data_hora_emissao(venda, p.utc_offset);
  add(ide, "dhEmi", dhEmi);
  add(ide, "tpNF", "1");
  add(ide, "idDest", "1");
  add(ide, "cMunFG", municipio_fg(venda));
  add(ide, "tpImp", "4");
  add(ide, "tpEmis", p.tpEmis);
  const std::string& chave = field(venda, "NRACESSONFCE");
  add(ide, "cDV", chave.size() >= 44 ? std::string_view(chave).substr(43, 1) : std::string_view());
  add(ide, "tpAmb", field(venda, "IDTPAMBNFCE"));
  add(ide, "finNFe", "1");
  add(ide, "indFinal", "1");
  if (intermed.presente) {
    add(ide, "indPres", "4");
    add(ide, "indIntermed", "1");
  } else {
    add(ide, "indPres", "1");
    if (field(venda, "IDNOTATECNFCE") == "110") add(ide, "indIntermed", "0");
  }
  add(ide, "procEmi", "0");
  add(ide, "verProc", p.verProc);
  if (p.tpEmis == "9") {
    add(ide, "dhCont", dhEmi);
    add(ide, "xJust", "Motivo da Emissao em Contigencia: Caixa OffLine");
  }
}

void write_emit(pugi::xml_node infNFe, const Rowset& venda) {
  pugi::xml_node emit = infNFe.append_child("emit");
  add(emit, "CNPJ", SoNumerosStr(field(venda, "NRINSJURFILI")));
  add(emit, "xNome", ret_caracter_especial(field(venda, "NMRAZSOCFILI")));
  add(emit, "xFant", ret_caracter_especial(field(venda, "NMFILIAL")));
  pugi::xml_node ender = emit.append_child("enderEmit");
  add(ender, "xLgr", field(venda, "DSENDEIEST"));
  const std::string& nro = field(venda, "NRENDEFILISEP");
  add(ender, "nro", EmptyString(nro) ? Ajusta("000", 3) : nro);
  add(ender, "xBairro", field(venda, "NMBAIRIEST"));
  add(ender, "cMun", municipio_fg(venda));
  add(ender, "xMun", field(venda, "NMMUNICIPIO"));
  add(ender, "UF", field(venda, "SGESTADO"));
  add(ender, "CEP", SoNumerosStr(field(venda, "NRCEPIEST")));
  add(ender, "cPais", "1058");
  add(ender, "xPais", "BRASIL");
  add(emit, "IE", SoNumerosStr(field(venda, "CDINSCESTA")));
  const std::string im = SoNumerosStr(field(venda, "CDINSCMUNI"));
  add(emit, "IM", im.empty() ? "ISENTO" : im);
  add(emit, "CNAE", SoNumerosStr(field(venda, "CDCNAE")));
  add(emit, "CRT", field(venda, "CDSITUCRT"));
}

bool write_dest(pugi::xml_node infNFe, const Rowset& venda, const Rowset& consumidor, const Rowset& comanda,
                std::string& doc_consumidor) {
  // Each value comes from the order when it has one, else from the sale.
  auto pick = [](const std::string& from_order, const std::string& from_sale) -> const std::string& {
    return EmptyString(from_order) ? from_sale : from_order;
  };
  const std::string& documento = pick(field(comanda, "NRINSCCONSCMD"), field(consumidor, "NRINSCRCONS"));
  if (EmptyString(documento)) return false;
  const std::string& nome = pick(field(comanda, "DSCONSUMIDOR"), field(consumidor, "NMCONSVEND"));
  const std::string rua = trim(RemoveAcentos(pick(field(comanda, "DSENDECONSCOMAN"), field(venda, "DSENDECONSVENDA"))));
  const std::string bairro = trim(RemoveAcentos(pick(field(comanda, "DSBAIRRO"), field(venda, "NMBAIRIEST"))));
  const std::string& uf = pick(field(comanda, "SGESTADO"), field(venda, "SGESTADO"));

  pugi::xml_node dest = infNFe.append_child("dest");
  add(dest, documento.size() == 11 ? "CPF" : "CNPJ", documento);
  const std::string& ambiente = field(venda, "IDTPAMBNFCE");
  if (ambiente == "1") {
    const std::string xNome = trim(RemoveAcentos(nome));
    add(dest, "xNome", xNome.empty() ? "CONSUMIDOR FINAL" : xNome);
  } else if (ambiente == "2") {
    add(dest, "xNome", "NF-E EMITIDA EM AMBIENTE DE HOMOLOGACAO - SEM VALOR FISCAL");
  }
  if (utf8_length(rua) > 3) {
    pugi::xml_node ender = dest.append_child("enderDest");
    add(ender, "xLgr", rua);
    add(ender, "nro", "000");
    add(ender, "xBairro", bairro);
    add(ender, "cMun", municipio_fg(venda));
    add(ender, "xMun", field(venda, "NMMUNICIPIO"));
    add(ender, "UF", uf);
    // The order's postal code as its digits, and no CEP without one: the layout takes eight
    // digits or nothing, and a sale without an order has none.
    const std::string cep = SoNumerosStr(field(comanda, "NRCEPCONSCOMAND"));
    if (!cep.empty()) add(ender, "CEP", cep);
    add(ender, "cPais", "1058");
    add(ender, "xPais", "BRASIL");
  }
  add(dest, "indIEDest", "9");
  doc_consumidor = field(consumidor, "NRINSCRCONS");
  return true;
}

}  // namespace kor
