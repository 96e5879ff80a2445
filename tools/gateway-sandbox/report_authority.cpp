/*
 * Simulates an authority that receives fiscal report files (transmiteFisco) and answers queries
 * about their processing (consultaXmlFisco). Each accepted report gets a receipt number, which is
 * written to a tab-separated journal in the state directory. apply replays the journal at
 * construction and also handles each newly appended line, so recibos_, sequence_ and the file stay
 * in step. A query counts against its receipt, and once the earlier queries reach queries_waiting,
 * the answer turns from waiting (0) to success (1), which is then recorded. Decisions added on
 * demand override both answers; take consumes them.
 */
#include "report_authority.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <stdexcept>
#include <vector>

#include "codec.h"
#include "document_checks.h"

namespace kor::sandbox {
namespace {

const char *kDecl = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>";
const char *kSemPermissao = "Não possui permissão de acesso ao recibo";

std::string field(const Form &form, const char *name) {
  auto it = form.find(name);
  return it == form.end() ? std::string() : it->second;
}

// Only the value is escaped; element names are fixed literals.
std::string tag(const char *name, const std::string &value) {
  return std::string("<") + name + ">" + xml_escape(value) + "</" + name + ">";
}

std::string resposta(const std::string &codigo, const std::string &recibo, const std::string &mensagem) {
  return std::string(kDecl) + "<Resposta>" + tag("SituacaoProcessamentoCodigo", codigo) + tag("Recibo", recibo) +
         tag("Mensagem", mensagem) + "</Resposta>";
}

std::string resposta_manutencao(const std::string &operacao, const std::string &descricao,
                                const std::string &recibo, const std::string &processamento) {
  std::string body = std::string(kDecl) + "<RespostaManutencao>" + tag("SituacaoOperacaoCodigo", operacao) +
                     tag("SituacaoOperacaoDescricao", descricao) + "<Arquivo>" + tag("Recibo", recibo);
  // The processing code and its text appear only when one is given; error answers pass an empty
  // code.
  if (!processamento.empty())
    body += tag("SituacaoProcessamentoCodigo", processamento) +
            tag("SituacaoProcessamentoDescricao", report_processing_text(processamento));
  return body + "</Arquivo></RespostaManutencao>";
}

// Why the report cannot be received: not well-formed, a namespace outside the signature,
// no Mensagem, or a Mensagem signature that does not verify. Empty when it can.
std::string report_problem(xmlDoc *doc, const char *root_name) {
  if (!doc) return "XML mal formado";
  xmlNode *root = xmlDocGetRootElement(doc);
  if (!root || std::strcmp(reinterpret_cast<const char *>(root->name), root_name) != 0)
    return std::string("elemento raiz diferente de ") + root_name;
  // Walks the tree with a stack. The first Signature reached is kept, and no Signature subtree is
  // searched, so namespaces inside a signature are allowed.
  xmlNode *signature = nullptr;
  std::vector<xmlNode *> pending{root};
  while (!pending.empty()) {
    xmlNode *n = pending.back();
    pending.pop_back();
    if (std::strcmp(reinterpret_cast<const char *>(n->name), "Signature") == 0) {
      signature = signature ? signature : n;
      continue;
    }
    if (n->ns) return "o documento nao deve ter namespace (elemento " + std::string(reinterpret_cast<const char *>(n->name)) + ")";
    for (xmlNode *c = n->children; c; c = c->next)
      if (c->type == XML_ELEMENT_NODE) pending.push_back(c);
  }
  if (!child(root, "Mensagem")) return "documento sem Mensagem";
  if (const std::string p = signature_problem(doc, signature, ""); !p.empty()) return "Mensagem: " + p;
  return {};
}

}  // namespace

// Codes without a listed text become "Situacao <code>".
std::string report_processing_text(const std::string &codigo) {
  if (codigo == "0") return "Aguardando processamento";
  if (codigo == "1") return "Sucesso";
  if (codigo == "2") return "Arquivo rejeitado no processamento";
  if (codigo == "3") return "Arquivo cancelado";
  return "Situacao " + codigo;
}

ReportDecision parse_report_decision(const Form &form) {
  static const char *known[] = {"funcao", "operacao", "processamento", "descricao", "recibo", "count", "clear"};
  // Field names outside the known list are rejected, so a misspelt field fails instead of being
  // ignored.
  for (const auto &[name, ignored] : form) {
    bool ok = false;
    for (const char *k : known) ok = ok || name == k;
    if (!ok) throw std::invalid_argument("unknown decision field '" + name + "'");
  }
  ReportDecision d;
  d.funcao = field(form, "funcao");
  if (d.funcao != "transmiteFisco" && d.funcao != "consultaXmlFisco")
    throw std::invalid_argument("funcao must be transmiteFisco or consultaXmlFisco");
  d.clear = field(form, "clear") == "1";
  d.operacao = field(form, "operacao");
  d.processamento = field(form, "processamento");
  d.descricao = field(form, "descricao");
  d.recibo = field(form, "recibo");
  // A clear decision only removes stored decisions, so the remaining checks do not apply to it.
  if (d.clear) return d;
  if (d.funcao == "transmiteFisco") {
    if (!d.operacao.empty() || !d.recibo.empty())
      throw std::invalid_argument("operacao and recibo are for consultaXmlFisco");
    if (!all_digits(d.processamento)) throw std::invalid_argument("processamento must be digits");
  } else {
    // operacao defaults to 0, a successful query, and that case then requires a processamento
    // code.
    if (d.operacao.empty()) d.operacao = "0";
    if (!all_digits(d.operacao)) throw std::invalid_argument("operacao must be digits");
    if (!d.processamento.empty() && !all_digits(d.processamento))
      throw std::invalid_argument("processamento must be digits");
    if (d.operacao == "0" && d.processamento.empty())
      throw std::invalid_argument("operacao 0 needs processamento");
  }
  for (const auto *v : {&d.descricao, &d.recibo})
    if (v->find_first_of("\t\r\n") != std::string::npos || v->size() > 500)
      throw std::invalid_argument("descricao and recibo: one line of at most 500 bytes");
  if (const std::string count = field(form, "count"); !count.empty()) {
    // Only -1 or plain digits are accepted; a digit string too large for int makes std::stoi throw
    // std::out_of_range.
    if (count != "-1" && !all_digits(count)) throw std::invalid_argument("count must be a number");
    d.count = std::stoi(count);
  }
  return d;
}

// The journal calls apply for each line already in the file, which rebuilds recibos_ and sequence_
// before any request is served.
ReportAuthority::ReportAuthority(const std::filesystem::path &state_dir, int queries_waiting)
    : path_(state_dir / "reports-authority.tsv"),
      queries_waiting_(queries_waiting),
      journal_(path_, [this](const std::string &line, size_t number) { apply(line, number); }) {}

// Lines: RECIBO <recibo> <root> | CONSULTA <recibo> | PROCESSADO <recibo> <code>
void ReportAuthority::apply(const std::string &line, size_t number) {
  const auto f = split_tabs(line);
  const auto bad = [&] {
    return std::runtime_error(path_.string() + " line " + std::to_string(number) + " cannot be read: " + line);
  };
  if (f[0] == "RECIBO" && f.size() == 3) {
    recibos_[f[1]] = Recibo{f[2], 0, ""};
    // The sequence is the number after the two-letter prefix: RZ0000000000000007 gives 7, so the
    // next receipt uses 8.
    if (f[1].size() > 2 && all_digits(f[1].substr(2))) sequence_ = std::max(sequence_, std::stoll(f[1].substr(2)));
  } else if (f[0] == "CONSULTA" && f.size() == 2 && recibos_.count(f[1])) {
    ++recibos_[f[1]].consultas;
  } else if (f[0] == "PROCESSADO" && f.size() == 3 && recibos_.count(f[1])) {
    recibos_[f[1]].processamento = f[2];
  } else {
    throw bad();
  }
}

void ReportAuthority::append(const std::string &line) {
  // Written to the journal first, then applied; 0 stands for a line that does not come from
  // reading the file.
  journal_.append(line);
  apply(line, 0);
}

void ReportAuthority::add(const ReportDecision &decision) {
  std::lock_guard lock(mutex_);
  if (decision.clear) {
    // Removes the decisions for the same funcao: all of them when no receipt is given, otherwise
    // only those aimed at that receipt.
    std::erase_if(decisions_, [&](const ReportDecision &d) {
      return d.funcao == decision.funcao && (decision.recibo.empty() || d.recibo == decision.recibo);
    });
    return;
  }
  // A decision with count 0 would never be used, so it is not stored.
  if (decision.count != 0) decisions_.push_back(decision);
}

// Those for the receipt first, then the others in the order given.
std::optional<ReportDecision> ReportAuthority::take(const std::string &funcao, const std::string &recibo) {
  auto pick = decisions_.end();
  for (auto it = decisions_.begin(); it != decisions_.end(); ++it) {
    if (it->funcao != funcao) continue;
    // A decision aimed at this receipt wins at once; otherwise the first general decision for the
    // funcao is taken.
    if (!it->recibo.empty()) {
      if (it->recibo == recibo) {
        pick = it;
        break;
      }
    } else if (pick == decisions_.end()) {
      pick = it;
    }
  }
  if (pick == decisions_.end()) return std::nullopt;
  ReportDecision chosen = *pick;
  // The decision is copied before the erase invalidates pick. A positive count drops by one per
  // use and the decision is removed at zero, while -1 never runs out.
  if (pick->count > 0 && --pick->count == 0) decisions_.erase(pick);
  return chosen;
}

Answer ReportAuthority::transmiteFisco(const Form &form) {
  std::lock_guard lock(mutex_);
  XmlDoc doc = parse_document(field(form, "P_XML"));
  xmlNode *root = doc ? xmlDocGetRootElement(doc.get()) : nullptr;
  const std::string documento = root ? reinterpret_cast<const char *>(root->name) : "";
  // Without a decision, only ReducaoZ and Estoque are accepted, so the RF prefix appears only when
  // a decision accepts some other document.
  const std::string prefixo = documento == "ReducaoZ" ? "RZ" : documento == "Estoque" ? "ES" : "RF";

  std::string codigo = "0", mensagem;
  // A matching decision replaces all checks: code 0 accepts the report, and any other code rejects
  // it with that code.
  if (auto d = take("transmiteFisco", "")) {
    codigo = d->processamento;
    mensagem = d->descricao.empty() ? (codigo == "0" ? "Arquivo recebido com sucesso" : "Arquivo rejeitado")
                                    : d->descricao;
  } else if (const std::string p = report_problem(doc.get(), documento.empty() ? "?" : documento.c_str());
             !p.empty() || (documento != "ReducaoZ" && documento != "Estoque")) {
    codigo = "1";
    mensagem = "Arquivo rejeitado: " + (p.empty() ? "documento " + documento + " desconhecido" : p);
  } else {
    mensagem = "Arquivo recebido com sucesso";
  }
  // Rejected reports get no receipt, and nothing is written to the journal.
  if (codigo != "0") return {resposta(codigo, "", mensagem), "transmiteFisco " + codigo + " " + mensagem};

  char numero[24];
  // The next sequence number, zero-padded to 16 digits: sequence_ 7 gives RZ0000000000000008. The
  // append below raises sequence_ through apply.
  std::snprintf(numero, sizeof numero, "%016lld", sequence_ + 1);
  const std::string recibo = prefixo + numero;
  // "?" keeps the line at three fields when there is no root, so that it still replays.
  append("RECIBO\t" + recibo + "\t" + (documento.empty() ? "?" : documento));
  return {resposta("0", recibo, mensagem), "transmiteFisco 0 Recibo " + recibo};
}

Answer ReportAuthority::consultaXmlFisco(const Form &form) {
  std::lock_guard lock(mutex_);
  XmlDoc doc = parse_document(field(form, "P_XML"));
  // The receipt comes from Mensagem/Recibo and is empty when the body does not parse.
  const std::string recibo = doc ? text(child(child(xmlDocGetRootElement(doc.get()), "Mensagem"), "Recibo")) : "";

  const auto d = take("consultaXmlFisco", recibo);
  const auto it = recibos_.find(recibo);
  // A decision with a non-zero operacao answers with that failed operation; operacao 3 defaults to
  // the no-permission text.
  if (d && d->operacao != "0") {
    const std::string descricao =
        !d->descricao.empty() ? d->descricao
        : d->operacao == "3"  ? kSemPermissao
                              : "Erro na operacao " + d->operacao;
    return {resposta_manutencao(d->operacao, descricao, recibo, ""),
            "consultaXmlFisco operacao " + d->operacao + " " + descricao};
  }
  // Signature checks and the unknown-receipt check run only without a decision, so a decision with
  // operacao 0 bypasses both.
  if (!d) {
    if (const std::string p = report_problem(doc.get(), "Manutencao"); !p.empty())
      return {resposta_manutencao("9999", "Consulta rejeitada: " + p, recibo, ""), "consultaXmlFisco 9999 " + p};
    if (it == recibos_.end())
      return {resposta_manutencao("2", "Recibo " + recibo + " nao encontrado", recibo, ""),
              "consultaXmlFisco 2 recibo desconhecido"};
  }

  // A decision's code comes first, then the code recorded for the receipt, then the waiting rule.
  std::string processamento;
  if (d) {
    processamento = d->processamento;
  } else if (!it->second.processamento.empty()) {
    processamento = it->second.processamento;
  } else {
    // With queries_waiting 2, the queries made with consultas 0 and 1 get 0 (waiting), and the
    // third gets 1.
    processamento = it->second.consultas < queries_waiting_ ? "0" : "1";
  }
  // A receipt that is unknown but answered by a decision leaves no trace in the journal.
  if (it != recibos_.end()) {
    append("CONSULTA\t" + recibo);
    // Final codes 1, 2 and 3 are recorded once, and later queries keep returning the recorded
    // code.
    if ((processamento == "1" || processamento == "2" || processamento == "3") &&
        it->second.processamento.empty())
      append("PROCESSADO\t" + recibo + "\t" + processamento);
  }
  std::string body = resposta_manutencao("0", "OK", recibo, processamento);
  // The decision's descricao replaces the standard text for the processing code.
  if (d && !d->descricao.empty()) {
    const std::string padrao = tag("SituacaoProcessamentoDescricao", report_processing_text(processamento));
    body.replace(body.find(padrao), padrao.size(), tag("SituacaoProcessamentoDescricao", d->descricao));
  }
  return {std::move(body), "consultaXmlFisco 0 processamento " + processamento + " recibo " + recibo};
}

}  // namespace kor::sandbox
