// kor-pos: stands in for the point-of-sale host. It owns the host database (creates it, closes
// sales, stores keys) and calls the package through its C entry points, loaded with dlopen.
#include <CLI/CLI.hpp>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "hostlib/database.h"
#include "hostlib/host_database.h"
#include "tools/pos/package_loader.h"

namespace fs = std::filesystem;
using namespace kor;
using kor::pos::Package;

namespace {

// One set of options shared by every subcommand; each subcommand that reads `sale` makes --sale
// required, so the "1" default is not used by them.
struct Options {
  std::string library;
  std::string connection;
  std::string base_dir;
  std::string db_dir = KOR_DEFAULT_DB_DIR;
  std::string branch = "0001";
  std::string register_ = "001";
  std::string store = "001";
  std::string sale = "1";
  bool no_demo = false;
};

// Codes 0, 2 and 3 get words; every other code, 1 included, prints as "message".
const char* kinds(int tipo) {
  switch (tipo) {
    case 0: return "information";
    case 2: return "warning";
    case 3: return "error";
  }
  return "message";
}

// The message handler registered with the package: it uses only the text, the detail and the type,
// and prints the detail on an indented line when it is not empty.
void show_message(void*, const char* texto, const char* detalhe, const char*, const char*, int tipo,
                  const char*, const char*) {
  std::printf("[operator %s] %s\n", kinds(tipo), texto);
  if (detalhe && *detalhe) std::printf("    %s\n", detalhe);
}

// Only prints the text; nothing goes back to the package.
void show_dialog(void*, const char* texto) { std::printf("[operator dialog] %s\n", texto); }

// The host's own view of the sale, to compute and store its access key.
const Query qrySaleForKey{
    "qrySaleForKey",
    {.all = "SELECT VE.NRNOTAFISCALCE, VE.DTEMISSAONFCE, FI.NRINSJURFILI, ES.CDESTADOIBGE "
            "FROM VENDA VE JOIN FILIAL FI ON FI.CDFILIAL = VE.CDFILIAL "
            "LEFT JOIN ENDEFILI EF ON EF.CDFILIAL = FI.CDFILIAL AND EF.IDTPENDEFILI = FI.IDENDEMISFIL "
            "LEFT JOIN INSCRESTAD IE ON IE.CDINSCESTA = FI.CDINSCESTA AND IE.CDEMPRESA = FI.CDEMPRESA "
            "JOIN ESTADO ES ON ES.SGESTADO = COALESCE(IE.SGESTADO, EF.SGESTADO) "
            "WHERE VE.CDFILIAL = :P_CDFILIAL AND VE.CDCAIXA = :P_CDCAIXA AND VE.NRSEQVENDA = :P_NRSEQVENDA"}};

// draw_key requires this to change exactly one row.
const Query updSaleKey{
    "updSaleKey",
    {.all = "UPDATE VENDA SET NRACESSONFCE = :P_NRACESSONFCE, NRLANCTONFCE = :P_NRLANCTONFCE "
            "WHERE CDFILIAL = :P_CDFILIAL AND CDCAIXA = :P_CDCAIXA AND NRSEQVENDA = :P_NRSEQVENDA"}};

// NRSEQ is the register's count of sales plus one and NRNOTA the highest numeric note plus one, 1
// when there is none; three sales with notes 5, 6 and 7 give NRSEQ 4 and NRNOTA 8.
const Query qryNextSale{
    "qryNextSale",
    {.all = "SELECT COUNT(*) + 1 AS NRSEQ, COALESCE(MAX(CAST(NRNOTAFISCALCE AS INTEGER)), 0) + 1 AS NRNOTA FROM VENDA "
            "WHERE CDFILIAL = :P_CDFILIAL AND CDCAIXA = :P_CDCAIXA"}};

// What the host passes to the status calls: the branch's gateway, certificate, versions and
// the authority's status address for the branch's state and environment.
const Query qryServiceParams{
    "qryServiceParams",
    {.all = "SELECT PV.NRCERTDIGNFCE, PV.IDAMBTRABNFCE, PV.CDVERSAOXMLNFCE, PV.CDVERSAOQRCNFCE, PV.CDURLWSNFC, "
            "PV.NRTIMEOUTNFCE, ES.SGESTADO, ES.CDESTADOIBGE, WS.WSSTATUSNFC "
            "FROM PARAVEND PV JOIN FILIAL FI ON FI.CDFILIAL = PV.CDFILIAL "
            "LEFT JOIN ENDEFILI EF ON EF.CDFILIAL = FI.CDFILIAL AND EF.IDTPENDEFILI = FI.IDENDEMISFIL "
            "LEFT JOIN INSCRESTAD IE ON IE.CDINSCESTA = FI.CDINSCESTA AND IE.CDEMPRESA = FI.CDEMPRESA "
            "JOIN ESTADO ES ON ES.SGESTADO = COALESCE(IE.SGESTADO, EF.SGESTADO) "
            "LEFT JOIN WEBSERVICE WS ON WS.IDSERVICO = 'NFC' AND WS.IDAMBIENTE = PV.IDAMBTRABNFCE "
            "AND WS.SGESTADO = ES.SGESTADO "
            "WHERE PV.CDFILIAL = :P_CDFILIAL"}};

// What the host passes to gerarXmlNFCe besides the sale's key.
const Query qrySaleDocument{
    "qrySaleDocument",
    {.all = "SELECT VE.CDLOJA, VE.NRACESSONFCE, PV.IDEXIBMSGREJNFCE FROM VENDA VE "
            "JOIN PARAVEND PV ON PV.CDFILIAL = VE.CDFILIAL "
            "WHERE VE.CDFILIAL = :P_CDFILIAL AND VE.CDCAIXA = :P_CDCAIXA AND VE.NRSEQVENDA = :P_NRSEQVENDA"}};

// The sale's row as the host's sale screen holds it when the operator cancels: the sale with
// its branch's gateway parameters, the state and the authority's event address.
const Query qrySaleToCancel{
    "qrySaleToCancel",
    {.all = "SELECT VE.*, PV.NRCERTDIGNFCE, PV.CDURLWSNFC, PV.NRTIMEOUTNFCE, PV.CDVERSAOXMLNFCE, "
            "PV.CDVERSAOQRCNFCE, PV.IDCANCEXTNFCE, ES.SGESTADO, ES.CDESTADOIBGE, WS.WSEVENTONFC "
            "FROM VENDA VE JOIN PARAVEND PV ON PV.CDFILIAL = VE.CDFILIAL "
            "JOIN FILIAL FI ON FI.CDFILIAL = VE.CDFILIAL "
            "LEFT JOIN ENDEFILI EF ON EF.CDFILIAL = FI.CDFILIAL AND EF.IDTPENDEFILI = FI.IDENDEMISFIL "
            "LEFT JOIN INSCRESTAD IE ON IE.CDINSCESTA = FI.CDINSCESTA AND IE.CDEMPRESA = FI.CDEMPRESA "
            "JOIN ESTADO ES ON ES.SGESTADO = COALESCE(IE.SGESTADO, EF.SGESTADO) "
            "LEFT JOIN WEBSERVICE WS ON WS.IDSERVICO = 'NFC' AND WS.IDAMBIENTE = VE.IDTPAMBNFCE "
            "AND WS.SGESTADO = ES.SGESTADO "
            "WHERE VE.CDFILIAL = :P_CDFILIAL AND VE.CDCAIXA = :P_CDCAIXA AND VE.NRSEQVENDA = :P_NRSEQVENDA"}};

// The sale's NFC-e as the host's sale screen shows it after issuing or cancelling.
const Query qrySaleStatus{
    "qrySaleStatus",
    {.all = "SELECT NRACESSONFCE, IDSTATUSNFCE, DSOBSSTATUSNFCE, NRPROTOCOLONFCE, NRPROTOCOLOCANC, IDXMLVALIDNFCE, "
            "IDIMPVENDA FROM VENDA "
            "WHERE CDFILIAL = :P_CDFILIAL AND CDCAIXA = :P_CDCAIXA AND NRSEQVENDA = :P_NRSEQVENDA"}};

// How the branch issues: IDUTLINTFACELE "S" through a foreign provider (IDINTBOLETCHILE "2"
// Febos, "3" the Signature integration, else Facele), IDUTLNFSVENCONS "S" service invoices.
const Query qryBranchIssuing{
    "qryBranchIssuing",
    {.all = "SELECT IDUTLINTFACELE, IDINTBOLETCHILE, IDUTLNFSVENCONS FROM PARAVEND WHERE CDFILIAL = :P_CDFILIAL"}};

// Read by issued_abroad for the CDC and the stored rDE text.
const Query qrySaleStoredDocument{
    "qrySaleStoredDocument",
    {.all = "SELECT NRACESSONFCE, DSARQXMLNFCE FROM VENDA "
            "WHERE CDFILIAL = :P_CDFILIAL AND CDCAIXA = :P_CDCAIXA AND NRSEQVENDA = :P_NRSEQVENDA"}};

// Holds a copy of the options, the loaded package and a connection that is configured on first
// use. Its constructor registers the message handler and gives the package the base directory and
// connection string before any other entry is called.
class Host {
 public:
  explicit Host(const Options& o)
      : options_(o), package_(o.library.empty() ? pos::default_library_path() : o.library) {
    // Registered first, so messages raised during the calls that follow are printed.
    package_.get<decltype(&kor94000_set_message_handler)>("kor94000_set_message_handler")(show_message,
                                                                                          show_dialog, nullptr);
    // kor-pos decides the host's directory once and tells the package, so both look in one place.
    fs::create_directories(base_dir());
    package_.get<decltype(&kor94000_set_base_dir)>("kor94000_set_base_dir")(base_dir().c_str());
    package_.get<decltype(&kor94000_set_connection_string)>("kor94000_set_connection_string")(
        connection_string().c_str());
  }

  // --conn, then a non-empty $KOR94000_CONNECTION, then a SQLite file host.db in the base
  // directory.
  std::string connection_string() const {
    if (!options_.connection.empty()) return options_.connection;
    if (const char* env = std::getenv("KOR94000_CONNECTION"); env && *env) return env;
    return sqlite_connection_string((base_dir() / "host.db").string());
  }

  Connection& db() {
    // The connection string is only set while no connection is open.
    if (!db_.connected()) db_.connection_string = connection_string();
    return db_;
  }

  void create_db() {
    auto conn = connection_string();
    // For a SQLite backend the file is deleted first, so the database is built from nothing; other
    // backends are created where they are.
    if (auto [backend, rest] = split_connection_string(conn); backend == "sqlite3" || backend == "sqlite") {
      if (auto file = sqlite_database_file(rest); !file.empty()) fs::remove(file);
    }
    // Set before create_host_database builds the schema; demo rows are added unless --no-demo.
    db().create_database = true;
    create_host_database(db(), options_.db_dir, !options_.no_demo);
    std::printf("database created: %s%s\n", conn.c_str(), options_.no_demo ? "" : " (with demo data)");
  }

  std::string close_sale() {
    auto next = db().query(qryNextSale, {{"P_CDFILIAL", options_.branch}, {"P_CDCAIXA", options_.register_}});
    std::string seq = std::to_string(next.integer("NRSEQ"));
    // Left-padded with zeros to ten digits: NRSEQ 4 becomes "0000000004"; ten digits or more stay
    // as they are.
    if (seq.size() < 10) seq = std::string(10 - seq.size(), '0') + seq;
    long long nota = next.integer("NRNOTA");
    insert_demo_sale(db(), options_.db_dir, seq, nota, now());
    std::printf("sale closed: branch %s register %s sale %s note %lld\n", options_.branch.c_str(),
                options_.register_.c_str(), seq.c_str(), nota);
    return seq;
  }

  std::string series() {
    // Each package entry is fetched by its exported name, typed through the declaration it
    // matches.
    auto fn = package_.get<decltype(&getNumeroSerieNFCe)>("getNumeroSerieNFCe");
    return package_.take(fn(options_.branch.c_str(), options_.register_.c_str()));
  }

  std::string draw_key(const std::string& sale) {
    Params key{{"P_CDFILIAL", options_.branch}, {"P_CDCAIXA", options_.register_}, {"P_NRSEQVENDA", sale}};
    auto row = db().query(qrySaleForKey, key);
    if (row.empty()) throw std::runtime_error("sale " + sale + " not found");
    std::string serie = series();
    // A sale with no emission date uses the current time.
    auto when = row.datetime("DTEMISSAONFCE").value_or(now());
    auto gerar = package_.get<decltype(&gerarChaveAcessoNFCe)>("gerarChaveAcessoNFCe");
    char* raw = gerar(row.text("CDESTADOIBGE").c_str(), row.text("NRINSJURFILI").c_str(), serie.c_str(),
                      std::to_string(row.integer("NRNOTAFISCALCE")).c_str(), "1", "", when.iso().c_str());
    // A null key means the package failed; its last error says why.
    if (!raw) throw std::runtime_error(std::string("gerarChaveAcessoNFCe: ") + last_error());
    std::string chave = package_.take(raw);
    // Anything but 44 characters is treated as no key.
    if (chave.size() != 44) throw std::runtime_error("the package returned no valid key: " + chave);
    // Two-digit day of emission plus the 8 key characters from offset 35: day 07 gives "07"
    // followed by key[35..42], ten characters.
    std::string lancto = when.format("dd") + chave.substr(35, 8);
    Params upd = key;
    upd.emplace_back("P_NRACESSONFCE", chave);
    upd.emplace_back("P_NRLANCTONFCE", lancto);
    if (db().execute(updSaleKey, upd) != 1) throw std::runtime_error("the key of sale " + sale + " was not stored");
    // The "kor-pos:" prefix is what the demo later looks for in the log.
    log("kor-pos: chave da venda " + sale + " = " + chave);
    return chave;
  }

  // Builds and signs the sale's NFC-e through the package (TrdmFuncoesNFCe_gerarXmlNFCe) and
  // returns the path of the document file. `assinado` tells whether the gateway signed it; an
  // unsigned document is saved as "(Sem Assinatura)". No file at all is an error.
  std::string build_document(const std::string& sale, bool& assinado) {
    Params key{{"P_CDFILIAL", options_.branch}, {"P_CDCAIXA", options_.register_}, {"P_NRSEQVENDA", sale}};
    auto row = db().query(qrySaleDocument, key);
    if (row.empty()) throw std::runtime_error("sale " + sale + " not found");
    // The key must have been drawn first, because the document's file name is built from it.
    if (row.text("NRACESSONFCE").empty()) throw std::runtime_error("sale " + sale + " has no access key (draw-key)");
    auto gerar = package_.get<decltype(&TrdmFuncoesNFCe_gerarXmlNFCe)>("TrdmFuncoesNFCe_gerarXmlNFCe");
    assinado = gerar(options_.branch.c_str(), options_.register_.c_str(), row.text("CDLOJA").c_str(), sale.c_str(),
                     "1", row.text("IDEXIBMSGREJNFCE").c_str());
    // The path is rebuilt from the current day, the branch and the register, so the file must be
    // where the package wrote it that same day.
    const fs::path pasta = base_dir() / "Dados" / "XML_NFCe" /
                           (options_.branch + "-" + options_.register_ + "-" + now().format("yyyy-mm-dd"));
    const std::string nome = "NFCe" + row.text("NRACESSONFCE");
    const fs::path arquivo = pasta / (nome + (assinado ? ".xml" : "(Sem Assinatura).xml"));
    if (!fs::exists(arquivo))
      throw std::runtime_error("gerarXmlNFCe wrote no document; the log says: " + last_log_line());
    return arquivo.string();
  }

  // Issues the sale's NFC-e through NFCeOnline and prints what the package returned and the
  // sale's row afterwards. True when authorised online.
  bool issue(const std::string& sale) {
    Rowset para = db().query(qryBranchIssuing, {{"P_CDFILIAL", options_.branch}});
    // IDUTLINTFACELE "S" picks the foreign provider; service invoices count only when no provider
    // is set, and with no PARAVEND row the sale takes the NFC-e path.
    const bool provedor = !para.empty() && para.text("IDUTLINTFACELE") == "S";
    const bool servicos = !para.empty() && !provedor && para.text("IDUTLNFSVENCONS") == "S";
    const std::string selecao = provedor ? para.text("IDINTBOLETCHILE") : "";
    auto fn = package_.get<decltype(&NFCeOnline)>("NFCeOnline");
    char *chave = nullptr, *link = nullptr, *retorno = nullptr;
    // The return says authorised; a non-null key without authorisation is read as offline
    // contingency.
    const bool autorizada =
        fn(&chave, &link, &retorno, options_.branch.c_str(), options_.register_.c_str(), sale.c_str());
    const bool atribuidas = chave != nullptr;
    // Each string the package handed back is taken only when it is non-null.
    const std::string c = chave ? package_.take(chave) : "", l = link ? package_.take(link) : "",
                      r = retorno ? package_.take(retorno) : "";
    // The service-invoice path reports and returns without reading the sale's row.
    if (servicos) {
      std::printf("path:         service invoices (no NFC-e)\nissued:       %s\n", autorizada ? "yes" : "no");
      return autorizada;
    }
    // The provider path reports through issued_abroad instead of the NFC-e lines below.
    if (provedor) return issued_abroad(sale, selecao, autorizada);
    std::printf("issued:       %s\n", autorizada ? "authorised online" : atribuidas ? "offline contingency" : "failed");
    std::printf("access key:   %s\nQR link:      %s\nreturn:       %s\n", c.c_str(), l.c_str(), r.c_str());
    Rowset row = db().query(qrySaleStatus, {{"P_CDFILIAL", options_.branch}, {"P_CDCAIXA", options_.register_},
                                            {"P_NRSEQVENDA", sale}});
    if (row.empty()) throw std::runtime_error("sale " + sale + " not found");
    // IDXMLVALIDNFCE "S" reads as a valid document; any other value as not valid.
    std::printf("sale status:  %s - %s\nstored key:   %s\nprotocol:     %s\ndocument:     %s\nprint flag:   %s\n",
                row.text("IDSTATUSNFCE").c_str(), row.text("DSOBSSTATUSNFCE").c_str(), row.text("NRACESSONFCE").c_str(),
                row.text("NRPROTOCOLONFCE").c_str(), row.text("IDXMLVALIDNFCE") == "S" ? "valid" : "NOT valid",
                row.text("IDIMPVENDA").c_str());
    return autorizada;
  }

  // What NFCeOnline did on an outlet handed to a foreign provider: the outcome, the sale's
  // status and, for the Signature integration, the CDC and the stored rDE written to
  // Dados/XML_rDE/<branch>-<register>-<date>/rDE<CDC>.xml.
  bool issued_abroad(const std::string& sale, const std::string& selecao, bool ok) {
    const Params key{{"P_CDFILIAL", options_.branch}, {"P_CDCAIXA", options_.register_}, {"P_NRSEQVENDA", sale}};
    Rowset row = db().query(qrySaleStatus, key);
    if (row.empty()) throw std::runtime_error("sale " + sale + " not found");
    // "3" is the Signature integration; "2" has its own label, and any other value gets the
    // default Chilean label.
    const char* caminho = selecao == "3" ? "Signature integration (Paraguay)" : selecao == "2" ? "Febos (Chile)"
                                                                                               : "Facele (Chile)";
    std::printf("path:         %s\n", caminho);
    std::printf("sale status:  %s - %s\n", row.text("IDSTATUSNFCE").c_str(), row.text("DSOBSSTATUSNFCE").c_str());
    // Only the Signature integration stores a document to write out.
    if (selecao != "3") {
      std::printf("issued:       %s\nidentifier:   %s\n", ok ? "yes" : "no", row.text("NRACESSONFCE").c_str());
      return ok;
    }
    // A failure is split by the sale's status: "R" means rejected with a contingency document
    // stored.
    std::printf("issued:       %s\n", ok                                  ? "approved"
                                      : row.text("IDSTATUSNFCE") == "R" ? "rejected (contingency document stored)"
                                                                          : "failed");
    Rowset doc = db().query(qrySaleStoredDocument, key);
    const std::string cdc = doc.text("NRACESSONFCE"), xml = doc.text("DSARQXMLNFCE");
    std::printf("CDC:          %s\n", cdc.c_str());
    // A file is written only when XML is stored and the CDC has no character but digits, since the
    // CDC becomes part of the file name.
    if (xml.empty() || cdc.find_first_not_of("0123456789") != std::string::npos) {
      std::printf("document:     (none stored)\n");
      return ok;
    }
    const fs::path pasta = base_dir() / "Dados" / "XML_rDE" /
                           (options_.branch + "-" + options_.register_ + "-" + now().format("yyyy-mm-dd"));
    fs::create_directories(pasta);
    const fs::path arquivo = pasta / ("rDE" + cdc + ".xml");
    // Binary mode writes the stored text byte for byte; the stream closes at the end of the
    // statement.
    std::ofstream(arquivo, std::ios::binary) << xml;
    std::printf("document:     %s\n", arquivo.string().c_str());
    return ok;
  }

  // Issues the sale's DTE (a boleta, or with tipo "61" a credit note) through the branch's
  // Chilean provider and prints the outcome, the sale's row and the stored PDF's path.
  bool dte(const std::string& sale, const std::string& tipo) {
    Rowset pv = db().query({"qryDteProvider", {.all = "SELECT IDINTBOLETCHILE, DSURLWSFACELE FROM PARAVEND "
                                                      "WHERE CDFILIAL = :P_CDFILIAL"}},
                           {{"P_CDFILIAL", options_.branch}});
    if (pv.empty()) throw std::runtime_error("branch " + options_.branch + " has no PARAVEND row");
    // IDINTBOLETCHILE "2" picks the second provider's exchange; any other value uses the default
    // one.
    const bool febos = pv.text("IDINTBOLETCHILE") == "2";
    using Exchange = decltype(&TrdmFuncoesNFCe_conectaWebServiceFacele);
    // Both exchanges share one C signature, so one function-pointer type serves either entry.
    const Exchange fn = package_.get<Exchange>(febos ? "TrdmFuncoesNFCe_conectaWebServiceFebos"
                                                     : "TrdmFuncoesNFCe_conectaWebServiceFacele");
    const bool ok = fn(options_.branch.c_str(), options_.register_.c_str(), sale.c_str(),
                       pv.text("DSURLWSFACELE").c_str(), tipo.c_str());
    // The stored PDF is asked for only on the default provider's path.
    const std::string pdf =
        febos ? std::string() : package_.take(package_.get<decltype(&TrdmFuncoesNFCe_FArquivoPdfDTE)>(
                                                  "TrdmFuncoesNFCe_FArquivoPdfDTE")());
    Rowset row = db().query({"qryDteStatus", {.all = "SELECT IDSTATUSNFCE, DSOBSSTATUSNFCE, NRNOTAFISCALCE, "
                                                     "CDSERIENFCE, NRACESSONFCE, NRFOLIODTECRED FROM VENDA "
                                                     "WHERE CDFILIAL = :P_CDFILIAL AND CDCAIXA = :P_CDCAIXA "
                                                     "AND NRSEQVENDA = :P_NRSEQVENDA"}},
                            {{"P_CDFILIAL", options_.branch}, {"P_CDCAIXA", options_.register_}, {"P_NRSEQVENDA", sale}});
    // The row is read after the exchange, so it shows what the exchange stored.
    if (row.empty()) throw std::runtime_error("sale " + sale + " not found");
    std::printf("provider:     %s\nissued:       %s\n", febos ? "Febos" : "Facele", ok ? "yes" : "no");
    // An empty PDF path prints as a note that depends on the provider.
    std::printf("sale status:  %s - %s\nfolio:        %s (type %s)\nidentifier:   %s\ncredit note:  %s\nPDF:          %s\n",
                row.text("IDSTATUSNFCE").c_str(), row.text("DSOBSSTATUSNFCE").c_str(),
                row.text("NRNOTAFISCALCE").c_str(), row.text("CDSERIENFCE").c_str(), row.text("NRACESSONFCE").c_str(),
                row.text("NRFOLIODTECRED").c_str(),
                pdf.empty() ? (febos ? "(Febos keeps no PDF)" : "(none stored)") : pdf.c_str());
    return ok;
  }

  // Cancels the sale through NFCeOnlineCanc with its row as name/value pairs (date-times in
  // ISO form, nulls as NULL) and prints the result and the sale's status afterwards.
  bool cancel(const std::string& sale) {
    Params key{{"P_CDFILIAL", options_.branch}, {"P_CDCAIXA", options_.register_}, {"P_NRSEQVENDA", sale}};
    Rowset row = db().query(qrySaleToCancel, key);
    if (row.empty()) throw std::runtime_error("sale " + sale + " not found");
    // Sized once and never resized, so the c_str() pointers kept in `fields` stay valid until the
    // call.
    std::vector<std::string> values(row.columns().size());
    std::vector<kor94000_field> fields;
    for (size_t i = 0; i < row.columns().size(); ++i) {
      const int col = static_cast<int>(i);
      const std::string& name = row.columns()[i];
      // A null column goes as a null value pointer.
      if (row.is_null(col)) {
        fields.push_back({name.c_str(), nullptr});
        continue;
      }
      values[i] = row.text(col);
      // Columns longer than two characters whose names start with DT, in any case, are rewritten
      // in ISO form when they parse; text that does not parse is sent as it is.
      if (name.size() > 2 && (name[0] == 'D' || name[0] == 'd') && (name[1] == 'T' || name[1] == 't'))
        if (auto d = DateTime::parse(values[i])) values[i] = d->iso();
      fields.push_back({name.c_str(), values[i].c_str()});
    }
    auto fn = package_.get<decltype(&NFCeOnlineCanc)>("NFCeOnlineCanc");
    // The names point into row.columns(), which lives until after this call.
    const bool ok = fn(fields.data(), fields.size(), options_.branch.c_str());
    // Read again after the cancel, to show the stored outcome.
    Rowset status = db().query(qrySaleStatus, key);
    std::printf("cancelled:    %s\nstatus:       %s - %s\nprotocol:     %s\n", ok ? "yes" : "no",
                status.text("IDSTATUSNFCE").c_str(), status.text("DSOBSSTATUSNFCE").c_str(),
                status.text("NRPROTOCOLOCANC").c_str());
    return ok;
  }

  // The host's directory (SQLite file, Dados/, logs): --base-dir, else $KOR94000_BASE_DIR,
  // else the current directory.
  fs::path base_dir() const {
    // Empty options and an empty environment variable are both skipped.
    if (!options_.base_dir.empty()) return options_.base_dir;
    if (const char* env = std::getenv("KOR94000_BASE_DIR"); env && *env) return env;
    return fs::current_path();
  }

  // statusServicoNFCe or dataServicoNFCe with the branch's parameters.
  bool service_call(const char* entry) {
    auto p = db().query(qryServiceParams, {{"P_CDFILIAL", options_.branch}});
    if (p.empty()) throw std::runtime_error("branch " + options_.branch + " has no PARAVEND row");
    // Both entries take statusServicoNFCe's signature, so one type serves either name.
    auto fn = package_.get<decltype(&statusServicoNFCe)>(entry);
    // The branch's PARAVEND values in the order the entry takes them, with "1" in the seventh
    // place as the host passes it.
    return fn(p.text("NRCERTDIGNFCE").c_str(), p.text("SGESTADO").c_str(), p.text("CDESTADOIBGE").c_str(),
              p.text("IDAMBTRABNFCE").c_str(), p.text("CDVERSAOXMLNFCE").c_str(), p.text("CDVERSAOQRCNFCE").c_str(),
              "1", p.text("WSSTATUSNFC").c_str(), p.text("CDURLWSNFC").c_str(), p.text("NRTIMEOUTNFCE").c_str());
  }
  bool status() { return service_call("statusServicoNFCe"); }
  bool date_check() { return service_call("dataServicoNFCe"); }

  std::string server_date() {
    return package_.take(package_.get<decltype(&getDataEmissNFCe)>("getDataEmissNFCe")());
  }

  std::string print_flag(const std::string& sale) {
    auto fn = package_.get<decltype(&TrdmFuncoesNFCe_getIdImpVenda)>("TrdmFuncoesNFCe_getIdImpVenda");
    char* raw = fn(options_.branch.c_str(), options_.register_.c_str(), sale.c_str());
    // A null answer is the package's failure; its last error gives the reason.
    if (!raw) throw std::runtime_error(std::string("getIdImpVenda: ") + last_error());
    return package_.take(raw);
  }

  void log(const std::string& text) {
    auto fn = package_.get<decltype(&Srv_kor94000_NFCeDebug)>("Srv_kor94000_NFCeDebug");
    // A false return from the debug entry throws with the package's last error.
    if (!fn(text.c_str())) throw std::runtime_error(std::string("NFCeDebug: ") + last_error());
  }

  // The last line of today's diagnostic log.
  // Today's log file and its last line that holds `marker` (any non-empty text when empty).
  std::string last_log_line(const std::string& marker = "") const {
    // The file is LogsNFCeSAT<yyyy>/NFCeDebug<ddmm>.txt under the base directory, for today; an
    // empty marker matches every line, since find("") is 0, and a missing file gives the path with
    // an empty line.
    auto t = now();
    auto path = base_dir() / ("LogsNFCeSAT" + t.format("yyyy")) / ("NFCeDebug" + t.format("ddmm") + ".txt");
    std::ifstream in(path);
    std::string line, last;
    while (std::getline(in, line))
      if (!line.empty() && line.find(marker) != std::string::npos) last = line;
    return path.string() + "\n    " + last;
  }

  // VerificaEnvio for the register's Reduction Z reports; the count of those still pending.
  int pending() {
    int quantidade = 0;
    auto fn = package_.get<decltype(&VerificaEnvio)>("VerificaEnvio");
    // The entry writes the count of pending reports into `quantidade`.
    if (!fn("kor-pos", options_.branch.c_str(), options_.register_.c_str(), "reducaoz", &quantidade))
      throw std::runtime_error(std::string("VerificaEnvio: ") + last_error());
    return quantidade;
  }

  // gerarXmlReducao of the day ("yyyy-mm-dd"); the Reduction Z row as it was stored.
  std::string reducao_z(const std::string& date) {
    auto fn = package_.get<decltype(&gerarXmlReducao)>("gerarXmlReducao");
    // The day is passed as midnight, "yyyy-mm-ddT00:00:00".
    const bool ok = fn(options_.branch.c_str(), options_.register_.c_str(), (date + "T00:00:00").c_str());
    auto row = db().query({"qryRedzStatus",
                           {.all = "SELECT IDENVIOXMLREDZ, DSRECIBOXMLREDZ, DSOBSRECXMLREDZ FROM REDUCAOZ "
                                   "WHERE CDFILIAL = :P_CDFILIAL AND CDCAIXA = :P_CDCAIXA AND DTREDUCAOZ = :P_DT"}},
                          {{"P_CDFILIAL", options_.branch}, {"P_CDCAIXA", options_.register_},
                           {"P_DT", DateTime::from_text(date)}});
    // The row is read before the result is checked, but a failure throws before it is used.
    if (!ok) throw std::runtime_error("gerarXmlReducao failed");
    // No row for the day yields a message, not an error.
    if (row.eof()) return "no Reduction Z row";
    return "status " + row.text("IDENVIOXMLREDZ") + ", receipt " + row.text("DSRECIBOXMLREDZ") +
           (row.text("DSOBSRECXMLREDZ").empty() ? "" : ", " + row.text("DSOBSRECXMLREDZ"));
  }

  // gerarXmlEstoque of the month of the day ("yyyy-mm-dd"); the month's row as it was stored.
  // gerarXmlEstoque of the month; with `consultar`, then the receipt's query in the same process
  // (the query reads the branch's settings the build loaded into the still-loaded module).
  std::string estoque(const std::string& date, bool consultar) {
    auto fn = package_.get<decltype(&gerarXmlEstoque)>("gerarXmlEstoque");
    const bool ok = fn(options_.branch.c_str(), (date + "T00:00:00").c_str());
    if (!ok) throw std::runtime_error("gerarXmlEstoque failed");
    const DateTime d = DateTime::from_text(date);
    // The period starts on the first day of the given day's month, which is the key of the month's
    // row.
    const DateTime inicio{d.year, d.month, 1};
    // Re-reads the row, so the second call shows what the receipt's query stored.
    const auto linha = [&] {
      return db().query({"qryEstqStatus",
                         {.all = "SELECT IDENVIOXMLESTQ, DSRECIBOXMLESTQ, DSOBSRECXMLESTQ FROM XMLESTOQUE "
                                 "WHERE CDFILIAL = :P_CDFILIAL AND DTINIPERIODO = :P_DT"}},
                        {{"P_CDFILIAL", options_.branch}, {"P_DT", inicio}});
    };
    auto row = linha();
    if (row.eof()) return "no stock row";
    std::string out = "status " + row.text("IDENVIOXMLESTQ") + ", receipt " + row.text("DSRECIBOXMLESTQ") +
                      (row.text("DSOBSRECXMLESTQ").empty() ? "" : ", " + row.text("DSOBSRECXMLESTQ"));
    if (!consultar) return out;
    auto query = package_.get<decltype(&Srv_kor94001_consultaXmlEstoque)>("Srv_kor94001_consultaXmlEstoque");
    // Passes "EST", the receipt, the status and the period start as "yyyy-mm-01T00:00:00".
    query(options_.branch.c_str(), "EST", row.text("DSRECIBOXMLESTQ").c_str(), row.text("IDENVIOXMLESTQ").c_str(),
          inicio.format("yyyy-mm-dd").append("T00:00:00").c_str());
    row = linha();
    return out + "\nafter the query: status " + row.text("IDENVIOXMLESTQ") +
           (row.text("DSOBSRECXMLESTQ").empty() ? "" : ", " + row.text("DSOBSRECXMLESTQ"));
  }

  std::string last_error() const {
    // The package's text of its last failure, read by every error message above.
    return package_.get<decltype(&kor94000_last_error)>("kor94000_last_error")();
  }

 private:
  Options options_;
  // Members are destroyed in reverse order, so the connection closes before the package is
  // unloaded.
  Package package_;
  Connection db_;
};

}  // namespace

int main(int argc, char** argv) {
  CLI::App app{"kor-pos: a point-of-sale host for the kor94000 fiscal package"};
  // Exactly one subcommand per run, so only one of the branches below does anything.
  app.require_subcommand(1);
  Options o;
  app.add_option("--lib", o.library, "path of libkor94000.so");
  app.add_option("--conn", o.connection, "database connection string (default: host.db in the base directory)");
  app.add_option("--base-dir", o.base_dir, "directory standing for the host executable's (Dados/, logs)");
  app.add_option("--db-dir", o.db_dir, "the project's db/ folder");
  app.add_option("--branch", o.branch, "CDFILIAL");
  app.add_option("--register", o.register_, "CDCAIXA");

  auto* create = app.add_subcommand("create-db", "create the host database (schema and demo data)");
  create->add_flag("--no-demo", o.no_demo, "schema only");
  auto* close = app.add_subcommand("close-sale", "close a new demo sale and print its sequence");
  auto* key = app.add_subcommand("draw-key", "draw the sale's access key through the package and store it");
  key->add_option("--sale", o.sale, "NRSEQVENDA")->required();
  app.add_subcommand("series", "show the register's NFC-e series");
  auto* flag = app.add_subcommand("print-flag", "show the sale's print flag");
  flag->add_option("--sale", o.sale, "NRSEQVENDA")->required();
  app.add_subcommand("status", "ask the authority for its NFC-e service status through the gateway");
  app.add_subcommand("date-check", "compare the register's date with the authority's");
  app.add_subcommand("server-date", "show the database server's date-time with its UTC offset");
  auto* document = app.add_subcommand("build-document", "build the sale's NFC-e, sign it through the gateway, "
                                                         "print the document file's path");
  document->add_option("--sale", o.sale, "NRSEQVENDA")->required();
  auto* cancel = app.add_subcommand("cancel", "cancel the sale's NFC-e through the package (NFCeOnlineCanc)");
  cancel->add_option("--sale", o.sale, "NRSEQVENDA")->required();
  // One date shared by reducao-z and estoque; only one of them can run.
  std::string date;
  auto* redz = app.add_subcommand("reducao-z", "build, sign, transmit and file the register's Reduction Z of a day");
  redz->add_option("--date", date, "DTREDUCAOZ, yyyy-mm-dd")->required();
  auto* estq = app.add_subcommand("estoque", "build, sign, transmit and file the branch's stock report of a month");
  estq->add_option("--date", date, "a day of the month, yyyy-mm-dd")->required();
  bool consultar = false;
  estq->add_flag("--query", consultar, "then query the authority with the report's receipt");
  app.add_subcommand("pending", "retry the register's pending Reduction Z reports and show the warnings");
  auto* issue = app.add_subcommand("issue", "issue the sale's NFC-e through the package (NFCeOnline): online, "
                                            "else in offline contingency");
  issue->add_option("--sale", o.sale, "NRSEQVENDA")->required();
  std::string tipoDte = "39";
  auto* dte = app.add_subcommand("dte", "issue the sale's DTE through the branch's Chilean provider (Facele or "
                                        "Febos); print the outcome and the stored PDF's path");
  dte->add_option("--sale", o.sale, "NRSEQVENDA")->required();
  dte->add_option("--type", tipoDte, "39 (a boleta; 41 when nothing is taxed) or 61 (a credit note)");
  auto* demo = app.add_subcommand("demo", "the whole job on a fresh demo database");
  // Returns from main on a parse error or --help, before the package is loaded.
  CLI11_PARSE(app, argc, argv);

  try {
    // The package is loaded and configured only once the command line is accepted.
    Host host(o);
    if (*create) host.create_db();
    if (*close) std::printf("%s\n", host.close_sale().c_str());
    if (*key) std::printf("%s\n", host.draw_key(o.sale).c_str());
    if (app.got_subcommand("series")) std::printf("%s\n", host.series().c_str());
    if (*flag) std::printf("%s\n", host.print_flag(o.sale).c_str());
    // A failed status call ends with 2.
    if (app.got_subcommand("status") && !host.status()) return 2;
    if (app.got_subcommand("date-check")) {
      const bool same = host.date_check();
      std::printf("%s\n", same ? "the register's date agrees with the authority's" : "the dates differ");
      if (!same) return 2;
    }
    if (app.got_subcommand("server-date")) std::printf("%s\n", host.server_date().c_str());
    if (*document) {
      bool assinado = false;
      std::printf("%s\n", host.build_document(o.sale, assinado).c_str());
      // The path is printed even when unsigned, and the run then ends with 2.
      if (!assinado) {
        std::fprintf(stderr, "kor-pos: the gateway did not sign the document\n");
        return 2;
      }
    }
    // A failed cancel ends with 2.
    if (*cancel && !host.cancel(o.sale)) return 2;
    if (*redz) std::printf("%s\n", host.reducao_z(date).c_str());
    if (*estq) std::printf("%s\n", host.estoque(date, consultar).c_str());
    if (app.got_subcommand("pending")) std::printf("pending Reduction Z reports: %d\n", host.pending());
    // 0: authorised online; 3: issued in offline contingency (or not issued).
    if (*issue && !host.issue(o.sale)) return 3;
    // A failed DTE exchange ends with 2.
    if (*dte && !host.dte(o.sale, tipoDte)) return 2;
    // Runs on a freshly made database; an unavailable service is printed but does not stop the
    // run, and the log line is the one draw_key wrote with the "kor-pos:" prefix.
    if (*demo) {
      host.create_db();
      std::printf("service status: %s\n", host.status() ? "answered" : "unavailable");
      std::string sale = host.close_sale();
      std::printf("access key:   %s\n", host.draw_key(sale).c_str());
      const bool autorizada = host.issue(sale);
      std::printf("log line:     %s\n", host.last_log_line("kor-pos:").c_str());
      if (!autorizada) return 3;
    }
  } catch (const std::exception& e) {
    // Every exception, from the package or the database, ends the run with exit code 1.
    std::fprintf(stderr, "kor-pos: %s\n", e.what());
    return 1;
  }
  return 0;
}
