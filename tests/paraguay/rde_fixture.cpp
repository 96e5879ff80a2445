/*
 * Turns a VendaParaguai into the two Rowsets the rDE builder reads. venda gives one row per sale
 * line, with the issuer, outlet, customer and timbrado columns repeated beside that line's product
 * and tax columns. pagamentos gives one row per payment. Both build a fresh Rowset from the
 * struct's current fields on each call, so a test sets lines, payments or the header pointers
 * before calling.
 */
#include "paraguay/rde_fixture.h"

namespace kor::test {

Rowset VendaParaguai::venda() const {
  Rowset r({"CDINSCESTA", "CDLOJA", "CDCAIXA", "NRTIMBRESIGNA", "DTTIMBRESIGNA", "NMRAZSOCFILI", "DSENDEIEST",
            "NRENDEFILISEP", "NRTELEFILI", "DSEMAILFILI", "NRINSCRCONS", "NMCONSVEND", "IDTPAMBNFCE", "CDFILIAL",
            "NRSEQVENDA", "CDARVPROD", "NMPRODUTO", "SGUNIDADE", "QTPRODVEND", "VRUNITVEND", "VRDESITVEND",
            "VRACRITVEND", "IDTPIMPOSFIS", "VRPEALPRODIT", "VRPRBCREDUICMS"});
  // A null pointer becomes a null cell, not an empty text, so a test can leave a column such as
  // the customer document or a line's discount absent.
  auto cell = [](const char* v) { return v ? Cell(v) : Cell(); };
  // With no lines, the Rowset has its columns and no rows.
  for (const auto& l : lines)
    r.add_row({cell(ruc), Cell("0101"), cell(caixa), Cell("12560693"), Cell("2026-01-15 00:00:00"),
               Cell("Parrillada & Grill <Asuncion> S.A."), Cell("Avda. Mcal. López"), Cell("1234"),
               Cell("021123456"), Cell("caja@parrillada.example"), cell(customer_doc), cell(customer_name),
               Cell("2"), Cell("0101"), Cell("0000000007"), cell(l.code), cell(l.name), cell(l.unit), cell(l.qty),
               cell(l.price), cell(l.discount), cell(l.surcharge), cell(l.kind), cell(l.rate), cell(l.share)});
  return r;
}

Rowset VendaParaguai::pagamentos() const {
  Rowset r({"NMTIPORECE", "VRMOVIVEND", "IDTIPORECE", "IDTIPOMOVIVE"});
  for (const auto& p : payments) r.add_row({Cell("payment"), Cell(p.amount), Cell(p.kind), Cell(p.movement)});
  return r;
}

}  // namespace kor::test
