// gerarXmlNFCe as NFCeOnline runs it: a new module for every sale, destroyed at the end, on
// SQLite and (when KOR94000_TEST_PG is set) PostgreSQL. In a Release build directory:
//
//   cmake -S . -B build-perf -G Ninja -DCMAKE_BUILD_TYPE=Release
//   ninja -C build-perf kor_bench_module
//   KOR94000_TEST_PG=postgresql://dbname=<db> build-perf/bench/kor_bench_module
//       --benchmark_repetitions=10 --benchmark_report_aggregates_only=true  (one command line)
//
// Unsigned/<db>: no gateway address, so the call is the package's own work: the module's
// connection, the build's queries, the document, the log lines and the unsigned file.
// Signed/<db>: the same sale signed by the gateway sandbox on loopback.
// NFCeDebug: one log line.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "hostlib/settings.h"
#include "include/kor94000.h"
#include "package/log.h"
#include "package/modules.h"
#include "support/sandbox_process.h"
#include "support/test_database.h"

namespace kor {
namespace {

void set_gateway(test::TestDatabase& db, const std::string& url) {
  const std::string sql = "UPDATE PARAVEND SET CDURLWSNFC = '" + url + "'";
  const Query q{"bench gateway", {.all = sql.c_str()}};
  db.db().execute(q);
}

void GerarXmlNFCe(benchmark::State& state, const std::string& backend, bool sign) {
  test::TestDatabase db(backend);
  std::unique_ptr<test::SandboxProcess> sandbox;
  if (sign) sandbox = std::make_unique<test::SandboxProcess>();
  set_gateway(db, sign ? sandbox->url() : "");
  test::TempDir base;
  set_base_dir(base.path());
  set_connection_string(db.connection_string());
  for (auto _ : state) {
    const bool ok = TrdmFuncoesNFCe_gerarXmlNFCe("0001", "001", "001", "0000000001", "1", "N");
    const bool built = rdmFuncoesNFCe && !rdmFuncoesNFCe->FXmlNFCe.empty();
    destroy_rdmFuncoesNFCe();  // as NFCeOnline does after every sale
    if (ok != sign || !built) {
      state.SkipWithError("the document was not built as expected");
      break;
    }
  }
  state.counters["sales/s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
  set_connection_string("");
  set_base_dir({});
}

void NFCeDebugLine(benchmark::State& state) {
  test::TempDir base;
  set_base_dir(base.path());
  const std::string text(120, 'x');
  for (auto _ : state) NFCeDebug(text);
  set_base_dir({});
}

}  // namespace
}  // namespace kor

int main(int argc, char** argv) {
  for (const std::string& backend : kor::test::database_backends()) {
    benchmark::RegisterBenchmark(("Unsigned/" + backend).c_str(), kor::GerarXmlNFCe, backend, false)
        ->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark(("Signed/" + backend).c_str(), kor::GerarXmlNFCe, backend, true)
        ->Unit(benchmark::kMicrosecond);
  }
  benchmark::RegisterBenchmark("NFCeDebug", kor::NFCeDebugLine)->Unit(benchmark::kMicrosecond);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
