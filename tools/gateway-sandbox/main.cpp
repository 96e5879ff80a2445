// kor-gateway-sandbox: the signing and transmission gateway on loopback, for tests and
// offline rehearsal. See README.md for the protocol, control endpoints and faults.
#include <CLI/CLI.hpp>
#include <httplib.h>

#include <pthread.h>
#include <signal.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <mutex>
#include <sstream>
#include <set>
#include <thread>
#include <vector>

#include "authority_state.h"
#include "clock.h"
#include "decisions.h"
#include "document_checks.h"
#include "dte_providers.h"
#include "faults.h"
#include "form.h"
#include "gateway.h"
#include "nfe_authority.h"
#include "report_authority.h"
#include "signature_integration.h"
#include "signer.h"
#include "test_certificate.h"

namespace fs = std::filesystem;
using namespace kor::sandbox;

namespace {

std::mutex log_mutex;

// Stamps each line with local time and milliseconds. Request threads, the signal watcher and main
// all log, so the mutex keeps their lines from interleaving.
void log_line(const std::string &text) {
  using namespace std::chrono;
  const auto now = system_clock::now();
  const std::time_t t = system_clock::to_time_t(now);
  // This is the millisecond part of the current second. `time_t` keeps only whole seconds, so the
  // fraction is taken from the epoch count: for example, 1234567 ms gives 567.
  const auto ms = duration_cast<milliseconds>(now.time_since_epoch()).count() % 1000;
  std::tm tm{};
  localtime_r(&t, &tm);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &tm);
  char millis[8];
  std::snprintf(millis, sizeof millis, ".%03d", static_cast<int>(ms));
  // The lock is taken only around the write, so formatting the stamp needs no lock.
  std::lock_guard lock(log_mutex);
  std::cout << stamp << millis << ' ' << text << std::endl;
}

// Shared between the request threads, the signal thread and main.
struct State {
  std::mutex mutex;
  std::condition_variable wake;
  bool stopping = false;
  // Raw body of the most recent non-control POST, served back by /control/last-request.
  std::string last_request;
  // Count of non-control POSTs, served by /control/requests. Like last_request, it is only touched
  // under `mutex`.
  long requests = 0;

  // False when the sandbox stops during the wait.
  bool sleep_for(int ms) {
    std::unique_lock lock(mutex);
    // wait_for with a predicate returns the predicate's value. True means `stopping` was set, so
    // the negation reports whether the full wait elapsed without a stop.
    return !wake.wait_for(lock, std::chrono::milliseconds(ms), [&] { return stopping; });
  }
};

std::string default_state_dir() {
  // An unset or empty HOME falls back to the current folder.
  const char *home = std::getenv("HOME");
  return (fs::path(home && *home ? home : ".") / ".kor-gateway-sandbox").string();
}

// Writes to a sibling .tmp file and then renames it over the target. A reader polling for the file
// sees either no file or a complete number, never a partial one.
void write_port_file(const fs::path &file, int port) {
  auto tmp = file;
  tmp += ".tmp";
  {
    std::ofstream out(tmp);
    out << port << '\n';
    if (!out) throw std::runtime_error("cannot write " + tmp.string());
  }
  fs::rename(tmp, file);
}

// A missing name and an empty value both come back as an empty string, so callers treat them
// alike.
std::string form_value(const std::map<std::string, std::string> &form, const char *name) {
  auto it = form.find(name);
  return it == form.end() ? std::string() : it->second;
}

}  // namespace

int main(int argc, char **argv) {
  CLI::App app{"kor-gateway-sandbox: the fiscal gateway on loopback"};
  int port = 18094;
  std::string port_file, state_dir = default_state_dir(), clock_text, utc_offset = "-03:00";
  std::string fault_text = "none";
  // A fault count of -1 means every request gets the fault.
  int fault_count = -1, delay_ms = 30000;
  app.add_option("--port", port, "TCP port on 127.0.0.1; 0 picks a free one")
      ->capture_default_str()->check(CLI::Range(0, 65535));
  app.add_option("--port-file", port_file, "write the bound port number into this file");
  app.add_option("--state-dir", state_dir, "where the test key and certificate live")
      ->capture_default_str();
  app.add_option("--clock", clock_text, "fixed authority clock, e.g. 2026-12-07T23:59:58-03:00");
  app.add_option("--utc-offset", utc_offset, "offset of the system clock when --clock is not set")
      ->capture_default_str();
  app.add_option("--fault", fault_text, "none|delay|http500|notxml|truncated")
      ->capture_default_str();
  app.add_option("--fault-count", fault_count, "requests that get the fault; -1 all")
      ->capture_default_str();
  app.add_option("--delay-ms", delay_ms, "how long the delay fault holds an answer")
      ->capture_default_str()->check(CLI::NonNegativeNumber);
  std::vector<std::string> certificates;
  app.add_option("--certificate", certificates,
                 "a certificate identifier the gateway holds (repeatable); others are refused. "
                 "Without it every identifier is accepted");
  const char *env_schemas = std::getenv("KOR94000_SCHEMA_DIR");
  // The environment variable only sets the default; --schema-dir overrides it.
  std::string schema_dir = env_schemas ? env_schemas : "";
  app.add_option("--schema-dir", schema_dir,
                 "folder holding nfe/ and sii/ with the official schemas (default "
                 "$KOR94000_SCHEMA_DIR); without it batches, events and DTEs are not checked "
                 "against them");
  std::vector<std::string> csc_options, decision_options;
  app.add_option("--csc", csc_options,
                 "ID=TOKEN: a CSC the authority knows (repeatable); with any, version-2 QR "
                 "hashes are checked");
  AuthorityOptions authority_options;
  app.add_option("--cancel-window-minutes", authority_options.cancel_window_minutes,
                 "how long after authorisation an NFC-e may be cancelled")
      ->capture_default_str()->check(CLI::NonNegativeNumber);
  app.add_option("--decision", decision_options,
                 "a forced outcome as a form, e.g. 'cStat=110&count=1' (repeatable)");
  int report_wait_queries = 0;
  app.add_option("--report-wait-queries", report_wait_queries,
                 "queries of a report receipt answered 'waiting' before it is processed")
      ->capture_default_str()->check(CLI::NonNegativeNumber);
  int signature_port = 18095;
  std::string signature_port_file, signature_token;
  app.add_option("--signature-port", signature_port,
                 "HTTPS port of the Signature integration on 127.0.0.1; 0 picks a free one")
      ->capture_default_str()->check(CLI::Range(0, 65535));
  app.add_option("--signature-port-file", signature_port_file,
                 "write the Signature integration's bound port into this file");
  app.add_option("--signature-token", signature_token,
                 "the bearer token the Signature integration accepts; without it every request "
                 "gets 401");
  CLI11_PARSE(app, argc, argv);

  DecisionPlan decisions;
  try {
    for (const auto &c : csc_options) {
      // The split is at the first '=', so a token may itself contain '='. For example, "1=AB=C"
      // stores csc["1"] = "AB=C".
      const size_t eq = c.find('=');
      // Rejects an empty ID ("=X"), a missing '=' and an empty token ("1="). A repeated ID keeps
      // the last token.
      if (eq == 0 || eq == std::string::npos || eq + 1 == c.size())
        throw std::invalid_argument("--csc wants ID=TOKEN");
      authority_options.csc[c.substr(0, eq)] = c.substr(eq + 1);
    }
    for (const auto &d : decision_options) decisions.add(parse_decision(decode_form(d)));
  } catch (const std::exception &e) {
    std::cerr << "kor-gateway-sandbox: " << e.what() << '\n';
    // Exit code 2 marks bad arguments; later startup failures exit with 1.
    return 2;
  }

  Clock clock;
  FaultPlan faults;
  try {
    // The offset is applied even when --clock is given; set_fixed then takes over for the
    // authority's time.
    clock.set_system(utc_offset);
    if (!clock_text.empty()) clock.set_fixed(clock_text);
  } catch (const std::exception &e) {
    std::cerr << "kor-gateway-sandbox: " << e.what() << '\n';
    return 2;
  }
  const auto start_fault = parse_fault_mode(fault_text);
  if (!start_fault) {
    std::cerr << "kor-gateway-sandbox: unknown fault mode " << fault_text << '\n';
    return 2;
  }
  faults.set(*start_fault, fault_count, delay_ms);

  // Signals go to one thread that stops the server; request threads never see them.
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGTERM);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGUSR1);
  // The mask is set before any thread exists, so every thread started later inherits it. The three
  // signals then reach only the watcher's sigwait.
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);

  std::unique_ptr<Signer> signer;
  CertificateFiles cert;
  try {
    init_xml_security();
    // The key and certificate live in the state folder. The Signer, the DTE providers and
    // /control/certificate all use this one pair.
    cert = ensure_test_certificate(state_dir);
    signer = std::make_unique<Signer>(cert.key, cert.certificate);
  } catch (const std::exception &e) {
    std::cerr << "kor-gateway-sandbox: " << e.what() << '\n';
    return 1;
  }
  std::unique_ptr<AuthorityState> authority_state;
  try {
    authority_state = std::make_unique<AuthorityState>(state_dir);
  } catch (const std::exception &e) {
    std::cerr << "kor-gateway-sandbox: " << e.what() << '\n';
    return 1;
  }
  std::unique_ptr<ReportAuthority> reports;
  try {
    reports = std::make_unique<ReportAuthority>(state_dir, report_wait_queries);
  } catch (const std::exception &e) {
    std::cerr << "kor-gateway-sandbox: " << e.what() << '\n';
    return 1;
  }
  std::unique_ptr<DteProviders> dte;
  try {
    dte = std::make_unique<DteProviders>(state_dir, cert.key, schema_dir, *signer, clock);
  } catch (const std::exception &e) {
    std::cerr << "kor-gateway-sandbox: " << e.what() << '\n';
    return 1;
  }
  // An empty schema_dir is passed through as is; NfeAuthority then falls back to shape checks
  // instead of XSD validation.
  SchemaSet schemas(schema_dir);
  TlsFiles tls;
  std::unique_ptr<SignatureIntegration> signature;
  try {
    tls = ensure_tls_certificates(state_dir);
    signature = std::make_unique<SignatureIntegration>(*signer, clock, schemas, state_dir,
                                                       signature_token);
  } catch (const std::exception &e) {
    std::cerr << "kor-gateway-sandbox: " << e.what() << '\n';
    return 1;
  }
  NfeAuthority authority(clock, *authority_state, decisions, schemas, authority_options);
  // The repeatable --certificate values become a set, so duplicates collapse. An empty set makes
  // the gateway accept any identifier.
  Gateway gateway(*signer, clock, std::set<std::string>(certificates.begin(), certificates.end()),
                  &authority, reports.get());
  State state;
  httplib::Server server;
  // Idle keep-alive connections would otherwise hold shutdown for seconds.
  server.set_keep_alive_timeout(1);

  // The lookahead matches every path that does not start with /control/. Gateway functions and the
  // DTE provider paths both land here, and the provider is chosen further down.
  server.Post(R"(^(?!/control/).*)", [&](const httplib::Request &req, httplib::Response &res,
                                         const httplib::ContentReader &read) {
    const auto started = std::chrono::steady_clock::now();
    // How long the request took here, for clients that subtract the gateway's own time.
    const auto took = [&started] {
      return " in " + std::to_string(std::chrono::duration_cast<std::chrono::microseconds>(
                                         std::chrono::steady_clock::now() - started).count()) + " us";
    };
    // Read through the content reader: the library's own form handling refuses
    // bodies over 8 KB, and an NFC-e is larger.
    std::string body;
    // Returning true tells the reader to keep delivering chunks until the body ends.
    read([&](const char *data, size_t n) {
      body.append(data, n);
      return true;
    });
    {
      // Handlers run on several server threads, so these two fields change only under the state
      // mutex.
      std::lock_guard lock(state.mutex);
      state.last_request = body;
      ++state.requests;
    }
    const auto form = decode_form(body);
    // The path is passed so that a fault scoped to one DTE provider applies only to that
    // provider's requests.
    const Fault fault = faults.next(req.path);
    std::ostringstream line;
    line << "POST " << req.path << " P_FUNCAO=" << form_value(form, "P_FUNCAO")
         << " P_TAG=" << form_value(form, "P_TAG") << " bytes=" << body.size();
    if (fault.mode != FaultMode::none) line << " fault=" << to_string(fault.mode);

    // A delay fault holds the answer and then goes on to the normal answer below. If shutdown
    // interrupts the wait, the request gets 503 and never reaches the gateway.
    if (fault.mode == FaultMode::delay && !state.sleep_for(fault.delay_ms)) {
      line << " -> stopped while delaying";
      res.status = 503;
      log_line(line.str() + took());
      return;
    }
    // The 500 and not-XML faults answer before the gateway or any provider is called, so such
    // requests leave no authority state behind.
    if (fault.mode == FaultMode::http500) {
      res.status = 500;
      res.set_content("Erro interno do gateway (falha simulada)", "text/plain");
      log_line(line.str() + " -> 500" + took());
      return;
    }
    if (fault.mode == FaultMode::notxml) {
      res.set_content("Gateway fora do ar (falha simulada)", "text/plain");
      log_line(line.str() + " -> 200 not XML" + took());
      return;
    }
    // An empty provider name means the path is not a DTE provider path, so the decoded form goes
    // to the gateway. Otherwise the raw body goes to that provider.
    const std::string provider = DteProviders::provider_of(req.path);
    Answer answer = provider.empty() ? gateway.handle(form) : dte->handle(provider, body);
    if (fault.mode == FaultMode::truncated) {
      // Announce the whole length, send half and drop the connection.
      auto whole = std::make_shared<std::string>(std::move(answer.body));
      res.set_content_provider(
          whole->size(), answer.content_type,
          [whole](size_t offset, size_t, httplib::DataSink &sink) {
            const size_t half = whole->size() / 2;
            // The Content-Length promises the whole body, but only bytes before the half mark are
            // written. Returning false then makes the library drop the connection. For a 1000-byte
            // answer, 500 bytes go out.
            if (offset < half) sink.write(whole->data() + offset, half - offset);
            return false;
          });
      log_line(line.str() + " -> 200 truncated " + std::to_string(whole->size() / 2) + " of " +
               std::to_string(whole->size()) + " bytes" + took());
      return;
    }
    res.set_content(answer.body, answer.content_type);
    log_line(line.str() + " -> 200 " + answer.outcome + took());
  });

  server.Post("/control/fault", [&](const httplib::Request &req, httplib::Response &res) {
    const auto form = decode_form(req.body);
    const auto mode = parse_fault_mode(form_value(form, "mode"));
    try {
      if (!mode) throw std::invalid_argument("unknown mode '" + form_value(form, "mode") + "'");
      const std::string count = form_value(form, "count"), delay = form_value(form, "delay_ms");
      // No count means every request; no delay falls back to --delay-ms. std::stoi throws on text
      // that is not a number, which ends in the 400 branch.
      const int n = count.empty() ? -1 : std::stoi(count);
      const int ms = delay.empty() ? delay_ms : std::stoi(delay);
      if (ms < 0) throw std::invalid_argument("delay_ms must not be negative");
      const std::string provider = form_value(form, "provider");
      // The name is accepted only when provider_of maps "/name" back to the same name.
      if (!provider.empty() && DteProviders::provider_of("/" + provider) != provider)
        throw std::invalid_argument("provider must be facele or febos");
      // The provider is stored with its leading slash so it can be compared against request paths
      // in faults.next.
      faults.set(*mode, n, ms, provider.empty() ? "" : "/" + provider);
      res.set_content("ok\n", "text/plain");
      log_line("control fault " + (provider.empty() ? "" : provider + " ") + "mode=" +
               std::string(to_string(*mode)) + " count=" +
               std::to_string(n) + " delay_ms=" + std::to_string(ms));
    } catch (const std::exception &e) {
      res.status = 400;
      res.set_content(std::string(e.what()) + "\n", "text/plain");
      log_line(std::string("control fault refused: ") + e.what());
    }
  });
  server.Post("/control/decision", [&](const httplib::Request &req, httplib::Response &res) {
    try {
      const Decision d = parse_decision(decode_form(req.body));
      // This is the same DecisionPlan the NfeAuthority consults, so the decision applies to the
      // next matching transmission.
      decisions.add(d);
      res.set_content("ok\n", "text/plain");
      log_line("control decision " + d.funcao + " cStat=" + d.cStat +
               (d.chNFe.empty() ? "" : " chNFe=" + d.chNFe) + " count=" + std::to_string(d.count));
    } catch (const std::exception &e) {
      res.status = 400;
      res.set_content(std::string(e.what()) + "\n", "text/plain");
      log_line(std::string("control decision refused: ") + e.what());
    }
  });
  server.Post("/control/report-decision", [&](const httplib::Request &req, httplib::Response &res) {
    try {
      const ReportDecision d = parse_report_decision(decode_form(req.body));
      reports->add(d);
      res.set_content("ok\n", "text/plain");
      log_line("control report-decision " + req.body);
    } catch (const std::exception &e) {
      res.status = 400;
      res.set_content(std::string(e.what()) + "\n", "text/plain");
      log_line(std::string("control report-decision refused: ") + e.what());
    }
  });
  server.Post("/control/dte-decision", [&](const httplib::Request &req, httplib::Response &res) {
    try {
      dte->add(parse_dte_decision(decode_form(req.body)));
      res.set_content("ok\n", "text/plain");
      log_line("control dte-decision " + req.body);
    } catch (const std::exception &e) {
      res.status = 400;
      res.set_content(std::string(e.what()) + "\n", "text/plain");
      log_line(std::string("control dte-decision refused: ") + e.what());
    }
  });
  server.Post("/control/clock", [&](const httplib::Request &req, httplib::Response &res) {
    const auto form = decode_form(req.body);
    const std::string fixed = form_value(form, "dhRecbto"), offset = form_value(form, "offset");
    try {
      if (!fixed.empty())
        clock.set_fixed(fixed);
      else
        clock.set_system(offset.empty() ? "-03:00" : offset);
      // The reply carries the authority time that results, so callers can confirm the change.
      res.set_content(clock.now() + "\n", "text/plain");
      log_line("control clock -> " + clock.now());
    } catch (const std::exception &e) {
      res.status = 400;
      res.set_content(std::string(e.what()) + "\n", "text/plain");
      log_line(std::string("control clock refused: ") + e.what());
    }
  });
  server.Get("/control/last-request", [&](const httplib::Request &, httplib::Response &res) {
    std::lock_guard lock(state.mutex);
    res.set_content(state.last_request, "application/octet-stream");
  });
  server.Get("/control/requests", [&](const httplib::Request &, httplib::Response &res) {
    std::lock_guard lock(state.mutex);
    res.set_content(std::to_string(state.requests) + "\n", "text/plain");
  });
  server.Get("/control/certificate", [&](const httplib::Request &, httplib::Response &res) {
    // The certificate file is read on every request rather than kept in memory.
    std::ifstream in(cert.certificate);
    std::ostringstream pem;
    pem << in.rdbuf();
    res.set_content(pem.str(), "application/x-pem-file");
  });

  add_signature_controls(server, *signature, tls, log_line);
  // The Signature listener's waits go through the same State, so a stop signal also cuts its
  // delays short.
  const auto sleep_ms = [&state](int ms) { return state.sleep_for(ms); };
  SignatureListener signature_listener(*signature, tls, log_line, sleep_ms);
  int signature_bound = 0;
  try {
    // The Signature port is bound and its port file written before the main server binds. A
    // failure here exits before the main port file appears.
    signature_bound = signature_listener.bind(signature_port);
    if (!signature_port_file.empty()) write_port_file(signature_port_file, signature_bound);
  } catch (const std::exception &e) {
    std::cerr << "kor-gateway-sandbox: " << e.what() << '\n';
    return 1;
  }

  // bind_to_any_port returns the chosen port or a negative value. bind_to_port returns a bool, so
  // its failure is mapped to -1.
  const int bound = port == 0 ? server.bind_to_any_port("127.0.0.1")
                              : (server.bind_to_port("127.0.0.1", port) ? port : -1);
  if (bound <= 0) {
    std::cerr << "kor-gateway-sandbox: cannot bind 127.0.0.1:" << port << '\n';
    return 1;
  }
  {
    // This line carries no timestamp and is written under log_mutex so it cannot interleave with
    // request logs.
    std::lock_guard lock(log_mutex);
    std::cout << "listening 127.0.0.1:" << bound << std::endl;
  }
  if (!port_file.empty()) {
    try {
      // The port file is written only after the bind succeeds, so a reader of the file finds the
      // port already bound.
      write_port_file(port_file, bound);
    } catch (const std::exception &e) {
      std::cerr << "kor-gateway-sandbox: " << e.what() << '\n';
      return 1;
    }
  }
  log_line("state " + state_dir + " certificate " + cert.certificate.string() + " clock " +
           clock.now());
  std::string csc_ids;
  // Only the CSC IDs are joined into the log, with commas between them; the tokens are never
  // logged.
  for (const auto &[id, token] : authority_options.csc) csc_ids += (csc_ids.empty() ? "" : ",") + id;
  log_line("authority " + authority_state->file().string() + " (" +
           std::to_string(authority_state->size()) + " NFC-e) schemas " +
           (schema_dir.empty() ? std::string("none") : schema_dir) + " csc ids " +
           (csc_ids.empty() ? std::string("none") : csc_ids) + " cancel window " +
           std::to_string(authority_options.cancel_window_minutes) + " min");
  log_line("dte providers /facele /febos ledger " + dte->ledger().file().string());

  log_line("signature integration https://127.0.0.1:" + std::to_string(signature_bound) +
           " CA " + tls.ca.string() + (signature_token.empty() ? " (no token: every request refused)" : ""));
  std::thread signature_thread([&] { signature_listener.run(); });

  // Waits for SIGTERM, SIGINT or SIGUSR1, sets `stopping`, and wakes every sleep_for waiter so
  // delayed requests end at once. It then stops both servers.
  std::thread watcher([&] {
    int sig = 0;
    sigwait(&signals, &sig);
    {
      std::lock_guard lock(state.mutex);
      state.stopping = true;
    }
    state.wake.notify_all();
    // SIGUSR1 comes only from main, after listen has already returned, so it is not logged as a
    // stop request.
    if (sig != SIGUSR1) log_line(std::string("stopping on ") + (sig == SIGTERM ? "SIGTERM" : "SIGINT"));
    server.stop();
    signature_listener.stop();
  });
  // Blocks until server.stop() is called or listening fails.
  const bool listened = server.listen_after_bind();
  // SIGUSR1 is in the blocked set, so it stays pending for the watcher's sigwait. This lets the
  // watcher exit when listen returned without a signal.
  pthread_kill(watcher.native_handle(), SIGUSR1);  // no-op when it already woke
  watcher.join();
  signature_listener.stop();
  signature_thread.join();
  // The Signer is destroyed while the XML security library is still initialised, before the
  // shutdown call below.
  signer.reset();
  shutdown_xml_security();
  log_line("stopped");
  // The exit code is 1 when listening failed and 0 after a normal stop.
  return listened ? 0 : 1;
}
