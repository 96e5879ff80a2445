#pragma once

#include <libxml/tree.h>

#include <string>
#include <utility>
#include <vector>

#include "document_checks.h"

namespace kor::sandbox {

// A provider request's form pieces in the order they came.
using Pieces = std::vector<std::pair<std::string, std::string>>;

// The value of the first piece with that name; empty when there is none.
std::string piece(const Pieces &pieces, const char *name);
// The first name that comes twice (a body that names two functions); empty when none does.
std::string repeated_piece(const Pieces &pieces);

// Chilean tax number "digits-check digit": the digits without dots, the check digit 0-9 or
// K, right by modulo 11.
bool rut_valid(const std::string &rut);

// The DTE text as a provider reads it. `from_utf8_envelope`: the text was taken out of a
// UTF-8 envelope, so its own declaration's encoding no longer tells its bytes. Null when
// it is not well-formed.
XmlDoc parse_dte(const std::string &text, bool from_utf8_envelope);

// Why a provider refuses this DTE for the issuer and type the request names; empty when it
// takes it: root DTE with Documento, types 39, 41 or 61, TipoDTE and RUTEmisor as named.
std::string dte_problem(xmlDoc *dte, const std::string &rut, const std::string &tipo);

bool dte_type_known(const std::string &tipo);

}  // namespace kor::sandbox
