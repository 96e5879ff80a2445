/*
 * Keeps the operator messages of the fiscal-register reports as "key|text" lines and fills their
 * single placeholder. msgPadrao looks a key up through message_text and substitutes the caller's
 * value. Several lines are built from the shared macros, so the Reducao Z and stock variants stay
 * worded alike.
 */
#include "pafecf/report_messages.h"

#include <string_view>

#include "hostlib/messages.h"

namespace kor {
namespace {

// The shared "%s" here is the pending-file count that msgPadrao fills in.
#define KOR_ARQ_PEND                                                                                     \
  "HÁ %s ARQUIVOS COM INFORMAÇÕES DA REDUÇÃO Z DO PAF-ECF PENDENTES DE TRANSMISSÃO AO FISCO. O CONTRIBUINTE " \
  "PODE TRANSMITIR OS ARQUIVOS PELO MENU FISCAL POR MEIO DO COMANDO 'TRANSMITIR ARQUIVO REDUÇÃO Z DDMMAAAA'."
#define KOR_ARQ_PEND_EST                                                                                  \
  "HÁ %s ARQUIVOS COM INFORMAÇÕES DO ESTOQUE MENSAL DO ESTABELECIMENTO PENDENTES DE TRANSMISSÃO AO FISCO. " \
  "O CONTRIBUINTE PODE TRANSMITIR OS ARQUIVOS PELO MENU FISCAL POR MEIO DO COMANDO 'TRANSMITIR ARQUIVO "  \
  "ESTOQUE MENSAL MMAAAA'."
#define KOR_VERIFIQUE " VERIFIQUE COM O FORNECEDOR DO PROGRAMA A SOLUÇÃO DA PENDÊNCIA."
// `n` is pasted by adjacent-literal concatenation, so it must be a string literal such as "20",
// not a number or variable.
#define KOR_BLOQUEIO(n)                                                                                   \
  "A PARTIR DA " n "ª TRANSMISSÃO PENDENTE, O SEU PROGRAMA SERÁ BLOQUEADO E SOMENTE SERÁ LIBERADO APÓS " \
  "TODAS AS TRANSMISSÕES SEREM REALIZADAS. VERIFIQUE URGENTEMENTE COM O FORNECEDOR DO PROGRAMA A "         \
  "SOLUÇÃO DA PENDÊNCIA."

// The stock lines are kept with the others though no flow shows them.
constexpr std::string_view kMsgPadrao[] = {
    "Arq_Pend|" KOR_ARQ_PEND,
    "Arq_Pend58|" KOR_ARQ_PEND KOR_VERIFIQUE,
    "Arq_Pend9|" KOR_ARQ_PEND KOR_BLOQUEIO("20"),
    "Arq_Ok|Arquivo %s transmitido com sucesso.",
    "Arq_15Pen|Existe um arquivo com mais de 20 dias pendente de envio.",
    "Arq_PendEst|" KOR_ARQ_PEND_EST,
    "Arq_Pend23Est|" KOR_ARQ_PEND_EST KOR_VERIFIQUE,
    "Arq_Pend4Est|" KOR_ARQ_PEND_EST KOR_BLOQUEIO("5"),
    "Arq_OkEst|Arquivo com Informações do Estoque Mensal do Estabelecimento transmitido com sucesso.",
};

}  // namespace

std::string msgPadrao(const std::string& key, const std::string& valor) {
  std::string texto = message_text(kMsgPadrao, key);
  // Only the first "%s" is replaced. msgPadrao("Arq_Ok", "X.xml") gives "Arquivo X.xml transmitido
  // com sucesso.". A line without "%s", such as Arq_OkEst, ignores `valor`.
  if (const auto p = texto.find("%s"); p != std::string::npos) texto.replace(p, 2, valor);
  return texto;
}

}  // namespace kor
