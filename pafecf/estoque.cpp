// The monthly stock report: the month registered, the document built, signed, transmitted,
// stored and filed.
#include <filesystem>
#include <stdexcept>

#include "hostlib/calendar.h"
#include "hostlib/files.h"
#include "hostlib/messages.h"
#include "hostlib/settings.h"
#include "pafecf/estoque_document.h"
#include "pafecf/fisco_service.h"
#include "pafecf/report_queries.h"
#include "package/xml_paf_ecf.h"

namespace kor {

namespace fs = std::filesystem;

namespace {
// Reads the rowset's current row, or 0 when it has no row; for the detail query, whose rows are
// grouped by unit value, a month with several unit prices yields one group's sums rather than the
// month's total.
double primeira(const Rowset& r, const char* column) { return r.eof() ? 0 : r.number(column); }
}  // namespace

bool TrdmXmlPafEcf::gerarXmlEstoque(const std::string& CDFILIAL, const DateTime& data) {
  try {
    // Checked before CDFILIAL becomes a folder name in the path below.
    check_path_component(CDFILIAL, "CDFILIAL");
    const fs::path pasta = base_dir() / "Dados" / "XML_Estoque" / CDFILIAL;
    fs::create_directories(pasta);

    // Loaded first so that cdsParaVend holds this branch's parameters for the steps that follow.
    cdsParaVend = getParaVend(CDFILIAL);
    // For any day of a month, inicio is that month's first day and ultimo its last, both without
    // time; the file name and the XMLESTOQUE key use inicio.
    const DateTime inicio = PriDiaMes(data).date_only();
    const DateTime ultimo = UltimoDiaMes(data).date_only();
    // The whole last day: entries are stamped with their time of day.
    const DateTime fim{ultimo.year, ultimo.month, ultimo.day, 23, 59, 59};

    // The month's row is inserted with "N" only when none exists yet, so a rebuild of the same
    // month reuses it and the update below has a row to change.
    if (paf::carregar(adqVerifXmlEstoq, {{"P_CDFILIAL", CDFILIAL}, {"P_DTINIPERIODO", inicio}}).eof())
      acmInsXmlEstoque.Execute(
          {{"P_CDFILIAL", CDFILIAL}, {"P_DTINIPERIODO", inicio}, {"P_IDENVIOXMLESTQ", std::string("N")}});
    cdsEmpresa = getEmpresa(CDFILIAL);

    pugi::xml_document doc;
    cdsInfoEstoque = getInfoEstoque(CDFILIAL);
    // The callback runs once per product and issues three queries each time; when the build ends,
    // the cds fields hold the last product's rows.
    montar_estoque(doc, cdsEmpresa, ultimo.format("yyyy-mm-dd"), cdsInfoEstoque, [&](const Rowset& p) {
      const std::string CDPRODUTO = p.text("CDPRODUTO");
      cdsDetalheEstoque = getDetalheEstoque(CDFILIAL, CDPRODUTO, inicio, fim);
      cdsImpostoSTEstoque = getImpostoSTEstoque(CDFILIAL, CDPRODUTO, inicio, fim);
      cdsImpostoFoEstoque = getImpostoFoEstoque(CDFILIAL, CDPRODUTO, inicio, fim);
      AquisicaoEstoque a;
      a.quantidade = primeira(cdsDetalheEstoque, "QTLANCTOEST");
      a.valorUnitario = primeira(cdsDetalheEstoque, "VRUNILANCTO");
      a.valorTotal = primeira(cdsDetalheEstoque, "VRTOTLANCTO");
      a.icmsFornecedor = primeira(cdsImpostoFoEstoque, "VRIMPOSTOIT");
      a.baseICMSST = primeira(cdsImpostoSTEstoque, "VRBASECALCIT");
      a.icmsST = primeira(cdsImpostoSTEstoque, "VRIMPOSTOIT");
      return a;
    });
    std::string texto = texto_utf8(doc);

    std::string recibo, status, observacao;
    // texto may be replaced by the signed text, so both the stored outcome and the saved file
    // match what was sent.
    assinarETransmitir(texto, "Estoque", "estoque", recibo, status, observacao);
    acmUpdXmlEstoque.ExecuteOne({{"P_IDENVIOXMLESTQ", paf::texto_coluna(status, 1)},
                                 {"P_DSRECIBOXMLESTQ", paf::texto_coluna(recibo, 100)},
                                 {"P_DSOBSRECXMLESTQ", paf::texto_coluna(observacao, 1000)},
                                 {"P_CDFILIAL", CDFILIAL},
                                 {"P_DTINIPERIODO", inicio}});
    save_file(pasta / ("Estoque Mensal" + inicio.format("mmyyyy") + ".xml"), texto);
    return true;
  } catch (const std::exception& e) {
    ShowMessage(e.what());
    return false;
  }
}

}  // namespace kor
