/*
 * Writes the monthly stock report's XML from rowsets. abrir_relatorio writes the common header,
 * and one Produto element follows under DadosEstoque/Produtos for each row of produtos, in the
 * rowset's order. The acquisition figures come from the caller's callback, which is called once
 * per product before that product's element is written, so this code never reaches the database.
 * Quantities and unit value use three decimals and money uses decimal_relatorio.
 */
#include "pafecf/estoque_document.h"

#include <cmath>

#include "hostlib/text.h"
#include "pafecf/report_document.h"
#include "pafecf/report_numbers.h"

namespace kor {
namespace {

// Other letters are written empty.
std::string situacao_tributaria(const std::string& tipo) {
  // Maps the one-letter tax type to its report text; any other letter, or an empty value, gives an
  // empty element.
  if (tipo == "I") return "Isento";
  if (tipo == "N") return "Nao tributado";
  if (tipo == "F") return "Substituicao tributaria";
  if (tipo == "T") return "Tributado pelo ICMS";
  return "";
}

}  // namespace

void montar_estoque(pugi::xml_document& doc, const Rowset& empresa, const std::string& ultimoDia, Rowset& produtos,
                    const std::function<AquisicaoEstoque(const Rowset&)>& aquisicao) {
  pugi::xml_node mensagem = abrir_relatorio(doc, "Estoque", empresa);
  pugi::xml_node dados = mensagem.append_child("DadosEstoque");
  add(dados, "DataReferencia", ultimoDia);
  pugi::xml_node lista = dados.append_child("Produtos");
  // first() rewinds the rowset, so a rowset the caller has already walked is still reported in
  // full; afterwards it stands at eof.
  for (produtos.first(); !produtos.eof(); produtos.next()) {
    const AquisicaoEstoque a = aquisicao(produtos);
    const double estoque = produtos.number("QTTOTALESTOQ");
    const double aliquota = produtos.number("VRPEALIMPFIS");
    const std::string ncm = produtos.text("CDCLASFISC");
    pugi::xml_node p = lista.append_child("Produto");
    add(p, "Descricao", produtos.text("NMPRODUTO"));
    add(p, "CodigoGTIN", produtos.text("CDBARPRODUTO"));
    add(p, "CodigoCEST", produtos.text("CDCEST"));
    // A product with no NCM code is reported as "0" rather than as an empty element.
    add(p, "CodigoNCMSH", EmptyString(ncm) ? "0" : ncm);
    add(p, "CodigoProprio", produtos.text("CDARVPROD"));
    // The quantity is always written without sign, and the sign moves to SituacaoEstoque: a stock
    // of -5 gives Quantidade 5 and "Negativo", while a stock of 0 counts as "Positivo".
    add(p, "Quantidade", decimal3_relatorio(std::fabs(estoque)));
    add(p, "QuantidadeTotalAquisicao", decimal3_relatorio(a.quantidade));
    add(p, "Unidade", produtos.text("SGUNIDADE"));
    add(p, "ValorUnitario", decimal3_relatorio(a.valorUnitario));
    add(p, "ValorTotalAquisicao", decimal_relatorio(a.valorTotal));
    add(p, "ValorTotalICMSDebitoFornecedor", decimal_relatorio(a.icmsFornecedor));
    add(p, "ValorBaseCalculoICMSST", decimal_relatorio(a.baseICMSST));
    add(p, "ValorTotalICMSST", decimal_relatorio(a.icmsST));
    add(p, "SituacaoTributaria", situacao_tributaria(produtos.text("IDTPIMPOSFIS")));
    // A zero or negative rate leaves Aliquota empty.
    add(p, "Aliquota", aliquota > 0 ? decimal_sem_zero(aliquota) : "");
    add(p, "IsArredondado", produtos.text("IDARREDTRUNC") == "A" ? "true" : "false");
    add(p, "Ippt", produtos.text("IDORIGPRODPR") == "P" ? "Proprio" : "Terceiros");
    add(p, "SituacaoEstoque", estoque >= 0 ? "Positivo" : "Negativo");
  }
}

}  // namespace kor
