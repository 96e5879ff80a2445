// The PDF of an issued DTE on disk, and its print command.
#pragma once

#include <filesystem>
#include <string>

#include "hostlib/datetime.h"

namespace kor {

// Writes the decoded Base64 `pdf` to Dados/DTE_PDF/<dd-mm-yyyy>/<folio>.pdf under the base
// directory and returns the file. Throws std::invalid_argument for a folio that cannot be a
// file name or a text that is not Base64, std::runtime_error when the file cannot be written.
std::filesystem::path gravarPdfDTE(const std::string& pdf, const std::string& folio, const DateTime& dia);

// Starts the configured print command (dte_print_command()) on `file` without waiting; does
// nothing when none is configured. Throws std::runtime_error when it cannot start.
void imprimirPdfDTE(const std::filesystem::path& file);

}  // namespace kor
