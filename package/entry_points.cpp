// The package's C entry points: each takes the call lock, makes sure of its module, catches
// everything and reports through the path the host expects.
#include "package/entry_points.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "hostlib/connection_services.h"
#include "hostlib/credentials.h"
#include "hostlib/messages.h"
#include "hostlib/rowset.h"
#include "hostlib/settings.h"
#include "include/kor94000.h"
#include "nfce/access_key.h"
#include "package/log.h"
#include "package/modules.h"

namespace kor {
namespace {

// Each thread keeps its own message. The pointer that kor94000_last_error hands out stays valid
// only until the next set_last_error on the same thread, because reassigning the string may
// reallocate it.
thread_local std::string last_error;

const char* const kNotAvailable = "not available in this build";

// Sends prefix and what joined as the first argument, at error level. For example, "Exception
// NFCeOnline: " with "timeout" becomes "Exception NFCeOnline: timeout".
void error_message(const std::string& prefix, const std::string& what) {
  Mensagem(prefix + what, "", "N", "N", mtErro, "", "");
}

// The host's row of name/value pairs as a one-row dataset positioned on it; a null value is a
// null column. A pair without a name is skipped.
Rowset sale_row(const kor94000_field* fields, size_t n) {
  // Columns and row grow together, so the i-th column always names the i-th cell. For example,
  // three pairs whose second name is null give two columns and a two-cell row.
  std::vector<std::string> columns;
  std::vector<Cell> row;
  // A null fields pointer ends the loop at once, whatever n says, and yields a dataset with no
  // columns.
  for (size_t i = 0; fields && i < n; ++i) {
    if (!fields[i].name) continue;
    columns.emplace_back(fields[i].name);
    row.push_back(fields[i].value ? Cell(fields[i].value) : Cell());
  }
  // The whole input becomes exactly one row, whose cells are the collected values.
  return Rowset(std::move(columns), {std::move(row)});
}

}  // namespace

// The message goes through mask_credentials before it is stored, so the host reads the masked
// text.
void set_last_error(const std::string& message) { last_error = mask_credentials(message); }

// Allocates size()+1 bytes so the copy carries the terminating NUL; an empty string gives a
// one-byte buffer holding only the NUL. A failed malloc throws std::bad_alloc, which the
// std::exception handlers in the entry points catch. The memory is malloc'd to match the std::free
// in FreeMemAndNil.
char* dup_for_host(const std::string& s) {
  char* p = static_cast<char*>(std::malloc(s.size() + 1));
  if (!p) throw std::bad_alloc();
  std::memcpy(p, s.c_str(), s.size() + 1);
  return p;
}

// A null out pointer means the host does not want this value, so nothing is allocated. Whatever
// *out held before is overwritten, not freed.
void set_out(char** out, const std::string& value) {
  if (out) *out = dup_for_host(value);
}

}  // namespace kor

using namespace kor;

extern "C" {

// Forwards the callback pointers and context unchanged.
void kor94000_set_message_handler(kor94000_message_fn fn, kor94000_dialog_fn dialog, void* ctx) {
  set_message_handler(fn, dialog, ctx);
}

// A null connection string is stored as "" through arg.
void kor94000_set_connection_string(const char* conn) { set_connection_string(arg(conn)); }

void kor94000_set_base_dir(const char* dir) { set_base_dir(arg(dir)); }

void kor94000_set_schema_dir(const char* dir) { set_schema_dir(arg(dir)); }

void kor94000_set_ca_file(const char* file) { set_ca_file(arg(file)); }

// Returns this thread's last stored message, or "" if none was stored.
const char* kor94000_last_error(void) { return last_error.c_str(); }

const char* kor94000_version(void) { return KOR_VERSION; }

// The outlet check, then the authorisation, runs under the call lock. The out strings are written
// only when the authorisation call returns normally.
bool NFCeOnline(char** chave, char** linkQRCode, char** retorno, const char* CDFILIAL, const char* CDCAIXA,
                const char* NRSEQVENDA) {
  CallLock lock;
  // A refused lock returns false before the module is touched, leaving the out strings and the
  // last error alone.
  if (lock.refused()) return false;
  // Declared after the lock, so C++ destroys it first; its destructor therefore runs while the
  // lock is still held.
  DestroyFuncoesNFCeAtEnd destroy;
  try {
    auto& m = ensure_rdmFuncoesNFCe();
    // Outlets that issue no NFC-e: their result, the out strings left as they came.
    if (const auto entregue = m.nfce.entregaPais(arg(CDFILIAL), arg(CDCAIXA), arg(NRSEQVENDA))) return *entregue;
    std::string c, l, r;
    // The results go into locals first, so an exception thrown here leaves every out string
    // untouched.
    const bool autorizada = m.nfce.NFCeOnline(c, l, r, arg(CDFILIAL), arg(CDCAIXA), arg(NRSEQVENDA));
    set_out(chave, c);
    set_out(linkQRCode, l);
    set_out(retorno, r);
    return autorizada;
  } catch (const std::exception& e) {
    error_message("Exception NFCeOnline: ", e.what());
  }
  // Reached only after a caught exception; the host has already been shown the message.
  return false;
}

// Resets FFalhaServico before the cancellation. The sale arrives as name/value pairs and is
// rebuilt into a one-row dataset by sale_row.
bool NFCeOnlineCanc(const kor94000_field* venda, size_t nfields, const char* CDFILIAL) {
  CallLock lock;
  if (lock.refused()) return false;
  try {
    auto& m = ensure_rdmFuncoesNFCe();
    m.FFalhaServico = false;
    return m.nfce.NFCeOnlineCanc(sale_row(venda, nfields), arg(CDFILIAL));
  } catch (const std::exception& e) {
    // Unlike error_message, the prefix and e.what() go to Mensagem as two separate arguments.
    Mensagem("Exception NFCeOnlineCanc: \n", e.what(), "N", "N", mtErro, "", "");
  }
  return false;
}

// Same shape as NFCeOnline: lock, destroyer, a reset FFalhaServico, then the module's status
// check. Failures are reported through Mensagem.
bool statusServicoNFCe(const char* certificado, const char* sgEstado, const char* cUF, const char* tpAmb,
                       const char* versao, const char* versaoQr, const char* tipoEmissao, const char* linkUri,
                       const char* url, const char* timeout) {
  CallLock lock;
  if (lock.refused()) return false;
  DestroyFuncoesNFCeAtEnd destroy;
  try {
    auto& m = ensure_rdmFuncoesNFCe();
    m.FFalhaServico = false;
    return m.statusServicoNFCe(arg(certificado), arg(sgEstado), arg(cUF), arg(tpAmb), arg(versao), arg(versaoQr),
                               arg(tipoEmissao), arg(linkUri), arg(url), arg(timeout));
  } catch (const std::exception& e) {
    error_message("Exception StatusServicoNFCe: ", e.what());
  }
  return false;
}

// A refused lock returns false, but an exception returns true, as the handler below shows.
bool dataServicoNFCe(const char* certificado, const char* sgEstado, const char* cUF, const char* tpAmb,
                     const char* versao, const char* versaoQr, const char* tipoEmissao, const char* linkUri,
                     const char* url, const char* timeout) {
  CallLock lock;
  if (lock.refused()) return false;
  try {
    auto& m = ensure_rdmFuncoesNFCe();
    m.FFalhaServico = false;
    return m.dataServicoNFCe(arg(certificado), arg(sgEstado), arg(cUF), arg(tpAmb), arg(versao), arg(versaoQr),
                             arg(tipoEmissao), arg(linkUri), arg(url), arg(timeout));
  } catch (const std::exception&) {
    // Any other error: the same warning, and the result stays as it started.
    Mensagem("Atenção! Favor verificar se a data do caixa está de acordo com a data atual.", "", "N", "N",
             mtInformacao, "", "");
  }
  // Reached only through the catch, so an exception yields true while a refused lock yields false.
  return true;
}

// Always returns a malloc'd date text: the module's answer, or the local clock as ISO text with
// "-03:00" appended.
char* getDataEmissNFCe(void) {
  CallLock lock;
  std::string data;
  try {
    // Turning the refusal into an exception sends it to the same clock fallback as any failure of
    // the module.
    if (lock.refused()) throw std::logic_error(kCallInProgress);
    data = ensure_rdmFuncoesNFCe().getDataEmissNFCe();
  } catch (...) {
    // catch (...) takes every exception, not only std::exception, so any failure falls back to the
    // clock.
    data = now().iso() + "-03:00";
  }
  return dup_for_host(data);
}

// A stateless lock has no refusal check here. A date text that DateTime::from_text cannot parse
// lands in the handler and returns nullptr with the last error set.
char* gerarChaveAcessoNFCe(const char* cUF, const char* CNPJ, const char* serie, const char* numero,
                           const char* tpEmis, const char* codigo, const char* dataEmissao) {
  CallLock lock(CallLock::kStateless);
  try {
    return dup_for_host(kor::gerarChaveAcessoNFCe(arg(cUF), arg(CNPJ), arg(serie), arg(numero), arg(tpEmis),
                                                  arg(codigo), DateTime::from_text(arg(dataEmissao))));
  } catch (const std::exception& e) {
    set_last_error(e.what());
    return nullptr;
  }
}

// Falls back to the register code itself as the series. For example, CDCAIXA "005" returns "005"
// when the lock is refused or the query fails, and a null CDCAIXA returns "".
char* getNumeroSerieNFCe(const char* CDFILIAL, const char* CDCAIXA) {
  CallLock lock;
  if (lock.refused()) return dup_for_host(arg(CDCAIXA));
  try {
    return dup_for_host(ensure_rdmFuncoesNFCe().getNumeroSerieNFCe(arg(CDFILIAL), arg(CDCAIXA)));
  } catch (const std::exception& e) {
    Mensagem(e.what(), "", "N", "N", mtErro, "", "");
    return dup_for_host(arg(CDCAIXA));
  }
}

// Runs under a stateless lock and never asks for the module. Any std::exception becomes false,
// with the last error set.
bool Srv_kor94000_validaNrLanc(int codigo, const char* numero) {
  CallLock lock(CallLock::kStateless);
  try {
    return validaNrLanc(codigo, arg(numero));
  } catch (const std::exception& e) {
    set_last_error(e.what());
    return false;
  }
}

// Returns true only when NFCeDebug returns normally.
bool Srv_kor94000_NFCeDebug(const char* texto) {
  CallLock lock(CallLock::kStateless);
  try {
    NFCeDebug(arg(texto));
    return true;
  } catch (const std::exception& e) {
    set_last_error(e.what());
    return false;
  }
}

// The size argument is ignored. The pointer is freed only when both it and *p are non-null, then
// set to null, so a second call on the same slot does nothing. It is meant for strings from
// dup_for_host, which come from malloc.
void FreeMemAndNil(void** p, size_t) {
  if (p && *p) {
    std::free(*p);
    *p = nullptr;
  }
}

// Returns nullptr both when the lock is refused and on an exception; only the exception sets the
// last error here.
char* TrdmFuncoesNFCe_getIdImpVenda(const char* CDFILIAL, const char* CDCAIXA, const char* NRSEQVENDA) {
  CallLock lock;
  if (lock.refused()) return nullptr;
  try {
    return dup_for_host(ensure_rdmFuncoesNFCe().getIdImpVenda(arg(CDFILIAL), arg(CDCAIXA), arg(NRSEQVENDA)));
  } catch (const std::exception& e) {
    set_last_error(e.what());
    return nullptr;
  }
}

// Returns the module's own result. A thrown std::exception becomes false with the last error set.
bool TrdmFuncoesNFCe_gerarXmlNFCe(const char* CDFILIAL, const char* CDCAIXA, const char* CDLOJA,
                                  const char* NRSEQVENDA, const char* tpEmis, const char* IDEXIBMSGREJNFCE) {
  CallLock lock;
  if (lock.refused()) return false;
  try {
    // The method handles its own failures; what reaches here is a log that cannot be written.
    return ensure_rdmFuncoesNFCe().gerarXmlNFCe(arg(CDFILIAL), arg(CDCAIXA), arg(CDLOJA), arg(NRSEQVENDA),
                                                arg(tpEmis), arg(IDEXIBMSGREJNFCE));
  } catch (const std::exception& e) {
    set_last_error(e.what());
  }
  return false;
}

// Reads the module only if it already exists and never creates it; with no module it returns a
// malloc'd empty string.
char* TrdmFuncoesNFCe_FXmlNFCe(void) {
  CallLock lock(CallLock::kStateless);
  return dup_for_host(rdmFuncoesNFCe ? rdmFuncoesNFCe->FXmlNFCe : std::string());
}

// ---- TrdmFuncoesNFCe: the Paraguayan rDE ----

char* TrdmFuncoesNFCe_getNrNotaSignature(const char* CDFILIAL, const char* serie, const char* ambiente) {
  // A refused lock returns nullptr without setting the last error.
  CallLock lock;
  if (lock.refused()) return nullptr;
  try {
    return dup_for_host(ensure_rdmFuncoesNFCe().paraguay.getNrNotaSignature(arg(CDFILIAL), arg(serie), arg(ambiente)));
  } catch (const std::exception& e) {
    set_last_error(e.what());
    return nullptr;
  }
}

// A static method under a stateless lock, so no module is created.
char* TrdmFuncoesNFCe_getNrLancSignature(const char* numero) {
  CallLock lock(CallLock::kStateless);
  try {
    return dup_for_host(ParaguayPart::getNrLancSignature(arg(numero)));
  } catch (const std::exception& e) {
    set_last_error(e.what());
    return nullptr;
  }
}

char* TrdmFuncoesNFCe_gerarChaveAcessoSignature(const char* tipoDocumento, const char* ruc, const char* dvRuc,
                                                const char* estabelecimento, const char* pontoExpedicao,
                                                const char* numero, const char* tipoContribuinte,
                                                const char* tipoEmissao, const char* codigoSeguranca,
                                                const char* emissao) {
  // The emission text is parsed before the key is built, so an unparseable date ends in nullptr
  // with the last error set.
  CallLock lock(CallLock::kStateless);
  try {
    return dup_for_host(ParaguayPart::gerarChaveAcessoSignature(
        arg(tipoDocumento), arg(ruc), arg(dvRuc), arg(estabelecimento), arg(pontoExpedicao), arg(numero),
        arg(tipoContribuinte), arg(tipoEmissao), arg(codigoSeguranca), DateTime::from_text(arg(emissao))));
  } catch (const std::exception& e) {
    set_last_error(e.what());
    return nullptr;
  }
}

// On success, rDE receives the document's xml and CDC receives its cdc, both malloc'd.
bool TrdmFuncoesNFCe_gerarXMLSignature(const char* CDFILIAL, const char* CDCAIXA, const char* NRSEQVENDA,
                                       const char* serie, const char* numero, const char* codigoSeguranca,
                                       const char* tipoEmissao, const char* emissao, char** rDE, char** CDC) {
  CallLock lock;
  if (lock.refused()) return false;
  try {
    // Parsing the date first means a bad emission text fails before the sale query is opened.
    const DateTime quando = DateTime::from_text(arg(emissao));
    ParaguayPart& part = ensure_rdmFuncoesNFCe().paraguay;
    // The method works on the sale's query as its caller left it open; a host opens it here.
    DataSet& venda = part.adqVendaSignature;
    // Closing before binding lets the query be reopened with this call's parameters even if it was
    // left open.
    venda.Close();
    venda.ParamByName("P_CDFILIAL", arg(CDFILIAL))
        .ParamByName("P_CDCAIXA", arg(CDCAIXA))
        .ParamByName("P_NRSEQVENDA", arg(NRSEQVENDA))
        .Open();
    DocumentoSignature doc;
    // The inner handler closes the sale query and rethrows, so the query is not left open on
    // failure. The outer handler then records the error.
    try {
      doc = part.gerarXMLSignature(arg(serie), arg(numero), arg(codigoSeguranca), arg(tipoEmissao), quando);
    } catch (...) {
      venda.Close();
      throw;
    }
    venda.Close();
    // The out strings are written only after a successful build and close; on failure they stay as
    // passed.
    set_out(rDE, doc.xml);
    set_out(CDC, doc.cdc);
    return true;
  } catch (const std::exception& e) {
    set_last_error(e.what());
  }
  return false;
}

// ---- Paraguay: the Signature integration ----

namespace {

// Writes r.size() malloc'd strings into the host's array, which must have that many slots. Earlier
// entries are overwritten, not freed, and a null array writes nothing.
void set_resultado(char** resultado, const ResultadoSignature& r) {
  if (!resultado) return;
  for (size_t i = 0; i < r.size(); ++i) resultado[i] = dup_for_host(r[i]);
}

// Reads the host's array as the starting values. A null array keeps the defaults, and each null
// entry reads as "".
ResultadoSignature get_resultado(char** resultado) {
  ResultadoSignature r;
  for (size_t i = 0; resultado && i < r.size(); ++i) r[i] = arg(resultado[i]);
  return r;
}

}  // namespace

bool TrdmFuncoesNFCe_conectaWebServiceSignature(const char* CDFILIAL, const char* CDCAIXA, const char* NRSEQVENDA,
                                                const char* url) {
  CallLock lock;
  if (lock.refused()) return false;
  try {
    return ensure_rdmFuncoesNFCe().paraguay.conectaWebServiceSignature(arg(CDFILIAL), arg(CDCAIXA), arg(NRSEQVENDA),
                                                                       arg(url));
  } catch (const std::exception& e) {
    set_last_error(e.what());
  }
  return false;
}

bool TrdmFuncoesNFCe_IntegracaoSignature(const char* CDFILIAL, const char* operacao, const char* url,
                                         const char* xml, const char* cdc, char** resultado) {
  // A refused lock returns false before the host's result array is read or written.
  CallLock lock;
  if (lock.refused()) return false;
  try {
    auto& part = ensure_rdmFuncoesNFCe().paraguay;
    // Loads the outlet's authorisation before the request, using the same part that
    // IntegracaoSignature uses.
    part.carregarAutorizacaoSignature(arg(CDFILIAL));
    // The array is both input and output. It is read before the call and written back after it,
    // even when ok is false; an exception skips the write-back.
    ResultadoSignature r = get_resultado(resultado);
    const bool ok = part.IntegracaoSignature(arg(operacao), arg(url), arg(xml), arg(cdc), r);
    set_resultado(resultado, r);
    return ok;
  } catch (const std::exception& e) {
    set_last_error(e.what());
  }
  return false;
}

bool TrdmFuncoesNFCe_getRetornoSignature(const char* operacao, const char* resposta, char** resultado) {
  // Uses the same in/out array round trip as IntegracaoSignature, but is static and runs under a
  // stateless lock.
  CallLock lock(CallLock::kStateless);
  try {
    ResultadoSignature r = get_resultado(resultado);
    const bool ok = ParaguayPart::getRetornoSignature(arg(operacao), arg(resposta), r);
    set_resultado(resultado, r);
    return ok;
  } catch (const std::exception& e) {
    set_last_error(e.what());
  }
  return false;
}

// ---- Chile ----

void kor94000_set_dte_print_command(const char* command) { set_dte_print_command(arg(command)); }

// Forwards to the Chile part. A std::exception becomes false with the last error set.
bool TrdmFuncoesNFCe_conectaWebServiceFacele(const char* CDFILIAL, const char* CDCAIXA, const char* NRSEQVENDA,
                                             const char* url, const char* tipo) {
  CallLock lock;
  if (lock.refused()) return false;
  try {
    return ensure_rdmFuncoesNFCe().chile.conectaWebServiceFacele(arg(CDFILIAL), arg(CDCAIXA), arg(NRSEQVENDA),
                                                                 arg(url), arg(tipo));
  } catch (const std::exception& e) {
    set_last_error(e.what());
  }
  return false;
}

// Same pattern as the Facele call, but for the Febos service.
bool TrdmFuncoesNFCe_conectaWebServiceFebos(const char* CDFILIAL, const char* CDCAIXA, const char* NRSEQVENDA,
                                            const char* url, const char* tipo) {
  CallLock lock;
  if (lock.refused()) return false;
  try {
    return ensure_rdmFuncoesNFCe().chile.conectaWebServiceFebos(arg(CDFILIAL), arg(CDCAIXA), arg(NRSEQVENDA),
                                                                arg(url), arg(tipo));
  } catch (const std::exception& e) {
    set_last_error(e.what());
  }
  return false;
}

// A refused lock returns nullptr without setting the last error.
char* TrdmFuncoesNFCe_geraXmlDTE(const char* CDFILIAL, const char* CDCAIXA, const char* NRSEQVENDA, const char* tipo,
                                 const char* provedor) {
  CallLock lock;
  if (lock.refused()) return nullptr;
  try {
    auto& chile = ensure_rdmFuncoesNFCe().chile;
    // A local whose lifetime spans the geraXmlDTE call. It is destroyed on return, or when an
    // exception leaves the try block, before the handler runs.
    ChileVendaAberta venda(chile, arg(CDFILIAL), arg(CDCAIXA), arg(NRSEQVENDA));
    return dup_for_host(chile.geraXmlDTE(arg(tipo), arg(provedor)));
  } catch (const std::exception& e) {
    set_last_error(e.what());
    return nullptr;
  }
}

char* TrdmFuncoesNFCe_geraXmlGeneraDTE(const char* CDFILIAL, const char* CDCAIXA, const char* NRSEQVENDA,
                                       const char* tipo) {
  CallLock lock;
  if (lock.refused()) return nullptr;
  try {
    auto& chile = ensure_rdmFuncoesNFCe().chile;
    // Wraps the call the same way as geraXmlDTE, though here the sale keys are also passed to the
    // method itself.
    ChileVendaAberta venda(chile, arg(CDFILIAL), arg(CDCAIXA), arg(NRSEQVENDA));
    return dup_for_host(chile.geraXmlGeneraDTE(arg(CDFILIAL), arg(CDCAIXA), arg(NRSEQVENDA), arg(tipo)));
  } catch (const std::exception& e) {
    set_last_error(e.what());
    return nullptr;
  }
}

// Needs no sale object; it works from the issuer, folio and type alone.
char* TrdmFuncoesNFCe_geraXmlObtieneDTE(const char* rutEmisor, const char* folio, const char* tipo) {
  CallLock lock;
  if (lock.refused()) return nullptr;
  try {
    return dup_for_host(ensure_rdmFuncoesNFCe().chile.geraXmlObtieneDTE(arg(rutEmisor), arg(folio), arg(tipo)));
  } catch (const std::exception& e) {
    set_last_error(e.what());
    return nullptr;
  }
}

// Like the XML getter above: it reads the Chile part's PDF path only if the module exists, and
// returns "" otherwise.
char* TrdmFuncoesNFCe_FArquivoPdfDTE(void) {
  CallLock lock(CallLock::kStateless);
  return dup_for_host(rdmFuncoesNFCe ? rdmFuncoesNFCe->chile.FArquivoPdfDTE : std::string());
}

// ---- Srv_kor94001 ----

bool VerificaEnvio(const char* chamador, const char* CDFILIAL, const char* CDCAIXA, const char* tipo,
                   int* quantidade) {
  // Uses the PAF-ECF module rather than the NFC-e module.
  CallLock lock;
  if (lock.refused()) return false;
  // The check has no handler of its own: what its steps do not catch reaches the host.
  try {
    // quantidade is in/out. A null pointer starts the count at 0 and discards the result;
    // otherwise the host's value is the start and receives the final count.
    int n = quantidade ? *quantidade : 0;
    // Returns true whenever this returns normally; the count is the only result.
    ensure_rdmXmlPafEcf().VerificaEnvio(arg(chamador), arg(CDFILIAL), arg(CDCAIXA), arg(tipo), n);
    if (quantidade) *quantidade = n;
    return true;
  } catch (const std::exception& e) {
    set_last_error(e.what());
  }
  return false;
}
// Errors, including a date text that does not parse, are shown with ShowMessage instead of being
// stored as the last error.
bool gerarXmlReducao(const char* CDFILIAL, const char* CDCAIXA, const char* DTREDUCAOZ) {
  CallLock lock;
  if (lock.refused()) return false;
  try {
    auto& m = ensure_rdmXmlPafEcf();
    return m.gerarXmlReducao(arg(CDFILIAL), arg(CDCAIXA), DateTime::from_text(arg(DTREDUCAOZ)));
  } catch (const std::exception& e) {
    ShowMessage(e.what());
  }
  return false;
}
// Same error path as the reduction: ShowMessage, then false.
bool gerarXmlEstoque(const char* CDFILIAL, const char* data) {
  CallLock lock;
  if (lock.refused()) return false;
  try {
    auto& m = ensure_rdmXmlPafEcf();
    return m.gerarXmlEstoque(arg(CDFILIAL), DateTime::from_text(arg(data)));
  } catch (const std::exception& e) {
    ShowMessage(e.what());
  }
  return false;
}
// The receipt, status and remark are written only after enviarXmlFisco returns, whatever ok is. An
// exception leaves them untouched.
bool enviarXmlFisco(const char* xml, const char* certificado, const char* endereco, const char* tipo,
                    const char* link, char** recibo, char** status, char** observacao) {
  CallLock lock;
  if (lock.refused()) return false;
  try {
    std::string r, st, obs;
    const bool ok = ensure_rdmXmlPafEcf().enviarXmlFisco(arg(xml), arg(certificado), arg(endereco), arg(tipo),
                                                         arg(link), r, st, obs);
    set_out(recibo, r);
    set_out(status, st);
    set_out(observacao, obs);
    return ok;
  } catch (const std::exception& e) {
    error_message("Exception enviarXmlFisco: ", e.what());
  }
  return false;
}

// An error is both stored for kor94000_last_error and shown through Mensagem.
bool Srv_kor94001_consultaXmlReducao(const char* CDFILIAL, const char* CDCAIXA, const char* recibo,
                                     const char* status, const char* NRSERIEREDZ, const char* DTREDUCAOZ) {
  CallLock lock;
  if (lock.refused()) return false;
  try {
    return ensure_rdmXmlPafEcf().consultaXmlReducao(arg(CDFILIAL), arg(CDCAIXA), arg(recibo), arg(status),
                                                    arg(NRSERIEREDZ), DateTime::from_text(arg(DTREDUCAOZ)));
  } catch (const std::exception& e) {
    set_last_error(e.what());
    error_message("Exception consultaXmlReducao: ", e.what());
  }
  return false;
}

// Same dual reporting as the reduction query.
bool Srv_kor94001_consultaXmlEstoque(const char* CDFILIAL, const char* codigo, const char* recibo,
                                     const char* status, const char* DTINIPERIODO) {
  CallLock lock;
  if (lock.refused()) return false;
  try {
    return ensure_rdmXmlPafEcf().consultaXmlEstoque(arg(CDFILIAL), arg(codigo), arg(recibo), arg(status),
                                                    DateTime::from_text(arg(DTINIPERIODO)));
  } catch (const std::exception& e) {
    set_last_error(e.what());
    error_message("Exception consultaXmlEstoque: ", e.what());
  }
  return false;
}

// The period start is parsed inside the try, so a bad date is reported both ways and returns
// false.
bool Srv_kor94001_VerificaRecibo(const char* CDFILIAL, const char* codigo, const char* recibo,
                                 const char* DTINIPERIODO) {
  CallLock lock;
  if (lock.refused()) return false;
  try {
    return ensure_rdmXmlPafEcf().VerificaRecibo(arg(CDFILIAL), arg(codigo), arg(recibo),
                                                DateTime::from_text(arg(DTINIPERIODO)));
  } catch (const std::exception& e) {
    set_last_error(e.what());
    error_message("Exception VerificaRecibo: ", e.what());
  }
  return false;
}

}  // extern "C"
