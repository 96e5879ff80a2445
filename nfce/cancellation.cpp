// NFCeOnlineCanc: cancels a sale's NFC-e with event 110111, signed and sent through the
// gateway; records the authority's decision in the sale row and archives the processed event.
// Outlets that do not issue NFC-e only record the cancellation in the row.
#include <filesystem>
#include <optional>
#include <stdexcept>

#include "hostlib/datetime.h"
#include "hostlib/files.h"
#include "hostlib/messages.h"
#include "hostlib/settings.h"
#include "hostlib/text.h"
#include "nfce/bindings/nfecanxml_v100.h"
#include "nfce/document.h"
#include "nfce/nfce_part.h"
#include "package/funcoes_nfce.h"
#include "package/log.h"

namespace kor {

const Query sql_acmUpdCancelaNFCe{
    "acmUpdCancelaNFCe",
    {.all = "UPDATE VENDA SET IDSTATUSNFCE = :IDSTATUSNFCE, DSOBSSTATUSNFCE = :DSOBSSTATUSNFCE, "
            "NRPROTOCOLOCANC = :NRPROTOCOLOCANC, DTHRPROTOCOCANC = :DTHRPROTOCOCANC, "
            "CDOPERADORCANC = :CDOPERADORCANC, DSRAZAOCANCNFCE = :DSRAZAOCANCNFCE, "
            "DSARQXMLCANCNFCE = :DSARQXMLCANCNFCE, IDIMPVENDA = :IDIMPVENDA "
            "WHERE NRACESSONFCE = :NRACESSONFCE"}};

const Query sql_acmUpdCancVenChile{
    "acmUpdCancVenChile",
    {.all = "UPDATE VENDA SET IDSTATUSNFCE = :IDSTATUSNFCE, DSOBSSTATUSNFCE = :DSOBSSTATUSNFCE, "
            "DTHRPROTOCOCANC = :DTHRPROTOCOCANC, DSRAZAOCANCNFCE = :DSRAZAOCANCNFCE, "
            "IDIMPVENDA = :IDIMPVENDA "
            "WHERE CDFILIAL = :CDFILIAL AND CDCAIXA = :CDCAIXA AND NRSEQVENDA = :NRSEQVENDA"}};

namespace {

namespace fs = std::filesystem;
using namespace bindings;

const char* const kRazaoCancelamento = "Venda Cancelada no Sistema..";

// Event codes under which the authority holds the NFC-e as cancelled (573: this very event
// was registered before).
bool cancelada_na_sefaz(const std::string& cStat) {
  for (const char* codigo : {"101", "135", "136", "155", "151", "573"})
    if (cStat == codigo) return true;
  return false;
}

// The cancellation event as the gateway gets it to sign.
std::string evento_cancelamento(const Rowset& venda, const std::string& dhEvento) {
  const std::string chave = venda.text("NRACESSONFCE");
  auto doc = NewenvEvento();
  EnvEvento env = doc.root();
  env.set_versao("1.00");
  env.set_attr("xmlns", kNFeNamespace);
  env.set_idLote(utf8_substr(venda.text("NRNOTAFISCALCE"), 5, 4) + venda.text("NRLANCTONFCE"));
  Evento evento = env.evento().add();
  evento.set_versao("1.00");
  evento.set_attr("xmlns", kNFeNamespace);
  InfEvento inf = evento.infEvento();
  inf.set_Id("ID110111" + chave + "01");
  inf.set_cOrgao(utf8_substr(chave, 0, 2));
  inf.set_tpAmb(venda.text("IDTPAMBNFCE"));
  inf.set_CNPJ(SoNumerosStr(venda.text("NRINSJURIEST")));
  inf.set_chNFe(chave);
  inf.set_dhEvento(dhEvento);
  inf.set_tpEvento("110111");
  inf.set_nSeqEvento("1");
  inf.set_verEvento("1.00");
  DetEvento det = inf.detEvento();
  det.set_versao("1.00");
  det.set_descEvento("Cancelamento");
  det.set_nProt(venda.text("NRPROTOCOLONFCE"));
  det.set_xJust(kRazaoCancelamento);
  return doc.xml();
}

// The processed event: the signed evento followed by the authority's retEvento for it, the
// layout an accountant's or an ERP's import expects.
std::string evento_processado(const EnvEvento& assinado, const RetEvento& retorno) {
  auto proc = NewProcEvento();
  proc.set_declaration("1.0", "UTF-8");
  ProcEventoNFe root = proc.root();
  root.set_attr("xmlns", kNFeNamespace);
  root.set_versao("1.00");
  root.set_evento(assinado.evento()[0]);
  root.set_retEvento(retorno);
  return proc.xml();
}

// dhRegEvento ("yyyy-mm-ddThh:nn:ss-03:00") as the authority's local date-time.
DateTime data_registro(const std::string& dhRegEvento) {
  return DateTime::from_text(utf8_substr(dhRegEvento, 0, 4) + "-" + utf8_substr(dhRegEvento, 5, 2) + "-" +
                             utf8_substr(dhRegEvento, 8, 2) + " " + utf8_substr(dhRegEvento, 11, 8));
}

}  // namespace

bool NFCePart::NFCeOnlineCanc(const Rowset& venda, const std::string& branch) {
  std::string resposta;  // the last gateway answer, shown when the cancellation fails
  try {
    F.FFalhaServico = false;
    const std::string CDFILIAL = venda.text("CDFILIAL");
    const std::string CDCAIXA = venda.text("CDCAIXA");
    const std::string NRSEQVENDA = venda.text("NRSEQVENDA");
    const auto id_imp_venda = [&] {
      return module_.getIdImpVenda(CDFILIAL, CDCAIXA, NRSEQVENDA) == "I" ? "I" : "A";
    };

    adqParaVend.Close();
    adqParaVend.ParamByName("P_CDFILIAL", CDFILIAL);
    adqParaVend.Open();
    const Rowset& para = adqParaVend.rows();
    const auto parametro = [&](const char* coluna) { return para.eof() ? std::string() : para.text(coluna); };

    // Chilean and Paraguayan integrations, and service invoices: nothing to tell the authority.
    const bool integracao = parametro("IDUTLINTFACELE") == "S";
    if (integracao || parametro("IDUTLNFSVENCONS") == "S") {
      const std::string texto = integracao ? "Venta cancelada" : "Venda NFS-e cancelada";
      acmUpdCancVenChile.ExecuteOne({{"IDSTATUSNFCE", std::string("C")},
                                     {"DSOBSSTATUSNFCE", texto},
                                     {"DTHRPROTOCOCANC", now()},
                                     {"DSRAZAOCANCNFCE", texto},
                                     {"IDIMPVENDA", std::string(id_imp_venda())},
                                     {"CDFILIAL", CDFILIAL},
                                     {"CDCAIXA", CDCAIXA},
                                     {"NRSEQVENDA", NRSEQVENDA}});
      return true;
    }

    const std::string chave = venda.text("NRACESSONFCE");
    const std::string certificado = venda.text("NRCERTDIGNFCE");
    const std::string url = venda.text("CDURLWSNFC");
    const std::string timeout = venda.text("NRTIMEOUTNFCE");
    const std::string evento =
        evento_cancelamento(venda, now().iso() + utf8_substr(module_.getDataEmissNFCe(), 19, 6));
    bool resultado = false;

    if (module_.conectaNFCeService("assinaStrCert", evento, certificado, "", "", "", "", "", "", "", "infEvento",
                                   url, timeout, "N", "S", resposta)) {
      // Not an envEvento (the gateway's own error document, say) raises here: nothing is sent.
      auto assinado = EnvEventoDocument::FromXML(resposta);
      assinado.set_declaration("1.0", "UTF-8");
      const std::string versaoXml = venda.text("CDVERSAOXMLNFCE");
      const std::string versaoQr = venda.text("CDVERSAOQRCNFCE");
      if (module_.conectaNFCeService("cancelaTransmissaoNFCe", assinado.xml(), certificado, venda.text("SGESTADO"),
                                     venda.text("CDESTADOIBGE"), venda.text("IDTPAMBNFCE"),
                                     versaoXml == "3.10" ? "4.00" : versaoXml, versaoQr == "100" ? "2" : versaoQr,
                                     "1", venda.text("WSEVENTONFC"), "", url, timeout, "N", "S", resposta)) {
        const auto answer = RetEnvEventoDocument::FromXML(resposta);
        const RetEnvEvento retorno = answer.root();

        // The archive never stops a cancellation. The day's folder may not exist yet: the
        // sale may have been issued on another day.
        std::string processado;
        try {
          processado = evento_processado(assinado.root(), retorno.retEvento()[0]);
          check_path_component(chave, "NRACESSONFCE");
          const fs::path pasta = pasta_documentos_nfce(branch, CDCAIXA);
          fs::create_directories(pasta);
          save_file(pasta / ("NFCe" + chave + "-pro-can.xml"), processado);
        } catch (const std::exception& e) {
          try {
            NFCeDebug(std::string("Evento de cancelamento nao arquivado: ") + e.what());
          } catch (const std::exception&) {
          }
        }

        // An answer without retEvento raises here, before anything is recorded.
        const InfEventoRet evento_ret = retorno.retEvento()[0].infEvento();
        if (retorno.cStat() == "128" && cancelada_na_sefaz(evento_ret.cStat())) {
          acmUpdCancelaNFCe.ExecuteOne(
              {{"IDSTATUSNFCE", std::string("C")},
               {"DSOBSSTATUSNFCE", evento_ret.cStat() + " - " + evento_ret.xMotivo() + " (NFCe Cancelada na SEFAZ)"},
               {"NRPROTOCOLOCANC", evento_ret.nProt()},
               {"DTHRPROTOCOCANC", data_registro(evento_ret.dhRegEvento())},
               {"CDOPERADORCANC", std::string()},
               {"DSRAZAOCANCNFCE", std::string(kRazaoCancelamento)},
               {"DSARQXMLCANCNFCE", processado},
               {"IDIMPVENDA", std::string(id_imp_venda())},
               {"NRACESSONFCE", chave}});
          resultado = true;
        }
        Mensagem("Resultado do Cancelamento SEFAZ: (" + retorno.cStat() + " - " + retorno.xMotivo() + ")\r\nCod.: " +
                     evento_ret.cStat() + " - " + evento_ret.xMotivo(),
                 resposta, "S", "N", mtInformacao);
      }
    }

    // Past the authority's deadline the outlet may record the cancellation itself. A sale
    // without a deadline has none that passed.
    if (!resultado && venda.text("IDCANCEXTNFCE") == "S") {
      const std::optional<DateTime> limite = venda.datetime("DTLIMITECANC");
      if (limite && now() > *limite) {
        acmUpdCancelaNFCe.ExecuteOne({{"IDSTATUSNFCE", std::string("C")},
                                      {"DSOBSSTATUSNFCE",
                                       std::string("NFCe cancelada no sistema fora do prazo permitido pela Sefaz.")},
                                      {"NRPROTOCOLOCANC", std::string()},
                                      {"DTHRPROTOCOCANC", now()},
                                      {"CDOPERADORCANC", std::string()},
                                      {"DSRAZAOCANCNFCE", std::string()},
                                      {"DSARQXMLCANCNFCE", std::string()},
                                      {"IDIMPVENDA", std::string(id_imp_venda())},
                                      {"NRACESSONFCE", chave}});
        ShowMessage("Venda cancelada no sistema fora do prazo permitido pela Sefaz.");
        resultado = true;
      }
    }
    return resultado;
  } catch (const std::exception& e) {
    Mensagem("Exception NFCeOnlineCanc: \n" + resposta, e.what(), "N", "N", mtErro);
    return false;
  }
}

}  // namespace kor
