/*
 * Builds the rDE XML of one sale from two rowsets: the sale's rows, whose first row also carries
 * the issuer's and stamp's data, and its payment rows. montar_rDE checks the issuer's RUC and
 * builds the CDC. It then writes the header groups, one gPaConEIni per payment through pagamento,
 * and one gCamItem per sale row through item. item adds each line's cents into a Totais that
 * totais writes last, so every item must be written before the totals. Money travels as whole
 * cents in long long and becomes four-decimal text only when valor writes it.
 */
#include "paraguay/rde_document.h"

#include <cstdio>
#include <stdexcept>

#include "hostlib/check_digit.h"
#include "hostlib/rounding.h"
#include "hostlib/text.h"
#include "hostlib/xml_writer.h"
#include "nfce/access_key.h"
#include "paraguay/iva_amounts.h"

namespace kor {
namespace {

constexpr long long kCinco = 50'000, kDez = 100'000;  // 5 % and 10 % in ten-thousandths

// "###0.0000" of an amount in cents.
std::string valor(long long cents) { return FormatDecimal(static_cast<double>(cents) / 100.0, 4); }

// A text of the sale as the document holds it: without line breaks (CR LF pairs) and accents.
std::string plain(const std::string& v) {
  // RemoveAcentos runs on the text after Utf8ToAnsi has converted it, so it sees the ANSI form of
  // each accented character, not its UTF-8 bytes.
  return RemoveAcentos(Utf8ToAnsi(RemoveCrLf(v)));
}

// Date and time to the second with a literal T and no zone offset; both dFecFirma and dFeEmiDE use
// it with the same emission time.
std::string data_hora(const DateTime& d) { return d.format("yyyy-mm-ddThh:nn:ss"); }

// The layout's payment code and its description, both pointing to string literals.
struct TipoPagamento {
  const char* iTiPago;
  const char* dDesTiPag;
};

// Matches the whole receipt type; any value not listed, including an empty one, falls to 99
// "Otro". For example, "4" gives code 1 "Efectivo".
TipoPagamento tipo_pagamento(const std::string& IDTIPORECE) {
  if (IDTIPORECE == "1") return {"3", "Tarjeta de credito"};
  if (IDTIPORECE == "2") return {"4", "Tarjeta de debito"};
  if (IDTIPORECE == "4") return {"1", "Efectivo"};
  if (IDTIPORECE == "5") return {"9", "Vale"};
  if (IDTIPORECE == "H") return {"21", "Pago Electronico"};
  return {"99", "Otro"};
}

// The issuer's RUC and its check digit from CDINSCESTA (the digit is the last character; a
// hyphen before it is a separator, not part of the RUC). A RUC stored without its digit
// would otherwise lose its last digit to it unnoticed: the digit is checked.
void separa_ruc(const std::string& inscricao, std::string& ruc, std::string& dv) {
  // At least one character must remain for the RUC besides the digit, so "5" alone throws here.
  if (inscricao.size() < 2) throw std::invalid_argument("RUC '" + inscricao + "' has no check digit");
  // For example, "80012345-6" gives dv "6" and, once the hyphen is dropped below, ruc "80012345".
  dv = inscricao.substr(inscricao.size() - 1);
  ruc = inscricao.substr(0, inscricao.size() - 1);
  // Only a single hyphen directly before the digit is dropped; a hyphen anywhere else stays in ruc
  // and fails the digits test below.
  if (!ruc.empty() && ruc.back() == '-') ruc.pop_back();
  // "-5" leaves ruc empty after the pop and is rejected here, as is any non-digit in either part.
  if (ruc.empty() || SoNumerosStr(ruc) != ruc || SoNumerosStr(dv) != dv)
    throw std::invalid_argument("RUC '" + inscricao + "' is not digits and a check digit");
  // The authority's modulo 11 with weights 2 to 11, as for the CDC.
  const int esperado = DigVerificadorNFCe(ruc, 11);
  // On a mismatch the message carries the expected digit, so the stored CDINSCESTA can be
  // corrected.
  if (dv != std::to_string(esperado))
    throw std::invalid_argument("RUC '" + inscricao + "': check digit " + dv + " does not match " + ruc + " (" +
                                std::to_string(esperado) + ")");
}

// Running sums in cents over all lines: exe for untaxed lines, sub5/sub10 with their IVA and base
// for the two rates, and desc and geral over every line.
struct Totais {
  long long exe = 0, sub5 = 0, sub10 = 0, desc = 0, geral = 0;
  long long iva5 = 0, iva10 = 0, base5 = 0, base10 = 0;
};

// Writes the sale row the cursor is on as one gCamItem and adds its cents into t; the caller moves
// the cursor.
void item(XmlWriter& w, Rowset& venda, Totais& t) {
  const double quantidade = venda.number("QTPRODVEND"), unitario = venda.number("VRUNITVEND");
  // Trunc2 is applied to quantity times unit price before em_unidades turns it into cents, and the
  // same gross feeds both dTotBruOpeItem and total.
  const long long bruto = em_unidades(Trunc2(quantidade * unitario), 2);
  const long long desconto = em_unidades(venda.number("VRDESITVEND"), 2);
  // Line total in cents is gross plus surcharge minus discount; for example, 10000 + 0 - 1500 =
  // 8500, written as "85.0000".
  const long long total = bruto + em_unidades(venda.number("VRACRITVEND"), 2) - desconto;
  const bool gravado = venda.text("IDTPIMPOSFIS") == "T";
  const double proporcao = venda.number("VRPRBCREDUICMS");
  // Untaxed lines keep rate 0 and a default-constructed IvaLinha, whose base and iva are written
  // as they are.
  long long aliquota = 0;
  IvaLinha iva;
  if (gravado) {
    aliquota = em_unidades(venda.number("VRPEALPRODIT"), 4);
    // The line total, the taxed proportion and the rate both in ten-thousandths go to iva_linha,
    // which returns the line's base and IVA.
    iva = iva_linha(total, em_unidades(proporcao, 4), aliquota);
  }
  // Only the exact unit "UN" takes the first code pair; every other unit is written with the
  // second pair and the description kg.
  const bool un = venda.text("SGUNIDADE") == "UN";

  // Children follow the layout's order, and open/close must balance: the two closes after
  // dTotOpeItem end gValorRestaItem and then gValorItem.
  w.open("gCamItem");
  w.element("dCodInt", plain(venda.text("CDARVPROD")));
  w.element("dDesProSer", plain(venda.text("NMPRODUTO")));
  w.element("cUniMed", un ? "77" : "83");
  w.element("dDesUniMed", un ? "UNI" : "kg");
  w.element("dCantProSer", quantidade, 4);
  w.open("gValorItem");
  w.element("dPUniProSer", unitario, 4);
  w.element("dTotBruOpeItem", valor(bruto));
  w.open("gValorRestaItem");
  w.element("dDescItem", valor(desconto));
  w.fixed("dPorcDesIt", "0");
  w.fixed("dDescGloItem", "0");
  w.fixed("dAntPreUniIt", "0");
  w.fixed("dAntGloPreUniIt", "0");
  w.element("dTotOpeItem", valor(total));
  w.close();
  w.close();
  w.open("gCamIVA");
  w.element("iAfecIVA", gravado ? "1" : "3");
  w.element("dDesAfecIVA", gravado ? "Gravado IVA" : "Exento");
  w.element("dPropIVA", proporcao, 4);
  // The rate goes back to a percent with no decimals: 100000 becomes 10, and untaxed lines give 0.
  w.element("dTasaIVA", static_cast<double>(aliquota) / 10000.0, 0);
  w.element("dBasGravIVA", valor(iva.base));
  w.element("dLiqIVAItem", valor(iva.iva));
  w.fixed("dBasExe", "0");  // the current layout asks for the exempt share of a partly taxed base
  w.close();
  w.close();

  // Discount and general totals take every line, whatever its tax.
  t.desc += desconto;
  t.geral += total;
  if (!gravado) {
    t.exe += total;
  } else if (aliquota == kCinco) {
    t.sub5 += total;
    t.iva5 += iva.iva;
    t.base5 += iva.base;
  } else if (aliquota == kDez) {
    t.sub10 += total;
    t.iva10 += iva.iva;
    t.base10 += iva.base;
  }
}

// Writes the payment row the cursor is on as one gPaConEIni; the caller moves the cursor.
void pagamento(XmlWriter& w, Rowset& pagamentos) {
  const std::string tipo = pagamentos.text("IDTIPORECE");
  const TipoPagamento p = tipo_pagamento(tipo);
  w.open("gPaConEIni");
  w.element("iTiPago", p.iTiPago);
  w.element("dDesTiPag", p.dDesTiPag);
  w.element("dMonTiPag", valor(em_unidades(pagamentos.number("VRMOVIVEND"), 2)));
  w.fixed("cMoneTiPag", "PYG");
  w.fixed("dDMoneTiPag", "Guarani");
  // Receipt types whose first character is 1 or 2 also get the card group with fixed card data.
  if (!tipo.empty() && (tipo[0] == '1' || tipo[0] == '2')) {
    w.open("gPagTarCD");
    w.fixed("iDenTarj", "99");
    w.fixed("dDesDenTarj", "Otro");
    w.fixed("iForProPa", "1");
    w.close();
  }
  w.close();
}

// dTotOpe adds only the exempt and the two rate subtotals, while dTotGralOpe is the sum of all
// line totals; for example, exe 1000 and sub10 11000 give dTotOpe "120.0000".
void totais(XmlWriter& w, const Totais& t) {
  w.open("gTotSub");
  w.element("dSubExe", valor(t.exe));
  w.element("dSubExo", valor(0));
  w.element("dSub5", valor(t.sub5));
  w.element("dSub10", valor(t.sub10));
  w.element("dTotOpe", valor(t.exe + t.sub5 + t.sub10));
  w.element("dTotDesc", valor(t.desc));
  w.fixed("dTotDescGlotem", "0");
  w.fixed("dTotAntItem", "0");
  w.fixed("dTotAnt", "0");
  w.fixed("dPorcDescTotal", "0");
  // Same value as dTotDesc, because item discounts are the only discounts summed.
  w.element("dDescTotal", valor(t.desc));
  w.fixed("dAnticipo", "0");
  w.fixed("dRedon", "0");
  w.fixed("dComi", "0");
  w.element("dTotGralOpe", valor(t.geral));
  w.element("dIVA5", valor(t.iva5));
  w.element("dIVA10", valor(t.iva10));
  w.fixed("dIVAComi", "0");
  w.element("dTotIVA", valor(t.iva5 + t.iva10));
  w.element("dBaseGrav5", valor(t.base5));
  w.element("dBaseGrav10", valor(t.base10));
  w.element("dTBasGraIVA", valor(t.base5 + t.base10));
  w.close();
}

// Writes the fallback when EmptyString judges the value empty; otherwise the value is cleaned with
// plain.
std::string texto_ou(const std::string& v, const char* vazio) { return EmptyString(v) ? vazio : plain(v); }

}  // namespace

DocumentoSignature montar_rDE(Rowset& venda, Rowset& pagamentos, const std::string& serie, const std::string& numero,
                              const std::string& codigoSeguranca, const std::string& tipoEmissao,
                              const DateTime& emissao) {
  // The issuer and stamp columns are read from this first row; the item loop below starts from the
  // same row.
  venda.first();
  // An empty sale throws before any key or XML is built.
  if (venda.eof()) throw std::invalid_argument("the sale has no lines");
  std::string ruc, dv;
  separa_ruc(venda.text("CDINSCESTA"), ruc, dv);
  const std::string loja = venda.text("CDLOJA");
  // The last three UTF-8 characters of CDLOJA; a shorter code is used whole, so "0012" gives "012"
  // and "7" stays "7".
  const std::string estabelecimento = utf8_substr(loja, utf8_length(loja) < 3 ? 0 : utf8_length(loja) - 3);
  const std::string pontoExpedicao = venda.text("CDCAIXA");
  char nr[24];
  // Zero-padded to at least seven digits, so "42" becomes "0000042"; longer numbers keep all their
  // digits.
  std::snprintf(nr, sizeof nr, "%.7lld", StrToInt(numero));
  const std::string numeroDoc = nr;
  DocumentoSignature doc;
  doc.cdc = ParaguayPart::gerarChaveAcessoSignature("1", ruc, dv, estabelecimento, pontoExpedicao, numeroDoc, "2",
                                                    tipoEmissao, codigoSeguranca, emissao);
  // Checked after the key but before any XML is written, so a missing start date throws with no
  // output.
  const auto inicioTimbrado = venda.datetime("DTTIMBRESIGNA");
  if (!inicioTimbrado) throw std::invalid_argument("DTTIMBRESIGNA: the stamp has no start date");

  XmlWriter w(4096);
  w.declaration("UTF-8");
  w.open("rDE");
  w.attribute("xmlns", kSifenNamespace);
  w.attribute("xmlns:xsi", "http://www.w3.org/2001/XMLSchema-instance");
  w.attribute("xsi:schemaLocation", std::string(kSifenNamespace) + " siRecepDE_v150.xsd");
  w.fixed("dVerFor", "150");
  w.open("DE");
  w.attribute("Id", doc.cdc);
  // The CDC's character at index 43; substr throws std::out_of_range if the CDC is shorter than 43
  // characters.
  w.element("dDVId", doc.cdc.substr(43, 1));
  w.element("dFecFirma", data_hora(emissao));
  w.fixed("dSisFact", "1");

  w.open("gOpeDE");
  w.element("iTipEmi", tipoEmissao);
  // Any type other than "1" is labelled contingency; the exchange passes "2" when it rebuilds the
  // document after a failed send.
  w.element("dDesTipEmi", tipoEmissao == "1" ? "Normal" : "Contingencia");
  w.element("dCodSeg", codigoSeguranca);
  w.close();

  w.open("gTimb");
  w.fixed("iTiDE", "1");
  // The layout enumerates this text and the kind of transaction's with their accents: they
  // are the only ones the document keeps.
  w.element("dDesTiDE", "Factura electrónica");
  w.element("dNumTim", plain(venda.text("NRTIMBRESIGNA")));
  w.element("dEst", estabelecimento);
  w.element("dPunExp", pontoExpedicao);
  w.element("dNumDoc", numeroDoc);
  // The layout takes a series of two capital letters only; a numeric series has none.
  const std::string serieNum = utf8_substr(serie, 1, 2);
  if (serieNum.size() == 2 && serieNum[0] >= 'A' && serieNum[0] <= 'Z' && serieNum[1] >= 'A' && serieNum[1] <= 'Z')
    w.element("dSerieNum", serieNum);
  // Only the date part of the stamp's start is written.
  w.element("dFeIniT", inicioTimbrado->date_iso());
  w.close();

  w.open("gDatGralOpe");
  w.element("dFeEmiDE", data_hora(emissao));
  w.open("gOpeCom");
  w.fixed("iTipTra", "1");
  w.element("dDesTipTra", "Venta de mercadería");
  w.fixed("iTImp", "1");
  w.fixed("dDesTImp", "IVA");
  w.fixed("cMoneOpe", "PYG");
  w.fixed("dDesMoneOpe", "Guarani");
  w.close();
  w.open("gEmis");
  w.element("dRucEm", ruc);
  w.element("dDVEmi", dv);
  w.fixed("iTipCont", "2");
  w.fixed("cTipReg", "8");
  w.element("dNomEmi", plain(venda.text("NMRAZSOCFILI")));
  w.element("dDirEmi", plain(venda.text("DSENDEIEST")));
  w.element("dNumCas", plain(venda.text("NRENDEFILISEP")));
  w.fixed("cDepEmi", "1");
  w.fixed("dDesDepEmi", "CAPITAL");
  w.fixed("cDisEmi", "1");
  w.fixed("dDesDisEmi", "ASUNCION (DISTRITO)");
  w.fixed("cCiuEmi", "1");
  w.fixed("dDesCiuEmi", "ASUNCION (DISTRITO)");
  w.element("dTelEmi", plain(venda.text("NRTELEFILI")));
  w.element("dEmailE", plain(venda.text("DSEMAILFILI")));
  w.open("gActEco");
  w.fixed("cActEco", "56101");
  w.fixed("dDesActEco", "RESTAURANTES Y PARRILLADAS");
  w.close();
  w.close();
  w.open("gDatRec");
  w.fixed("iNatRec", "2");
  w.fixed("iTiOpe", "2");
  w.fixed("cPaisRec", "PRY");
  w.fixed("dDesPaisRe", "Paraguay");
  w.fixed("iTipIDRec", "1");
  w.element("dDTipIDRec", "Cedula paraguaya");
  // Without a consumer document the receiver's ID is written as "0" and the name as "Sin Nombre".
  w.element("dNumIDRec", texto_ou(venda.text("NRINSCRCONS"), "0"));
  w.element("dNomRec", texto_ou(venda.text("NMCONSVEND"), "Sin Nombre"));
  w.close();
  w.close();

  w.open("gDtipDE");
  w.open("gCamFE");
  w.fixed("iIndPres", "1");
  w.element("dDesIndPres", "Operacion presencial");
  w.close();
  w.open("gCamCond");
  w.fixed("iCondOpe", "1");
  w.fixed("dDCondOpe", "Contado");
  // Payments with IDTIPOMOVIVE "S" are skipped, and an empty rowset writes no payment group.
  for (pagamentos.first(); !pagamentos.eof(); pagamentos.next())
    if (pagamentos.text("IDTIPOMOVIVE") != "S") pagamento(w, pagamentos);
  w.close();
  Totais t;
  // Nothing above advanced venda, so the loop starts at the first row and every sale row becomes
  // an item.
  for (; !venda.eof(); venda.next()) item(w, venda, t);
  w.close();

  // Runs after the item loop, so t holds every line; gTotSub goes inside DE, after gDtipDE.
  totais(w, t);
  w.close();  // DE
  w.close();  // rDE

  doc.xml = w.take();
  return doc;
}

}  // namespace kor
