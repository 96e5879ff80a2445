// The NFC-e document build without signing or files. In a Release build directory:
//
//   cmake -S . -B build-perf -G Ninja -DCMAKE_BUILD_TYPE=Release
//   ninja -C build-perf kor_bench_document
//   build-perf/bench/kor_bench_document --benchmark_repetitions=10
//       --benchmark_report_aggregates_only=true  (one command line)
//
// BuildFromRowsets/N: a sale of N items (goods of several tax kinds and a service) from
// rowset literals. BuildFromSQLite/10: the demo sale grown to 10 items, read through the
// build's queries on SQLite and built.
#include <benchmark/benchmark.h>

#include <string>

#include "hostlib/settings.h"
#include "nfce/document.h"
#include "nfce/document_fixtures.h"
#include "package/funcoes_nfce.h"
#include "support/test_database.h"

namespace kor {
namespace {

// Benchmarks build_nfce_document on two inputs: in-memory rowsets from sale_of, and a SQLite test
// database whose demo sale is grown by copying its item and tax rows. sale_of swaps the base
// sale's items for N numbered items that cycle through five variants by i % 5. BuildFromRowsets
// builds the rowsets before the timed loop, so only the document build is measured.
// BuildFromSQLite times the read through consultar_venda plus the build, with the global
// connection string and base directory set for the run and cleared after it.
test::SaleRows sale_of(int items) {
  test::SaleRows s = test::base_sale();
  s.sale("IDTPAMBNFCE", "1").sale("VRTOTTRIBIBPT", "12.3");
  s.items.clear();
  for (int i = 1; i <= items; ++i) {
    std::string seq = std::to_string(i);
    // Left-pads the sequence with zeros to four digits, so 7 becomes "0007".
    seq.insert(0, 4 - seq.size(), '0');
    // Items 5, 10, 15… are services; remainders 2, 3 and 4 turn the goods item into the tax and
    // quantity variants below.
    test::Values item = i % 5 == 0 ? test::service_item(seq) : test::goods_item(seq);
    if (i % 5 == 2) item.set("CDCSTICMS", "60").set("IDTPIMPOSFIS", "F").set("CDCEST", "03.011.00");
    if (i % 5 == 3) item.set("QTPRODVEND", "0.35").set("VRUNITVEND", "59.9").set("VRDESITVEND", "0.96");
    if (i % 5 == 4) item.set("CDCSTICMS", "20").set("VRPERCREDUCAO", "33.33").set("VRIMPOPRODREDUZ", "1.8");
    s.items.push_back(item);
  }
  s.pagamentos = {test::cash_payment("25"), test::card_payment("21"), test::change_row("5")};
  return s;
}

void BuildFromRowsets(benchmark::State& state) {
  // Built once outside the loop, so the rowset setup is not timed.
  const test::SaleRows s = sale_of(static_cast<int>(state.range(0)));
  Rowset venda = s.venda(), consumidor = s.consumidor_rows(), fili = s.integracao_fili_rows(),
         comanda = s.comanda_rows(), integracao = s.integracao_rows(), pagamentos = s.pagamento_rows();
  const NFCeParams params{"1", "-03:00", "1.0.0"};
  size_t bytes = 0;
  for (auto _ : state) {
    NFCeDocument doc = build_nfce_document({venda, consumidor, fili, comanda, integracao, pagamentos}, params);
    // Only the last document's size is kept and reported as the bytes counter.
    bytes = doc.xml.size();
    // Keeps the compiler from discarding the build whose result is otherwise unused.
    benchmark::DoNotOptimize(doc.xml.data());
  }
  state.counters["bytes"] = static_cast<double>(bytes);
  // kIsRate divides the iteration count by the elapsed time, giving documents per second.
  state.counters["documents/s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BuildFromRowsets)->Arg(1)->Arg(10)->Arg(100)->Arg(1000)->Unit(benchmark::kMicrosecond);

// Both statements copy one row of sale 0000000001 from item :P_DE to the new item :P_NOVO; the
// item and its tax rows are copied in pairs.
const Query kCopyItem{
    "copy item",
    {.all = "INSERT INTO ITEMVENDA (CDFILIAL, CDCAIXA, NRSEQVENDA, NRSEQUITVEND, CDPRODUTO, QTPRODVEND, VRUNITVEND, "
            "VRUNITVENDCL, VRDESITVEND, VRACRITVEND) SELECT CDFILIAL, CDCAIXA, NRSEQVENDA, :P_NOVO, CDPRODUTO, "
            "QTPRODVEND, VRUNITVEND, VRUNITVENDCL, VRDESITVEND, VRACRITVEND FROM ITEMVENDA "
            "WHERE NRSEQVENDA = '0000000001' AND NRSEQUITVEND = :P_DE"}};
const Query kCopyTax{
    "copy tax",
    {.all = "INSERT INTO ITVENDAIMPOS (CDFILIAL, CDCAIXA, NRSEQVENDA, NRSEQUITVEND, CDIMPOSTO, VRIMPOPRODIT, "
            "VRIMPOPRODREDUZ, VRBCPISCOFINS) SELECT CDFILIAL, CDCAIXA, NRSEQVENDA, :P_NOVO, CDIMPOSTO, VRIMPOPRODIT, "
            "VRIMPOPRODREDUZ, VRBCPISCOFINS FROM ITVENDAIMPOS WHERE NRSEQVENDA = '0000000001' AND NRSEQUITVEND = :P_DE"}};

void BuildFromSQLite(benchmark::State& state) {
  test::TestDatabase db("sqlite");
  const int items = static_cast<int>(state.range(0));
  for (int i = 4; i <= items; ++i) {  // the demo sale has 3
    // The source cycles over the demo's three items: i = 4 copies 001, 5 copies 002, 6 copies 003,
    // 7 copies 001 again.
    std::string novo = std::to_string(i), de = std::to_string((i - 1) % 3 + 1);
    novo.insert(0, 3 - novo.size(), '0');
    de.insert(0, 3 - de.size(), '0');
    const Params p{{"P_NOVO", novo}, {"P_DE", de}};
    db.db().execute(kCopyItem, p);
    db.db().execute(kCopyTax, p);
  }
  // Must be set before the module is built and queried, since it reads these global settings.
  set_connection_string(db.connection_string());
  test::TempDir base;
  set_base_dir(base.path());
  TrdmFuncoesNFCe m;
  const NFCeParams params{"1", "-03:00", "1.0.0"};
  for (auto _ : state) {
    NFCeRows rows = consultar_venda(m, "0001", "001", "001", "0000000001");
    // If the row count differs from the item count, the copies did not land, so the run stops with
    // an error instead of timing the wrong sale.
    if (rows.venda.size() != static_cast<size_t>(items)) {
      state.SkipWithError("the sale does not have the items it should");
      break;
    }
    NFCeDocument doc = build_nfce_document(rows, params);
    benchmark::DoNotOptimize(doc.xml.data());
  }
  state.counters["documents/s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
  // Cleared so later benchmarks do not use this database or the temp directory removed at scope
  // exit.
  set_connection_string("");
  set_base_dir({});
}
BENCHMARK(BuildFromSQLite)->Arg(10)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace kor

BENCHMARK_MAIN();
