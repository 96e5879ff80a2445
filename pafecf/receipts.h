// Reading the authority's answer to a receipt query.
#pragma once

#include <pugixml.hpp>
#include <string>

namespace kor {

// What a query answer makes of a report's row.
struct DesfechoConsulta {
  std::string recibo, status, observacao;
  std::string operacao, processamento;  // the answer's codes
  bool sucesso = false;                 // operation "0", processing "1": accepted
};

// The row's receipt, status and observation after the answer `resposta` (RespostaManutencao)
// to the query of `recibo`, a row whose status was `status`. An operation code the
// authority's layout does not name, or a processing code it does not name, keeps the receipt
// and the status and stores the codes and description as the observation; an answer without
// its receipt keeps the receipt that was queried.
DesfechoConsulta ler_resposta_consulta(const pugi::xml_node& resposta, const std::string& recibo,
                                       const std::string& status);

}  // namespace kor
