// Sales as the document queries return them, as rowset literals: one base sale of a demo
// outlet in SP and small overrides per case, so a case states only what makes it differ.
#pragma once

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "hostlib/rowset.h"
#include "hostlib/xml_writer.h"

namespace kor::test {

// Named values of one row, in column order.
struct Values {
  std::vector<std::pair<std::string, Cell>> cells;
  Values& set(const std::string& column, Cell value);  // replaces or appends
  const Cell& get(const std::string& column) const;
};

struct SaleRows {
  Values header;                 // sale, branch and parameter columns, repeated on every item row
  std::vector<Values> items;     // item columns, one per sold item
  std::vector<Values> consumidor, integracao_fili, comanda, integracao, pagamentos;
  std::string tpEmis = "1";

  // Sets a sale column (on every row).
  SaleRows& sale(const std::string& column, Cell value) {
    header.set(column, std::move(value));
    return *this;
  }

  // The rowsets, built fresh on each call.
  Rowset venda() const;
  Rowset consumidor_rows() const;
  Rowset integracao_fili_rows() const;
  Rowset comanda_rows() const;
  Rowset integracao_rows() const;
  Rowset pagamento_rows() const;
  static Rowset rows(const std::vector<Values>& rows, const Values& columns_when_empty = {});
};

// Goods item: coxinha, 2 x 7.50, CST 00 at 18 %, PIS/COFINS 01.
Values goods_item(const std::string& seq = "001");
// Service item: delivery fee 8.00, ISSQN 2 %.
Values service_item(const std::string& seq = "001");
// Single rows of the other queries, every column null: adqConsumidorNFCe, adqIntegracaoFili,
// adqIdIntegracao (the order) and adqIntegracao.
Values consumidor_row();
Values integracao_fili_row();
Values comanda_row();
Values integracao_row();
// Payment rows as adqRecebimentoNFCe returns them.
Values cash_payment(const char* value);
Values card_payment(const char* value, const char* IDTIPORECE = "1");
Values change_row(const char* value);

// A closed sale of the demo outlet: SP, homologation, one goods item, 15.00 cash; the branch
// names no technical-responsible party.
SaleRows base_sale();
// The sale with the outlet as its own technical-responsible party (PARAVEND's columns).
SaleRows with_responsible(SaleRows s);

// The exact text one builder writes (inside <infNFe> in a document); throws when it leaves
// an element open.
std::string group_xml(const std::function<void(XmlWriter& w)>& write);

}  // namespace kor::test
