// Rowset literals of a Paraguayan sale for the rDE builder: the issuer, the customer, the
// lines and the payments, as adqVendaSignature and adqRecebimentoNFCe give them.
#pragma once

#include <string>
#include <vector>

#include "hostlib/datetime.h"
#include "hostlib/rowset.h"

namespace kor::test {

struct LinhaVenda {
  const char* code;
  const char* name;
  const char* unit;  // SGUNIDADE
  const char* qty;
  const char* price;
  const char* discount;
  const char* surcharge;
  const char* kind;  // IDTPIMPOSFIS
  const char* rate;  // VRPEALPRODIT
  const char* share = "100";  // VRPRBCREDUICMS
};

struct Pagamento {
  const char* kind;      // IDTIPORECE
  const char* amount;    // VRMOVIVEND
  const char* movement;  // IDTIPOMOVIVE
};

struct VendaParaguai {
  std::vector<LinhaVenda> lines;
  std::vector<Pagamento> payments;
  const char* customer_doc = "4567890";
  const char* customer_name = "Juan Pérez";
  const char* ruc = "800695631";  // RUC 80069563, check digit 1
  const char* caixa = "002";

  Rowset venda() const;
  Rowset pagamentos() const;
};

// The issue time of the documents built in the tests.
inline const DateTime kEmissao{2026, 12, 13, 10, 20, 30};

}  // namespace kor::test
