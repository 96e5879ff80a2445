// NFCeOnline end to end against the gateway sandbox on loopback: one closed sale of the demo's
// three items issued and authorised per iteration, with VENDA holding 1,000 or 1,000,000
// sales, on SQLite and (with KOR94000_TEST_PG) PostgreSQL. In a Release build directory:
//
//   cmake -S . -B build-perf -G Ninja -DCMAKE_BUILD_TYPE=Release
//   ninja -C build-perf kor_bench_online kor-gateway-sandbox
//   KOR94000_TEST_PG=postgresql://dbname=NAME build-perf/bench/kor_bench_online
//       --benchmark_repetitions=5 --benchmark_report_aggregates_only=true  (one command line)
//
// --benchmark_filter=/1000$ skips the million-row databases (filling one takes a minute).
// Counters, per sale: total_ms, the whole call; sandbox_ms, the time the sandbox spent on the
// call's requests (its request log holds each request's time); own_ms = total_ms - sandbox_ms.
#include <benchmark/benchmark.h>

#include <chrono>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>

#include "hostlib/settings.h"
#include "include/kor94000.h"
#include "nfce/access_key.h"
#include "package/modules.h"
#include "support/sandbox_process.h"
#include "support/test_database.h"

namespace kor {
namespace {

// A database whose VENDA holds `rows` sales besides the demo sale, kept for the process.
struct Outlet {
  std::unique_ptr<test::TestDatabase> db;
  std::unique_ptr<test::TempDir> base;
};

void exec(Connection& c, const std::string& sql, const Params& params = {}) {
  const Query q{"bench statement", {.all = sql.c_str()}};
  c.execute(q, params);
}

// Copies of the demo sale's row under new sequences and numbers, authorised long ago: the
// history a till accumulates. Written in one statement per dialect.
void fill_venda(Connection& c, const std::string& backend, long long rows) {
  const std::string columns =
      "CDFILIAL, CDCAIXA, NRSEQVENDA, CDLOJA, DTENTRVENDA, IDSITUVENDA, IDORIGEMVENDA, VRDESCVENDA, VRTOTTRIBIBPT, "
      "NRNOTAFISCALCE, CDSERIENFCE, DTEMISSAONFCE, NRACESSONFCE, NRLANCTONFCE, IDTPAMBNFCE, IDTPEMISVEND, "
      "NRINSJURIEST, IDSTATUSNFCE, IDCONSUINDEVIDO, IDIMPVENDA";
  const std::string copy =
      "V.CDFILIAL, V.CDCAIXA, 'H' || N, V.CDLOJA, V.DTENTRVENDA, V.IDSITUVENDA, V.IDORIGEMVENDA, V.VRDESCVENDA, "
      "V.VRTOTTRIBIBPT, N, V.CDSERIENFCE, V.DTEMISSAONFCE, '3526123458721900015065001' || N, N, "
      "V.IDTPAMBNFCE, V.IDTPEMISVEND, V.NRINSJURIEST, 'A', 'N', 'I'";
  if (backend == "sqlite") {
    exec(c, "WITH RECURSIVE S(N) AS (SELECT 100000000 UNION ALL SELECT N + 1 FROM S WHERE N < " +
                std::to_string(100000000 + rows - 1) + ") INSERT INTO VENDA (" + columns + ") SELECT " + copy +
                " FROM S, VENDA V WHERE V.NRSEQVENDA = '0000000001'");
  } else {
    exec(c, "INSERT INTO VENDA (" + columns + ") SELECT " + copy + " FROM generate_series(100000000, " +
                std::to_string(100000000 + rows - 1) + ") AS S(N), VENDA V WHERE V.NRSEQVENDA = '0000000001'");
    exec(c, "ANALYZE VENDA");
  }
}

Outlet& outlet(const std::string& backend, long long rows, const test::SandboxProcess& sandbox) {
  static std::map<std::pair<std::string, long long>, Outlet> outlets;
  Outlet& o = outlets[{backend, rows}];
  if (!o.db) {
    o.db = std::make_unique<test::TestDatabase>(backend);
    o.base = std::make_unique<test::TempDir>();
    fill_venda(o.db->db(), backend, rows - 1);
    exec(o.db->db(), "UPDATE PARAVEND SET CDURLWSNFC = '" + sandbox.url() + "'");
  }
  return o;
}

const test::SandboxProcess& sandbox() {
  // Checks the batches against the official schemas when KOR94000_SCHEMA_DIR names them.
  static test::SandboxProcess s;
  return s;
}

// A new closed sale like the demo sale, keyed as a host keys it; its NRSEQVENDA.
std::string close_sale(Outlet& o) {
  // Numbers unique in the process: the sandbox remembers every authorised number.
  static int next_number = 5'000'000;
  const int number = ++next_number;
  const std::string seq = "B" + std::to_string(number);
  static const std::string sql = [] {
    std::ifstream in(test::db_source_dir() / "demo" / "sale.sql");
    return std::string(std::istreambuf_iterator<char>(in), {});
  }();
  const DateTime when = now();
  for (const std::string& statement : split_script(sql)) {
    Params params;
    if (statement.find(":P_NRSEQVENDA") != std::string::npos) params.emplace_back("P_NRSEQVENDA", seq);
    if (statement.find(":P_NRNOTAFISCALCE") != std::string::npos)
      params.emplace_back("P_NRNOTAFISCALCE", static_cast<long long>(number));
    if (statement.find(":P_DTVENDA") != std::string::npos) params.emplace_back("P_DTVENDA", when.sql());
    exec(o.db->db(), statement, params);
  }
  const std::string key = gerarChaveAcessoNFCe("35", "34587219000150", "001", std::to_string(number), "1", "", when);
  exec(o.db->db(), "UPDATE VENDA SET NRACESSONFCE = '" + key + "', NRLANCTONFCE = '" + when.format("dd") +
                       key.substr(35, 8) + "' WHERE NRSEQVENDA = '" + seq + "'");
  return seq;
}

// Milliseconds the sandbox spent on the requests logged after `from` (its log's " in N us").
double sandbox_ms(const std::string& log, size_t from) {
  double total = 0;
  std::istringstream in(log.substr(from));
  std::string line;
  while (std::getline(in, line)) {
    const size_t p = line.rfind(" in ");
    if (p != std::string::npos && line.ends_with(" us")) total += std::stod(line.substr(p + 4)) / 1000.0;
  }
  return total;
}

void NFCeOnlineEndToEnd(benchmark::State& state, const std::string& backend) {
  if (backend == "postgresql" && !std::getenv("KOR94000_TEST_PG")) {
    state.SkipWithError("KOR94000_TEST_PG is not set");
    return;
  }
  const long long rows = state.range(0);
  const test::SandboxProcess& gateway = sandbox();
  Outlet& o = outlet(backend, rows, gateway);
  set_connection_string(o.db->connection_string());
  set_base_dir(o.base->path());

  double own = 0, sandbox_total = 0;
  long authorised = 0;
  for (auto _ : state) {
    state.PauseTiming();
    const std::string sale = close_sale(o);
    const size_t log_from = gateway.log().size();
    state.ResumeTiming();

    const auto start = std::chrono::steady_clock::now();
    char *chave = nullptr, *link = nullptr, *retorno = nullptr;
    if (NFCeOnline(&chave, &link, &retorno, "0001", "001", sale.c_str())) ++authorised;
    const double total = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();

    state.PauseTiming();
    for (char* p : {chave, link, retorno}) std::free(p);
    const double s = sandbox_ms(gateway.log(), log_from);
    sandbox_total += s;
    own += total - s;
    state.ResumeTiming();
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["own_ms"] = own / n;
  state.counters["sandbox_ms"] = sandbox_total / n;
  state.counters["authorised"] = static_cast<double>(authorised) / n;
  set_connection_string("");
  set_base_dir({});
}

BENCHMARK_CAPTURE(NFCeOnlineEndToEnd, sqlite, std::string("sqlite"))
    ->Arg(1000)->Arg(1000000)->Unit(benchmark::kMillisecond)->Iterations(50);
BENCHMARK_CAPTURE(NFCeOnlineEndToEnd, postgresql, std::string("postgresql"))
    ->Arg(1000)->Arg(1000000)->Unit(benchmark::kMillisecond)->Iterations(50);

}  // namespace
}  // namespace kor

BENCHMARK_MAIN();
