// The Reduction Z report: built from the day's rows, signed, transmitted, stored and filed.
#include <filesystem>
#include <stdexcept>

#include "hostlib/files.h"
#include "hostlib/messages.h"
#include "hostlib/settings.h"
#include "pafecf/fisco_service.h"
#include "pafecf/reducao_z_document.h"
#include "pafecf/report_queries.h"
#include "package/xml_paf_ecf.h"

namespace kor {

namespace fs = std::filesystem;

// Builds, signs, sends and files one Reduction Z. Any exception along the way is shown with
// ShowMessage and gives false: a missing day, a bad path component, or a signed text that does not
// load as ReducaoZ.
bool TrdmXmlPafEcf::gerarXmlReducao(const std::string& CDFILIAL, const std::string& CDCAIXA,
                                    const DateTime& DTREDUCAOZ) {
  try {
    check_path_component(CDFILIAL, "CDFILIAL");
    check_path_component(CDCAIXA, "CDCAIXA");
    const fs::path pasta = base_dir() / "Dados" / "XML_ReducaoZ" / (CDFILIAL + "-" + CDCAIXA);
    fs::create_directories(pasta);

    // These members are filled here. The lambda below stores each totalizer's products in
    // cdsProdutoServico before returning them.
    cdsParaVend = getParaVend(CDFILIAL);
    cdsEmpresa = getEmpresa(CDFILIAL);
    cdsReducaoZ = getReducaoZ(CDFILIAL, CDCAIXA, DTREDUCAOZ);
    if (cdsReducaoZ.eof())
      throw std::runtime_error("Redução Z de " + DTREDUCAOZ.format("dd/mm/yyyy") + " do caixa " + CDCAIXA +
                               " da filial " + CDFILIAL + " não encontrada.");
    // NRSERIEREDZ keys the totalizer and product queries and the row update below.
    const std::string NRSERIEREDZ = cdsReducaoZ.text("NRSERIEREDZ");

    pugi::xml_document doc;
    cdsTotalizadorParcial = getTotalizadorParcial(CDFILIAL, CDCAIXA, DTREDUCAOZ, NRSERIEREDZ);
    montar_reducao_z(doc, cdsEmpresa, cdsReducaoZ, cdsTotalizadorParcial, [&](const Rowset& t) {
      cdsProdutoServico = getProdutoServico(CDFILIAL, CDCAIXA, NRSERIEREDZ, DTREDUCAOZ, t.text("CDIMPOSTO"),
                                            t.number("VRPEALPRODIT"));
      return cdsProdutoServico;
    });
    std::string texto = texto_utf8(doc);

    std::string recibo, status, observacao;
    // texto comes back as the signed text when signing succeeded, so the file saved below holds
    // what was transmitted.
    assinarETransmitir(texto, "ReducaoZ", "reducaoz", recibo, status, observacao);
    // The row is written before the file. If save_file throws, the row already holds the
    // transmission's status, yet the method returns false.
    acmUpdReducaoZ.ExecuteOne({{"P_IDENVIOXMLREDZ", paf::texto_coluna(status, 1)},
                               {"P_DSRECIBOXMLREDZ", paf::texto_coluna(recibo, 100)},
                               {"P_DSOBSRECXMLREDZ", paf::texto_coluna(observacao, 1000)},
                               {"P_CDFILIAL", CDFILIAL},
                               {"P_CDCAIXA", CDCAIXA},
                               {"P_DTREDUCAOZ", DTREDUCAOZ},
                               {"P_NRSERIEREDZ", NRSERIEREDZ}});
    save_file(pasta / ("Redução Z " + DTREDUCAOZ.format("ddmmyyyy") + ".xml"), texto);
    return true;
  } catch (const std::exception& e) {
    ShowMessage(e.what());
    return false;
  }
}

}  // namespace kor
