/*
 * Builds a one-page PDF receipt for 80 mm paper from a DTE's Documento element. receipt_pdf first
 * collects every printed line as text, where add wraps and right pads each line to 42 columns, and
 * only then creates the PDF, because the page height depends on how many lines there are. It
 * writes each line in Courier from top to bottom. The PDF library reports errors through on_error
 * into a string, and that string is checked only after the bytes are read back, so any failure
 * becomes a single std::runtime_error.
 */
#include "receipt_pdf.h"

#include <hpdf.h>

#include <memory>
#include <stdexcept>
#include <vector>

#include "codec.h"
#include "document_checks.h"

namespace kor::sandbox {
namespace {

// Any unlisted TipoDTE code falls back to the generic title, including the empty text of a missing
// TipoDTE.
const char *kind(const std::string &tipo) {
  if (tipo == "39") return "BOLETA ELECTRONICA";
  if (tipo == "41") return "BOLETA EXENTA ELECTRONICA";
  if (tipo == "61") return "NOTA DE CREDITO ELECTRONICA";
  return "DOCUMENTO TRIBUTARIO ELECTRONICO";
}

// The library is C: its error handler records the first error instead of throwing.
void on_error(HPDF_STATUS error, HPDF_STATUS detail, void *first) {
  auto *seen = static_cast<std::string *>(first);
  // Only the first error is kept: later errors leave the message unchanged.
  if (seen->empty()) *seen = "PDF: libhpdf error " + std::to_string(error) + "/" + std::to_string(detail);
}

// Text lines cut to the paper's width (42 columns of Courier 7 pt on 80 mm).
void add(std::vector<std::string> &lines, const std::string &text) {
  constexpr size_t width = 42;
  // An empty text still adds one blank line, which the loop alone would not do; a 90-character
  // text becomes lines of 42, 42 and 6 characters.
  if (text.empty()) lines.emplace_back();
  for (size_t at = 0; at < text.size(); at += width) lines.push_back(text.substr(at, width));
}

std::string right(const std::string &label, const std::string &value) {
  const size_t width = 42;
  std::string line = label;
  // Pads so that the value ends at column 42: a 10-character label with a 5-character value gets
  // 27 spaces. When the two fill 42 columns or more, a single space separates them and add wraps
  // the result.
  if (line.size() + value.size() < width) line.append(width - line.size() - value.size(), ' ');
  else line += ' ';
  return line + value;
}

}  // namespace

// The base fonts speak WinAnsi: Latin-1 covers Spanish.
std::string receipt_pdf(xmlNode *documento) {
  xmlNode *encabezado = child(documento, "Encabezado");
  xmlNode *id = child(encabezado, "IdDoc"), *emisor = child(encabezado, "Emisor"),
          *totales = child(encabezado, "Totales");
  std::vector<std::string> lines;
  std::string razon = text(child(emisor, "RznSocEmisor"));
  // Uses RznSoc when RznSocEmisor is missing or empty.
  if (razon.empty()) razon = text(child(emisor, "RznSoc"));
  add(lines, latin1_from_utf8(razon));
  add(lines, "RUT: " + text(child(emisor, "RUTEmisor")));
  add(lines, latin1_from_utf8(text(child(emisor, "DirOrigen")) + ", " + text(child(emisor, "CmnaOrigen"))));
  add(lines, "");
  add(lines, kind(text(child(id, "TipoDTE"))));
  add(lines, "N. " + text(child(id, "Folio")) + "   Fecha " + text(child(id, "FchEmis")));
  add(lines, std::string(42, '-'));
  // Only Detalle element children are printed, in document order.
  for (xmlNode *d = documento ? documento->children : nullptr; d; d = d->next) {
    if (d->type != XML_ELEMENT_NODE || !xmlStrEqual(d->name, reinterpret_cast<const xmlChar *>("Detalle")))
      continue;
    add(lines, latin1_from_utf8(text(child(d, "NmbItem"))) + (child(d, "IndExe") ? " (EX)" : ""));
    add(lines, right("  " + text(child(d, "QtyItem")) + " x " + text(child(d, "PrcItem")),
                     text(child(d, "MontoItem"))));
  }
  add(lines, std::string(42, '-'));
  for (const char *name : {"MntNeto", "MntExe", "IVA", "MntTotal"})
    if (xmlNode *n = child(totales, name)) add(lines, right(name, text(n)));
  if (xmlNode *ted = child(documento, "TED")) {
    add(lines, "");
    add(lines, "Timbre Electronico SII");
    add(lines, text(child(ted, "FRMT")));
    add(lines, "Verifique documento: www.sii.cl");
  }

  std::string failure;
  std::unique_ptr<std::remove_pointer_t<HPDF_Doc>, decltype(&HPDF_Free)> pdf(
      HPDF_New(on_error, &failure), HPDF_Free);
  if (!pdf) throw std::runtime_error("PDF: cannot create the document");
  HPDF_SetCompressionMode(pdf.get(), HPDF_COMP_ALL);
  HPDF_Page page = HPDF_AddPage(pdf.get());
  const float size = 7, leading = 9, margin = 10;
  HPDF_Page_SetWidth(page, 227);  // 80 mm
  // The height fits every line: 20 lines give 2*10 + 9*20 = 200 points.
  HPDF_Page_SetHeight(page, 2 * margin + leading * static_cast<float>(lines.size()));
  HPDF_Font font = HPDF_GetFont(pdf.get(), "Courier", "WinAnsiEncoding");
  HPDF_Page_BeginText(page);
  HPDF_Page_SetFontAndSize(page, font, size);
  // The first baseline sits one font size below the top margin, so the first line's glyphs stay on
  // the page.
  float y = HPDF_Page_GetHeight(page) - margin - size;
  for (const std::string &line : lines) {
    HPDF_Page_TextOut(page, margin, y, line.c_str());
    y -= leading;
  }
  HPDF_Page_EndText(page);
  HPDF_SaveToStream(pdf.get());
  std::string bytes(HPDF_GetStreamSize(pdf.get()), '\0');
  HPDF_UINT32 n = static_cast<HPDF_UINT32>(bytes.size());
  HPDF_ReadFromStream(pdf.get(), reinterpret_cast<HPDF_BYTE *>(bytes.data()), &n);
  // n comes back as the count actually read, so the string is trimmed to that count.
  bytes.resize(n);
  // The error is checked only after all the calls, and the unique_ptr frees the document whether
  // or not this throws.
  if (!failure.empty()) throw std::runtime_error(failure);
  return bytes;
}

}  // namespace kor::sandbox
