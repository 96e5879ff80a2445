// The Reduction Z report: built from the day's rows, signed, transmitted, stored and filed.
#include <filesystem>
#include <stdexcept>

#include "hostlib/files.h"
#include "hostlib/messages.h"
#include "hostlib/settings.h"
#include "pafecf/fisco_service.h"
#include "pafecf/reducao_z_document.h"
#include "package/xml_paf_ecf.h"

namespace kor {

namespace fs = std::filesystem;

bool TrdmXmlPafEcf::gerarXmlReducao(const std::string& CDFILIAL, const std::string& CDCAIXA,
                                    const DateTime& DTREDUCAOZ) {
  try {
    check_path_component(CDFILIAL, "CDFILIAL");
    check_path_component(CDCAIXA, "CDCAIXA");
    const fs::path pasta = base_dir() / "Dados" / "XML_ReducaoZ" / (CDFILIAL + "-" + CDCAIXA);
    fs::create_directories(pasta);

    cdsParaVend = getParaVend(CDFILIAL);
    cdsEmpresa = getEmpresa(CDFILIAL);
    cdsReducaoZ = getReducaoZ(CDFILIAL, CDCAIXA, DTREDUCAOZ);
    if (cdsReducaoZ.eof())
      throw std::runtime_error("Redução Z de " + DTREDUCAOZ.format("dd/mm/yyyy") + " do caixa " + CDCAIXA +
                               " da filial " + CDFILIAL + " não encontrada.");
    const std::string NRSERIEREDZ = cdsReducaoZ.text("NRSERIEREDZ");

    pugi::xml_document doc;
    cdsTotalizadorParcial = getTotalizadorParcial(CDFILIAL, CDCAIXA, DTREDUCAOZ, NRSERIEREDZ);
    montar_reducao_z(doc, cdsEmpresa, cdsReducaoZ, cdsTotalizadorParcial, [&](const Rowset& t) {
      cdsProdutoServico = getProdutoServico(CDFILIAL, CDCAIXA, NRSERIEREDZ, DTREDUCAOZ, t.text("CDIMPOSTO"),
                                            t.number("VRPEALPRODIT"));
      return cdsProdutoServico;
    });
    std::string texto = texto_utf8(doc);

    // Unsigned when the gateway cannot sign; never something else in the report's place.
    std::string assinado;
    if (assinarMensagem(texto, assinado)) {
      pugi::xml_document s;
      if (!carregar_documento(s, assinado, "ReducaoZ"))
        throw std::runtime_error("O XML assinado da Redução Z não pôde ser carregado.");
      texto = texto_utf8(s);
    }

    std::string recibo, status, observacao;
    if (!enviarXmlFisco(texto, paraVend("NRCERTDIGNFCE"), paraVend("CDURLWSNFC"), "reducaoz",
                        paraVend("WSXMLFISCO"), recibo, status, observacao)) {
      recibo.clear();
      status = "N";
    }
    const auto coluna = [](const std::string& v) -> Param { return v.empty() ? Param(Null{}) : Param(v); };
    acmUpdReducaoZ.ExecuteOne({{"P_IDENVIOXMLREDZ", coluna(status)},
                               {"P_DSRECIBOXMLREDZ", coluna(recibo)},
                               {"P_DSOBSRECXMLREDZ", coluna(observacao)},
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
