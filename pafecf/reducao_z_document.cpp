/*
 * Builds the ReducaoZ document in memory from rowsets, with no database access. montar_reducao_z
 * writes the header through abrir_relatorio, then the Ecf and DadosReducaoZ values, then one
 * TotalizadorParcial per totalizer row. For each totalizer it asks the caller's produtos_de for
 * that row's products. agrupar_produtos then folds consecutive rows with the same CDARVPROD into
 * one Produto through Grupo, which keeps the running sums until the code changes. These functions
 * move both rowsets' cursors themselves: to the first row, and on to the end.
 */
#include "pafecf/reducao_z_document.h"

#include <cmath>

#include "hostlib/rounding.h"
#include "hostlib/text.h"
#include "pafecf/report_document.h"
#include "pafecf/report_numbers.h"

namespace kor {
namespace {

// Zero-filled on the left to `width`, then its last `width` characters.
std::string ultimos(const std::string& text, size_t width) {
  const std::string s = Ajusta(text, static_cast<int>(width));
  return utf8_substr(s, utf8_length(s) - width);
}

std::string data_hora(const Rowset& r, const char* column, const char* pattern) {
  const auto d = r.datetime(column);
  return d ? d->format(pattern) : std::string();
}

// Running sums of one CDARVPROD run. textos overwrites the text fields from each row, so the
// Produto takes them from the run's last row. When several products share a code, ORDER BY 1
// leaves open which product that is.
struct Grupo {
  std::string codigo, descricao, gtin, cest, ncm, unidade;
  double quantidade = 0, desconto = 0, acrescimo = 0, liquido = 0, cancelado = 0;

  void textos(const Rowset& r) {
    descricao = r.text("NMPRODUTO");
    gtin = r.text("CDBARPRODUTO");
    cest = r.text("CDCEST");
    ncm = r.text("CDCLASFISC");
    unidade = r.text("SGUNIDADE");
  }
  void escrever(pugi::xml_node produtosServicos) const {
    pugi::xml_node p = produtosServicos.append_child("Produto");
    add(p, "Descricao", descricao);
    add(p, "CodigoGTIN", gtin);
    add(p, "CodigoCEST", cest);
    // An empty NCM is written as "0"; the other fields are written as they come.
    add(p, "CodigoNCMSH", EmptyString(ncm) ? "0" : ncm);
    add(p, "CodigoProprio", codigo);
    add(p, "Quantidade", decimal_relatorio(quantidade));
    add(p, "Unidade", unidade);
    add(p, "ValorDesconto", decimal_relatorio(desconto));
    add(p, "ValorAcrescimo", decimal_relatorio(acrescimo));
    add(p, "ValorCancelamento", decimal_relatorio(cancelado));
    add(p, "ValorTotalLiquido", decimal_relatorio(liquido));
  }
};

double r2(double v) { return RoundDec(v, 2); }

}  // namespace

std::string nome_totalizador(const Rowset& t) {
  const double aliquota = t.number("VRPEALPRODIT");
  // For example, CDORDALIQIMPR "01" with rate 17 gives "01T1700", the same name as the default
  // totalizer.
  if (aliquota != 0) return t.text("CDORDALIQIMPR") + "T" + centesimos(aliquota, 4);
  return t.text("IDTPIMPOSFIS") + "1";
}

void agrupar_produtos(Rowset& produtos, pugi::xml_node produtosServicos) {
  produtos.first();
  if (produtos.eof()) return;
  Grupo g;
  // Seeding the group with the first row's code keeps the first pass from writing an empty
  // Produto.
  g.codigo = produtos.text("CDARVPROD");
  for (; !produtos.eof(); produtos.next()) {
    const double qtdeConc = produtos.number("QTDECONC"), qtdeCanc = produtos.number("QTDECANC"),
                 qtItCanc = produtos.number("QTITCANC"), acrescimo = produtos.number("VRACRITVEND"),
                 desconto = produtos.number("VRDESITVEND");
    // Each row comes from one branch of adqProdutoServico. Concluded items set QTDECONC, cancelled
    // sales set QTDECANC and cancelled items set QTITCANC, so a row adds to the net value or to
    // the cancelled value, never to both.
    const double liquido =
        qtdeConc > 0 ? r2(acrescimo + Trunc2(produtos.number("VRCONCLUIDO") * qtdeConc) - desconto) : 0;
    const double cancelado = qtdeCanc > 0 || qtItCanc > 0
                                 ? r2(Trunc2(acrescimo) + Trunc2(produtos.number("VRCANCELADO") * qtdeCanc) +
                                      Trunc2(produtos.number("ITCANCELADO") * qtItCanc))
                                 : 0;
    const std::string codigo = produtos.text("CDARVPROD");
    // A change of code writes the finished run before this row is added. The same code met again
    // later starts a second Produto.
    if (codigo != g.codigo) {
      g.escrever(produtosServicos);
      g = Grupo{};
      g.codigo = codigo;
    }
    // QTDE is summed for concluded and cancelled rows alike.
    g.quantidade += r2(produtos.number("QTDE"));
    g.desconto += r2(desconto);
    g.acrescimo += r2(acrescimo);
    g.liquido += liquido;
    g.cancelado += cancelado;
    g.textos(produtos);
  }
  g.escrever(produtosServicos);
}

void montar_reducao_z(pugi::xml_document& doc, const Rowset& empresa, const Rowset& reducao,
                      Rowset& totalizadores, const std::function<Rowset(const Rowset&)>& produtos_de) {
  pugi::xml_node mensagem = abrir_relatorio(doc, "ReducaoZ", empresa);
  pugi::xml_node ecf = mensagem.append_child("Ecf");
  add(ecf, "NumeroFabricacao", reducao.text("NRSERIEREDZ"));
  pugi::xml_node dados = ecf.append_child("DadosReducaoZ");
  add(dados, "DataReferencia", data_hora(reducao, "DTREDUCAOZ", "yyyy-mm-dd"));
  add(dados, "DataHoraEmissao", data_hora(reducao, "DTEMISREDZ", "yyyy-mm-ddThh:nn:ss"));
  add(dados, "CRZ", ultimos(reducao.text("NRREDREDZ"), 4));
  add(dados, "COO", utf8_substr(reducao.text("NRULTCFREDZ"), 1, 9));
  add(dados, "CRO", ultimos(reducao.text("NRREINIREDZ"), 3));
  // Absolute values are used, so a negative gross sale or GT is written without its sign.
  add(dados, "VendaBrutaDiaria", centesimos(std::fabs(reducao.number("VRVENBRUREDZ")), 14));
  add(dados, "GT", centesimos(std::fabs(reducao.number("VRGTREDZ")), 18));
  pugi::xml_node parciais = dados.append_child("TotalizadoresParciais");

  totalizadores.first();
  // With no totalizer row, produtos_de is never called and the default totalizer carries an empty
  // ProdutosServicos.
  if (totalizadores.eof()) {
    pugi::xml_node t = parciais.append_child("TotalizadorParcial");
    add(t, "Nome", "01T1700");
    add(t, "Valor", "0,00");
    t.append_child("ProdutosServicos");
    return;
  }
  for (; !totalizadores.eof(); totalizadores.next()) {
    pugi::xml_node t = parciais.append_child("TotalizadorParcial");
    add(t, "Nome", nome_totalizador(totalizadores));
    add(t, "Valor", decimal_relatorio(totalizadores.number("TOTAL")));
    pugi::xml_node produtosServicos = t.append_child("ProdutosServicos");
    // Called once per totalizer with the cursor on that row. In gerarXmlReducao, each call runs a
    // products query.
    Rowset produtos = produtos_de(totalizadores);
    agrupar_produtos(produtos, produtosServicos);
  }
}

}  // namespace kor
