// geraXmlDTE: the DTE of a Chilean sale (boleta 39/41 or credit note 61) for Facele or Febos.
#include <stdexcept>

#include "chile/chile_part.h"
#include "hostlib/rounding.h"
#include "hostlib/text.h"
#include "hostlib/xml_writer.h"

namespace kor {

namespace {

// A credit note's receiver when the branch names none.
constexpr const char* kReceptorCreditoNome = "Consumidor Final";
constexpr const char* kReceptorCreditoEndereco = "Sin Direccion";

// A column the rows may lack (older schemas, hand-made rowsets) read as "".
std::string optional_text(const Rowset& rows, std::string_view column) {
  // Checking the column first lets an absent receiver column fall back to the credit-note defaults
  // through or_default instead of being read.
  return rows.has_column(column) ? texto_atual(rows, column) : std::string();
}

std::string or_default(std::string value, const char* fallback) {
  // A value that EmptyString counts as empty is replaced by the fallback; any other value is
  // returned unchanged.
  return EmptyString(value) ? std::string(fallback) : value;
}

void build(XmlWriter& w, Rowset& venda, const Rowset& impostos, const std::string& tipo,
           const std::string& provedor, const DateTime& hoje) {
  // tipo "61" selects the credit-note layout and provedor "2" the Febos one; the Facele exchange
  // passes "1" and the Febos exchange "2".
  const bool credito = tipo == "61";
  const bool febos = provedor == "2";

  w.declaration("ISO-8859-1");
  w.open("DTE");
  w.open("Documento");
  w.open("Encabezado");

  w.open("IdDoc");
  w.element("TipoDTE", tipo);
  w.fixed("Folio", "0");
  w.element("FchEmis", hoje.date_iso());
  w.fixed("IndServicio", "3");
  // Only a Facele boleta carries IndMntNeto; credit notes and every Febos document leave it out.
  if (!credito && !febos) w.fixed("IndMntNeto", "2");
  w.close();

  w.open("Emisor");
  w.element("RUTEmisor", texto_atual(venda, "CDINSCMUNI"));
  // A credit note names the issuer with RznSoc, GiroEmis and a fixed list of Acteco elements,
  // while a boleta uses RznSocEmisor alone.
  if (credito) {
    w.element("RznSoc", texto_atual(venda, "NMRAZSOCEMPR"));
    w.element("GiroEmis", texto_atual(venda, "NMRAZSOCFILI"));
    for (const char* acteco : {"107100", "561000", "562900", "960100"}) w.element("Acteco", acteco);
  } else {
    w.element("RznSocEmisor", texto_atual(venda, "NMRAZSOCEMPR"));
  }
  w.element("CdgSIISucur", texto_atual(venda, "CDCODSCONSPROD"));
  w.element("DirOrigen", texto_atual(venda, "DSENDEIEST"));
  w.element("CmnaOrigen", texto_atual(venda, "NMMUNICIPIO"));
  w.element("CiudadOrigen", texto_atual(venda, "NMESTADO"));
  w.close();

  w.open("Receptor");
  w.fixed("RUTRecep", "66666666-6");
  if (febos) w.fixed("RznSocRecep", "No Registra");
  // The receiver's name and address come from the sale when present, else from the constants
  // above; the rest of the credit-note receiver is fixed text.
  if (credito) {
    w.element("RznSocRecep", or_default(optional_text(venda, "NMRECEPDTECRED"), kReceptorCreditoNome));
    w.fixed("GiroRecep", "Comercial");
    w.element("DirRecep", or_default(optional_text(venda, "DSENDRECEPDTECRED"), kReceptorCreditoEndereco));
    w.fixed("CmnaRecep", "COLINA");
    w.fixed("CiudadRecep", "SANTIAGO");
  }
  w.close();

  // The totals are read from the tax query, not summed from the item rows written below.
  const double tributado = numero_atual(impostos, "VRTOTTRIBUT");
  const double isento = numero_atual(impostos, "VRTOTISENTO");
  const double imposto = numero_atual(impostos, "VRIMPOPRODIT");
  w.open("Totales");
  // A zero or negative amount leaves its element out, while MntTotal is always written. With
  // tributado 1000, isento 0 and imposto 190 this gives MntNeto 1000, no MntExe, an IVA from 190
  // and MntTotal 1190.
  if (tributado > 0) w.element("MntNeto", tributado, 0);
  if (isento > 0) w.element("MntExe", isento, 0);
  if (credito) w.fixed("TasaIVA", "19");
  // The precision passed to RoundABNT changes once the tax exceeds 1000.
  if (imposto > 0) w.element("IVA", RoundABNT(imposto, imposto > 1000 ? -1 : 0), 0);
  if (credito) w.fixed("CredEC", "0");
  w.element("MntTotal", (tributado + isento) + imposto, 0);
  w.close();

  w.close();  // Encabezado

  // Each sale row becomes one Detalle. The loop leaves the cursor at eof, so later readers of this
  // rowset must rewind it with first().
  for (venda.first(); !venda.eof(); venda.next()) {
    const double quantidade = venda.number("QTPRODVEND");
    const double unitario = venda.number("VRUNITVEND");
    const double desconto = venda.number("VRDESITVEND");
    const double acrescimo = venda.number("VRACRITVEND");
    w.open("Detalle");
    w.element("NroLinDet", venda.text("NRSEQUITVEND"));
    w.open("CdgItem");
    w.fixed("TpoCodigo", "Interna");
    w.element("VlrCodigo", venda.text("CDARVPROD"));
    w.close();
    // A row whose IDTPIMPOSFIS is "I" is flagged as exempt.
    if (venda.text("IDTPIMPOSFIS") == "I") w.fixed("IndExe", "1");
    w.element("NmbItem", venda.text("NMPRODUTO"));
    w.element("QtyItem", quantidade, 6);
    // For Facele the row's VRIMPOPRODIT is taken off the unit price; Febos gets the unit price as
    // it is.
    w.element("PrcItem", febos ? unitario : unitario - venda.number("VRIMPOPRODIT"), 6);
    if (desconto > 0) {
      if (!febos) w.fixed("DescuentoPct", "0.00");
      w.element("DescuentoMonto", desconto, febos ? 0 : 2);
    }
    if (acrescimo > 0) {
      w.fixed("RecargoPct", "0.00");
      w.element("RecargoMonto", acrescimo, 2);
    }
    // Febos gets quantity times unit price, e.g. 2 × 1500 = 3000; Facele gets the stored
    // VRTOTITEM.
    w.element("MontoItem", febos ? unitario * quantidade : venda.number("VRTOTITEM"), 0);
    w.close();
  }

  if (credito) {
    // Rewinds from the eof left by the detail loop so the reference fields come from the first
    // row; on an empty rowset FchRef is written empty.
    venda.first();
    const auto emissao = venda.eof() ? std::nullopt : venda.datetime("DTEMISSAONFCE");
    w.open("Referencia");
    w.fixed("NroLinRef", "1");
    w.element("TpoDocRef", texto_atual(venda, "CDSERIENFCE"));
    w.element("FolioRef", texto_atual(venda, "NRNOTAFISCALCE"));
    w.element("FchRef", emissao ? emissao->date_iso() : std::string());
    w.fixed("CodRef", "1");
    w.close();
  }

  w.close();  // Documento
  // The Febos block sits inside DTE, after Documento has been closed.
  if (febos) {
    w.open("Febos");
    w.open("customField");
    w.attribute("name", "ImpresoraRemota");
    w.content("BoletaElectronica");
    w.close();
    w.close();
  }
  w.close();  // DTE
}

}  // namespace

std::string geraXmlDTE(Rowset& venda, const Rowset& impostos, const std::string& tipo,
                       const std::string& provedor, const DateTime& hoje) {
  // Any std::exception raised while building is rethrown as std::runtime_error with the same
  // message, so callers see a single exception type.
  try {
    XmlWriter w(4096);
    build(w, venda, impostos, tipo, provedor, hoje);
    return XmlAsciiLine(w.text());
  } catch (const std::exception& e) {
    throw std::runtime_error(e.what());
  }
}

std::string ChilePart::geraXmlDTE(const std::string& tipo, const std::string& provedor) {
  // Builds from the current results of the sale and tax queries, which must already be open, dated
  // with the present time.
  return kor::geraXmlDTE(adqVendaChile.rows(), adqImpVendaChile.rows(), tipo, provedor, now());
}

}  // namespace kor
