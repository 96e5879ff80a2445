/*
 * Decodes a provider's Base64 PDF and refuses it unless it starts with the PDF signature. It then
 * stores the file in a folder for that day, named by document type and folio, and can pass the
 * stored file to a configured print command that runs detached.
 */
#include "chile/dte_pdf.h"

#include <stdexcept>

#include "hostlib/digest.h"
#include "hostlib/files.h"
#include "hostlib/process.h"
#include "hostlib/settings.h"

namespace kor {

std::filesystem::path gravarPdfDTE(const std::string& pdf, const std::string& tipo, const std::string& folio,
                                   const DateTime& dia) {
  check_path_component(tipo, "document type");
  check_path_component(folio, "folio");
  const std::string bytes = decodeBase64(pdf);
  // rfind from position 0 matches only at the start, so the decoded bytes must begin with the PDF
  // signature.
  if (bytes.rfind("%PDF-", 0) != 0) throw std::invalid_argument("the provider's PDF is not a PDF document");
  const auto dir = base_dir() / "Dados" / "DTE_PDF" / dia.format("dd-mm-yyyy");
  std::filesystem::create_directories(dir);
  const auto file = dir / (tipo + "-" + folio + ".pdf");
  save_file(file, bytes);
  return file;
}

void imprimirPdfDTE(const std::filesystem::path& file) {
  const std::string command = dte_print_command();
  // A command that is empty or holds only spaces and tabs means no printing is done.
  if (command.find_first_not_of(" \t") == std::string::npos) return;
  start_detached(command_words(command, file.string()));
}

}  // namespace kor
