/* kor94000 — fiscal-document services for a point-of-sale host.
 *
 * C ABI of libkor94000.so. Conventions:
 *  - Strings are UTF-8 on both sides.
 *  - Out strings are char**: the library allocates them with malloc and the host frees
 *    them with FreeMemAndNil. An out string is written only on the paths that succeed
 *    as documented; on other paths it keeps what the caller passed.
 *  - Date-times are ISO-8601 text "yyyy-mm-ddThh:nn:ss".
 *  - Functions marked "plain" are exported under their bare name and under the name
 *    qualified by their unit (Srv_kor94000_ / Srv_kor94001_); "plain only" functions
 *    under the bare name alone; the others under the qualified name alone.
 *  - Nothing throws across this boundary. Where an error reaches the host, the function
 *    returns false or NULL and kor94000_last_error() tells why.
 *  - One call at a time: the library serialises calls with a process-wide lock. A call
 *    made on the same thread while another runs (from a message handler) is refused and
 *    touches nothing: it returns false or NULL (getNumeroSerieNFCe and getDataEmissNFCe their
 *    fallback values) and kor94000_last_error() says a call is in progress.
 *    gerarChaveAcessoNFCe, Srv_kor94000_validaNrLanc, Srv_kor94000_NFCeDebug,
 *    TrdmFuncoesNFCe_FXmlNFCe, TrdmFuncoesNFCe_getNrLancSignature,
 *    TrdmFuncoesNFCe_gerarChaveAcessoSignature and TrdmFuncoesNFCe_getRetornoSignature use no
 *    module and run nested as usual.
 */
#ifndef KOR94000_H
#define KOR94000_H

#include <stdbool.h>
#include <stddef.h>

#if defined(KOR94000_BUILDING)
#define KOR94000_API __attribute__((visibility("default")))
#else
#define KOR94000_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Host services ------------------------------------------------------------- */

/* Receives every operator message (Mensagem) with all its arguments.
 * tipo: 0 information, 2 warning, 3 error. */
typedef void (*kor94000_message_fn)(void *ctx, const char *texto, const char *detalhe,
                                    const char *flag1, const char *flag2, int tipo,
                                    const char *extra1, const char *extra2);
/* The host's plain message dialog. */
typedef void (*kor94000_dialog_fn)(void *ctx, const char *texto);

typedef struct {
  const char *name;
  const char *value; /* NULL for a null column */
} kor94000_field;

/* Defaults: messages to standard error. */
KOR94000_API void kor94000_set_message_handler(kor94000_message_fn fn, kor94000_dialog_fn dialog,
                                               void *ctx);
/* A SOCI connection string: "sqlite3://db=/path/host.db", "postgresql://dbname=...",
 * "odbc://DSN=...". Default: $KOR94000_CONNECTION, else host.db in the base directory. */
KOR94000_API void kor94000_set_connection_string(const char *conn);
/* The directory standing for the host executable's directory (Dados/, LogsNFCeSAT<yyyy>/).
 * Default: $KOR94000_BASE_DIR, else the directory of the running executable. */
KOR94000_API void kor94000_set_base_dir(const char *dir);
/* The folder of the official schemas (holding nfe/nfe_v4.00.xsd). With one, a signed NFC-e
 * the schema refuses is not kept and its build fails with the schema's message.
 * Default: $KOR94000_SCHEMA_DIR, else none (no validation). */
KOR94000_API void kor94000_set_schema_dir(const char *dir);
/* The PEM file of the certificate authorities HTTPS services are verified against (a
 * deployment's private authority). Default: $KOR94000_CA_FILE, else the system's authorities.
 * TLS verification is never switched off. */
KOR94000_API void kor94000_set_ca_file(const char *file);
/* The message of the last error that reached the host on this thread; never NULL. */
KOR94000_API const char *kor94000_last_error(void);
/* The library's version text. */
KOR94000_API const char *kor94000_version(void);

/* ---- Srv_kor94000: NFC-e, DTE, rDE -------------------------------------------------- */

/* plain. Issues the sale's NFC-e; out: access key, QR link, protocol or "CONTIGENCIA". */
KOR94000_API bool NFCeOnline(char **chave, char **linkQRCode, char **retorno, const char *CDFILIAL,
                             const char *CDCAIXA, const char *NRSEQVENDA);
/* plain. Cancels the sale's NFC-e; venda: the sale's row as name/value pairs. */
KOR94000_API bool NFCeOnlineCanc(const kor94000_field *venda, size_t nfields, const char *CDFILIAL);
/* plain. Asks the authority for its service status and shows it to the operator. */
KOR94000_API bool statusServicoNFCe(const char *certificado, const char *sgEstado, const char *cUF,
                                    const char *tpAmb, const char *versao, const char *versaoQr,
                                    const char *tipoEmissao, const char *linkUri, const char *url,
                                    const char *timeout);
/* plain. False when the register's date differs from the authority's. */
KOR94000_API bool dataServicoNFCe(const char *certificado, const char *sgEstado, const char *cUF,
                                  const char *tpAmb, const char *versao, const char *versaoQr,
                                  const char *tipoEmissao, const char *linkUri, const char *url,
                                  const char *timeout);
/* plain only. The database server's date-time with its UTC offset
 * ("2026-12-07T10:30:00-03:00"); malloc'd, free with FreeMemAndNil. Never NULL. */
KOR94000_API char *getDataEmissNFCe(void);
/* plain. The 44-digit access key (or its "*"-separated diagnostic form); malloc'd.
 * NULL with kor94000_last_error() when numero or codigo is not an integer. */
KOR94000_API char *gerarChaveAcessoNFCe(const char *cUF, const char *CNPJ, const char *serie,
                                        const char *numero, const char *tpEmis, const char *codigo,
                                        const char *dataEmissao);
/* plain only. The register's NFC-e series; its own code on error. malloc'd. */
KOR94000_API char *getNumeroSerieNFCe(const char *CDFILIAL, const char *CDCAIXA);
/* Whether codigo may serve as the key's numeric code for document number numero. */
KOR94000_API bool Srv_kor94000_validaNrLanc(int codigo, const char *numero);
/* Appends one line to the diagnostic log. False (with kor94000_last_error) on an I/O error. */
KOR94000_API bool Srv_kor94000_NFCeDebug(const char *texto);
/* Frees *p when set and sets it to NULL; size has no effect. */
KOR94000_API void FreeMemAndNil(void **p, size_t size);

/* Module methods of TrdmFuncoesNFCe exposed to the host. */
/* The sale's print flag VENDA.IDIMPVENDA; malloc'd ("" for a null column).
 * NULL with kor94000_last_error() on a database error. */
KOR94000_API char *TrdmFuncoesNFCe_getIdImpVenda(const char *CDFILIAL, const char *CDCAIXA,
                                                 const char *NRSEQVENDA);
/* Builds the sale's NFC-e and has it signed: Dados/XML_NFCe/<branch>-<register>-<date>/NFCe<key>.xml,
 * or NFCe<key>(Sem Assinatura).xml and false when the gateway did not sign it. */
KOR94000_API bool TrdmFuncoesNFCe_gerarXmlNFCe(const char *CDFILIAL, const char *CDCAIXA,
                                               const char *CDLOJA, const char *NRSEQVENDA,
                                               const char *tpEmis, const char *IDEXIBMSGREJNFCE);
/* The last document built by gerarXmlNFCe in this process (FXmlNFCe); malloc'd. */
KOR94000_API char *TrdmFuncoesNFCe_FXmlNFCe(void);

/* Paraguay, the Signature integration. resultado: the request's result array, 10 slots; on
 * entry NULL (or strings the caller still owns), on return each slot holds a malloc'd string
 * (free each with FreeMemAndNil): GetDocument 0 StatusCode, 1 StatusDate, 2 StatusDetail;
 * GetDocumentXml 0 the signed rDE. NULL resultado: nothing is written. */
/* Issues the sale's rDE through the integration at url (its base address) and records the
 * outcome on the sale. True when approved (or the sale has no lines); false otherwise, the
 * operator told of an error. */
KOR94000_API bool TrdmFuncoesNFCe_conectaWebServiceSignature(const char *CDFILIAL, const char *CDCAIXA,
                                                             const char *NRSEQVENDA, const char *url);
/* One request (operacao "SendDocument", "GetDocument" or "GetDocumentXml") authorised with the
 * branch's PARAVEND.DSTOKENSIGNA; without one nothing is sent and the result is false. */
KOR94000_API bool TrdmFuncoesNFCe_IntegracaoSignature(const char *CDFILIAL, const char *operacao, const char *url,
                                                      const char *xml, const char *cdc, char **resultado);
/* Reads one answer's XML text (what follows the answer's first comma). */
KOR94000_API bool TrdmFuncoesNFCe_getRetornoSignature(const char *operacao, const char *resposta, char **resultado);

/* Module methods of the Paraguayan rDE (SIFEN layout 150). */
/* The branch's next document number for the series and environment ("1" production, "2"
 * test), through the host's numbering; malloc'd. NULL with kor94000_last_error() on a
 * database error. */
KOR94000_API char *TrdmFuncoesNFCe_getNrNotaSignature(const char *CDFILIAL, const char *serie,
                                                      const char *ambiente);
/* A random 9-digit security code for the document number; malloc'd. NULL when numero is not
 * an integer. Uses no module. */
KOR94000_API char *TrdmFuncoesNFCe_getNrLancSignature(const char *numero);
/* The 44-digit CDC; emissao "yyyy-mm-ddThh:nn:ss"; the RUC is zero-filled to 8 digits and the
 * point of issue to 3. NULL when a piece is not digits of its width. Uses no module. */
KOR94000_API char *TrdmFuncoesNFCe_gerarChaveAcessoSignature(
    const char *tipoDocumento, const char *ruc, const char *dvRuc, const char *estabelecimento,
    const char *pontoExpedicao, const char *numero, const char *tipoContribuinte,
    const char *tipoEmissao, const char *codigoSeguranca, const char *emissao);
/* The sale's rDE (tipoEmissao "1" normal, "2" contingency) and its CDC, in *rDE and *CDC
 * (malloc'd); the text is also the module's last document (TrdmFuncoesNFCe_FXmlNFCe).
 * False with kor94000_last_error() when it cannot be built (no lines, a number that is not
 * an integer, a RUC that is not digits...); the out strings are then untouched. */
KOR94000_API bool TrdmFuncoesNFCe_gerarXMLSignature(const char *CDFILIAL, const char *CDCAIXA,
                                                   const char *NRSEQVENDA, const char *serie,
                                                   const char *numero, const char *codigoSeguranca,
                                                   const char *tipoEmissao, const char *emissao,
                                                   char **rDE, char **CDC);
/* ---- Chile: the DTE of a sale through Facele or Febos --------------------------------- */
/* The command that prints an issued DTE's PDF, e.g. "lp -d BOLETAS {file}" (blank-separated
 * words, no shell; {file} is the PDF). Empty or NULL: $KOR94000_DTE_PRINT_COMMAND, else none. */
KOR94000_API void kor94000_set_dte_print_command(const char *command);
/* Issues the sale's DTE through Facele at url (tipo "39" becomes "41" without taxed items;
 * "61" a credit note): folio on the sale, PDF stored and written under Dados/DTE_PDF. True when
 * generaDTE succeeded; failures are shown to the operator. */
KOR94000_API bool TrdmFuncoesNFCe_conectaWebServiceFacele(const char *CDFILIAL, const char *CDCAIXA,
                                                          const char *NRSEQVENDA, const char *url,
                                                          const char *tipo);
/* Issues the sale's DTE through Febos at url; status "A" or "R" on the sale. True when the
 * provider accepted it (code "10"). */
KOR94000_API bool TrdmFuncoesNFCe_conectaWebServiceFebos(const char *CDFILIAL, const char *CDCAIXA,
                                                         const char *NRSEQVENDA, const char *url,
                                                         const char *tipo);
/* The sale's DTE text for provider "1" (Facele) or "2" (Febos); malloc'd. NULL with
 * kor94000_last_error() on an error. */
KOR94000_API char *TrdmFuncoesNFCe_geraXmlDTE(const char *CDFILIAL, const char *CDCAIXA,
                                              const char *NRSEQVENDA, const char *tipo,
                                              const char *provedor);
/* Facele's generaDTE request for the sale; malloc'd, NULL with kor94000_last_error(). */
KOR94000_API char *TrdmFuncoesNFCe_geraXmlGeneraDTE(const char *CDFILIAL, const char *CDCAIXA,
                                                    const char *NRSEQVENDA, const char *tipo);
/* Facele's obtieneDTE request for an issued folio; malloc'd, NULL with kor94000_last_error(). */
KOR94000_API char *TrdmFuncoesNFCe_geraXmlObtieneDTE(const char *rutEmisor, const char *folio,
                                                     const char *tipo);
/* The PDF file the last Facele exchange of this process wrote; malloc'd, "" when none. */
KOR94000_API char *TrdmFuncoesNFCe_FArquivoPdfDTE(void);

/* ---- Srv_kor94001: fiscal-register reports ------------------------------------------ */

/* plain. Retries pending reports and shows the required warnings. */
KOR94000_API bool VerificaEnvio(const char *chamador, const char *CDFILIAL, const char *CDCAIXA,
                                const char *tipo, int *quantidade);
/* plain. Builds, transmits and files the Reduction Z of the date. */
KOR94000_API bool gerarXmlReducao(const char *CDFILIAL, const char *CDCAIXA, const char *DTREDUCAOZ);
/* plain. Builds, transmits and files the stock report of the date's month. */
KOR94000_API bool gerarXmlEstoque(const char *CDFILIAL, const char *data);
/* plain. Signs and transmits a report; out: receipt, status, observation. */
KOR94000_API bool enviarXmlFisco(const char *xml, const char *certificado, const char *endereco,
                                 const char *tipo, const char *link, char **recibo, char **status,
                                 char **observacao);
KOR94000_API bool Srv_kor94001_consultaXmlReducao(const char *CDFILIAL, const char *CDCAIXA,
                                                  const char *recibo, const char *status,
                                                  const char *NRSERIEREDZ, const char *DTREDUCAOZ);
KOR94000_API bool Srv_kor94001_consultaXmlEstoque(const char *CDFILIAL, const char *codigo,
                                                  const char *recibo, const char *status,
                                                  const char *DTINIPERIODO);
KOR94000_API bool Srv_kor94001_VerificaRecibo(const char *CDFILIAL, const char *codigo,
                                              const char *recibo, const char *DTINIPERIODO);

#ifdef __cplusplus
}
#endif

#endif /* KOR94000_H */
