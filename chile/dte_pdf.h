// The PDF of an issued DTE on disk, and its print command.
#pragma once

#include <filesystem>
#include <string>

#include "hostlib/datetime.h"

namespace kor {

// Writes the decoded Base64 `pdf` to Dados/DTE_PDF/<dd-mm-yyyy>/<tipo>-<folio>.pdf under the
// base directory and returns the file. Each document type has its own folio series, so the
// type keeps a credit note from overwriting the boleta of the same folio. Throws
// std::invalid_argument for a type or folio that cannot be part of a file name or a text that
// is not a Base64 PDF, std::runtime_error when the file cannot be written.
std::filesystem::path gravarPdfDTE(const std::string& pdf, const std::string& tipo, const std::string& folio,
                                   const DateTime& dia);

// Starts the configured print command (dte_print_command()) on `file` without waiting; does
// nothing when none is configured. Throws std::runtime_error when it cannot start.
void imprimirPdfDTE(const std::filesystem::path& file);

}  // namespace kor
