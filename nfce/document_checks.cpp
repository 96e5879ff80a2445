/*
 * Checks a sale's adqVendaNFCe rows against the layout before any document is written. check_sale
 * first checks the row count, then runs each entry of kSaleColumns against the first row, and
 * kRespTecColumns when NRCNPJRESPTEC is set; each entry pairs a column with a predicate and the
 * wording of its error. It then walks every row as an item, checking amounts, the item's gross
 * product, tax codes and name, and finally the summed total. A failure throws std::runtime_error
 * naming the column, and when all checks pass the cursor is back on the first row.
 */
#include "nfce/document_checks.h"

#include <stdexcept>
#include <string>
#include <string_view>

#include "hostlib/text.h"
#include "nfce/document_items.h"
#include "nfce/document_xml.h"
#include "nfce/item_taxes.h"

namespace kor::nfce {
namespace {

// True when s has between min and max characters and all are ASCII digits; an empty s passes only
// when min is 0.
bool digits(std::string_view s, std::size_t min, std::size_t max) {
  if (s.size() < min || s.size() > max) return false;
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

// Exactly n characters, each an ASCII capital A to Z; lower-case or accented letters fail.
bool upper_letters(std::string_view s, std::size_t n) {
  if (s.size() != n) return false;
  for (char c : s)
    if (c < 'A' || c > 'Z') return false;
  return true;
}

// A required sale column: the text the document holds from it, and whether it has the shape
// its element needs.
struct SaleColumn {
  // column is the name read with field; element and shape only feed the message that refuse_sale
  // builds.
  const char* column;
  const char* element;
  const char* shape;  // what it must be, for the message
  // The predicate also gets the rowset, so it can parse the column or read another one instead of
  // testing the text alone.
  bool (*fits)(const Rowset& venda, const std::string& value);
};

// Checked in this order against the first row; the first entry that does not fit ends the check,
// so only one sale column is reported per failure.
const SaleColumn kSaleColumns[] = {
    {"NRACESSONFCE", "infNFe Id", "44 digits", [](const Rowset&, const std::string& v) { return digits(v, 44, 44); }},
    {"CDESTADOIBGE", "cUF", "2 digits", [](const Rowset&, const std::string& v) { return digits(v, 2, 2); }},
    {"NRLANCTONFCE", "cNF", "a number whose characters 3 to 10 are digits",
     [](const Rowset&, const std::string& v) { return digits(utf8_substr(v, 2, 8), 8, 8); }},
    {"CDSERIENFCE", "serie", "a series of 1 to 3 digits",
     [](const Rowset&, const std::string& v) { return digits(v, 1, 99) && digits(RemoveZerosEsqStr(v), 1, 3); }},
    {"NRNOTAFISCALCE", "nNF", "a number from 1 to 999999999",
     [](const Rowset&, const std::string& v) { return digits(v, 1, 99) && digits(RemoveZerosEsqStr(v), 1, 9); }},
    {"DTEMISSAONFCE", "dhEmi", "a date and time", [](const Rowset& r, const std::string&) {
       // The text is ignored: the column passes only if the rowset can parse it as a date and
       // time.
       return r.datetime("DTEMISSAONFCE").has_value();
     }},
    {"CDMUNICIBGE", "cMunFG", "a municipality code of 7 digits (with CDESTADOIBGE)",
     [](const Rowset& r, const std::string&) { return digits(codigo_municipio_fg(r), 7, 7); }},
    {"IDTPAMBNFCE", "tpAmb", "1 or 2", [](const Rowset&, const std::string& v) { return v == "1" || v == "2"; }},
    {"NRINSJURFILI", "emit CNPJ", "a CNPJ of 14 digits",
     [](const Rowset&, const std::string& v) { return digits(SoNumerosStr(v), 14, 14); }},
    {"NMRAZSOCFILI", "emit xNome", "a name", [](const Rowset&, const std::string& v) { return !EmptyString(v); }},
    {"NMFILIAL", "emit xFant", "a name", [](const Rowset&, const std::string& v) { return !EmptyString(v); }},
    {"DSENDEIEST", "enderEmit xLgr", "a street", [](const Rowset&, const std::string& v) { return !EmptyString(v); }},
    {"NMBAIRIEST", "enderEmit xBairro", "a district",
     [](const Rowset&, const std::string& v) { return !EmptyString(v); }},
    {"NMMUNICIPIO", "enderEmit xMun", "a municipality",
     [](const Rowset&, const std::string& v) { return !EmptyString(v); }},
    {"SGESTADO", "enderEmit UF", "a state's two letters",
     [](const Rowset&, const std::string& v) { return upper_letters(v, 2); }},
    {"NRCEPIEST", "enderEmit CEP", "a postal code of 8 digits",
     [](const Rowset&, const std::string& v) { return digits(SoNumerosStr(v), 8, 8); }},
    {"CDINSCESTA", "emit IE", "a state registration of 2 to 14 digits",
     [](const Rowset&, const std::string& v) { return digits(SoNumerosStr(v), 2, 14); }},
    {"CDSITUCRT", "emit CRT", "1, 2, 3 or 4",
     [](const Rowset&, const std::string& v) { return v.size() == 1 && v[0] >= '1' && v[0] <= '4'; }},
    {"CDVERSAOXMLNFCE", "infNFe versao", "4.00", [](const Rowset&, const std::string& v) { return v == "4.00"; }},
};

// The technical-responsible party, checked only when the branch names one (NRCNPJRESPTEC).
const SaleColumn kRespTecColumns[] = {
    {"NRCNPJRESPTEC", "infRespTec CNPJ", "a CNPJ of 14 digits",
     [](const Rowset&, const std::string& v) { return digits(SoNumerosStr(v), 14, 14); }},
    {"NMCONTRESPTEC", "infRespTec xContato", "a contact name of at least 2 characters",
     [](const Rowset&, const std::string& v) { return utf8_length(trim(v)) >= 2; }},
    {"DSEMAILRESPTEC", "infRespTec email", "an e-mail address",
     [](const Rowset&, const std::string& v) {
       // Trimmed first, so surrounding spaces neither count toward the 60 bytes nor fail the
       // no-space test.
       const std::string e = trim(v);
       return e.size() <= 60 && e.find('@') != std::string::npos && e.find(' ') == std::string::npos;
     }},
    {"NRFONERESPTEC", "infRespTec fone", "a phone number of 6 to 14 digits",
     [](const Rowset&, const std::string& v) { return digits(SoNumerosStr(v), 6, 14); }},
};

// For an empty NMFILIAL the message is "NMFILIAL is empty in the sale (emit xFant)"; for SGESTADO
// "rj" it is "SGESTADO 'rj' is not a state's two letters in the sale (enderEmit UF)".
[[noreturn]] void refuse_sale(const SaleColumn& c, const std::string& value) {
  throw std::runtime_error(std::string(c.column) + (EmptyString(value) ? " is empty" : " '" + value + "' is not " + c.shape) +
                           " in the sale (" + c.element + ")");
}

// The message reads "<column> '<value>' of item <n> <why>", with items counted from 1 in row
// order.
[[noreturn]] void refuse_item(std::string_view column, const std::string& value, int nItem, std::string_view why) {
  throw std::runtime_error(std::string(column) + " '" + value + "' of item " + std::to_string(nItem) + " " +
                           std::string(why));
}

// Amounts the layout writes with at most `integer_digits` digits before the point, none
// negative.
void check_amount(const Rowset& venda, int col, std::string_view column, int nItem, int integer_digits,
                  std::string_view element) {
  // The limit is 10 to the power integer_digits: with 11 digits, 99999999999.5 passes and
  // 100000000000 fails. A NaN value passes the sign test but fails the negated comparison, so it
  // is refused too.
  const double v = venda.number(col);
  if (v < 0) refuse_item(column, venda.text(col), nItem, "is negative (" + std::string(element) + ")");
  double limit = 1;
  for (int i = 0; i < integer_digits; ++i) limit *= 10;
  if (!(v < limit))
    refuse_item(column, venda.text(col), nItem,
                "is too large for " + std::string(element) + " (" + std::to_string(integer_digits) + " digits before the point)");
}

// A tax code is written as it is stored ("0" is not "00"): it must already be the layout's.
void check_code(const Rowset& venda, int col, std::string_view column, int nItem, std::size_t min, std::size_t max,
                std::string_view what) {
  const std::string& v = venda.text(col);
  if (!digits(v, min, max)) refuse_item(column, v, nItem, "is not " + std::string(what));
}

}  // namespace

void check_sale(Rowset& venda) {
  // A sale query that matched nothing leaves no row to take the sale columns from.
  if (venda.size() == 0) throw std::runtime_error("the sale has no rows in adqVendaNFCe: no document to build");
  if (venda.size() > kMaxItems)
    throw std::runtime_error("the sale has " + std::to_string(venda.size()) + " items; a document holds at most " +
                             std::to_string(kMaxItems));
  // The sale columns repeat on every row, so the first row stands for the whole sale.
  venda.first();
  for (const SaleColumn& c : kSaleColumns) {
    const std::string& value = field(venda, c.column);
    if (!c.fits(venda, value)) refuse_sale(c, value);
  }
  // The four responsible-party columns are required only together; with NRCNPJRESPTEC empty none
  // is checked, and write_infRespTec then writes no group.
  if (!EmptyString(field(venda, "NRCNPJRESPTEC")))
    for (const SaleColumn& c : kRespTecColumns) {
      const std::string& value = field(venda, c.column);
      if (!c.fits(venda, value)) refuse_sale(c, value);
    }

  // Column positions are resolved once and reused for every item row.
  const ItemColumns c = ItemColumns::of(venda);
  const bool reforma = field(venda, "IDADESAOREFTRIB") == "S";
  const bool homologacao = field(venda, "IDTPAMBNFCE") == "2";
  double total = 0;
  int nItem = 1;
  // nItem follows the rows from 1, the same numbering the error messages use.
  for (; !venda.eof(); venda.next(), ++nItem) {
    try {
      check_amount(venda, c.QTPRODVEND, "QTPRODVEND", nItem, 11, "qCom");
      check_amount(venda, c.VRUNITVEND, "VRUNITVEND", nItem, 11, "vUnCom");
      check_amount(venda, c.VRDESITVEND, "VRDESITVEND", nItem, 13, "vDesc");
      check_amount(venda, c.VRACRITVEND, "VRACRITVEND", nItem, 13, "vOutro");
      // The product is bounded on its own: 1000000 units at 10000000 each pass their own 11-digit
      // limits but make 1e13, which fails here.
      const double gross = venda.number(c.QTPRODVEND) * venda.number(c.VRUNITVEND);
      if (!(gross < 1e13))
        refuse_item("QTPRODVEND x VRUNITVEND", std::to_string(gross), nItem,
                    "is too large for vProd (13 digits before the point)");
      // Discounts are left out of this sum, so it can only exceed a total that subtracts them.
      total += gross + venda.number(c.VRACRITVEND);

      const bool service = venda.text(c.IDTPIMPOSFIS) == "S";
      // A service item (IDTIPOIMPOSFIS "S") may have no ICMS code; any other item, or a service
      // that has one, needs 2 or 3 digits.
      if (!(service && EmptyString(venda.text(c.CDCSTICMS))))
        check_code(venda, c.CDCSTICMS, "CDCSTICMS", nItem, 2, 3, "a CST of 2 digits or a CSOSN of 3");
      // The PIS/COFINS code is optional, but when present it must be exactly 2 digits.
      if (!EmptyString(venda.text(c.CDCSTPISCOF)))
        check_code(venda, c.CDCSTPISCOF, "CDCSTPISCOF", nItem, 2, 2, "a CST of 2 digits");
      if (reforma && !EmptyString(venda.text(c.CDCSTIS))) check_code(venda, c.CDCSTIS, "CDCSTIS", nItem, 3, 3, "a CST of 3 digits");
      if (reforma && !EmptyString(venda.text(c.CDCSTIC))) check_code(venda, c.CDCSTIC, "CDCSTIC", nItem, 3, 3, "a CST of 3 digits");
      // The name is tested after xml_text, so one that becomes empty as XML text is refused as
      // well; the first item of a homologation sale is exempt.
      if (!(nItem == 1 && homologacao) && EmptyString(xml_text(venda.text(c.NMPRODUTO))))
        refuse_item("NMPRODUTO", venda.text(c.NMPRODUTO), nItem, "is empty (xProd)");
    } catch (const BadCell& e) {
      // A cell that cannot be read as its type is rethrown through item_value_error with the item
      // number.
      throw item_value_error(e, nItem);
    }
  }
  if (!(total < 1e13))
    throw std::runtime_error("the sale's total " + std::to_string(total) +
                             " is too large for vNF (13 digits before the point)");
  // Rewound so the build that follows starts on the first row.
  venda.first();
}

}  // namespace kor::nfce
