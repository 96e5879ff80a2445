// The package loaded as a host loads it: dlopen, host services set, the demo sale's key drawn
// and stored, the series and print flag read back, on every configured database.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include "hostlib/database.h"
#include "include/kor94000.h"
#include "support/test_database.h"

namespace kor {
namespace {

class Library {
 public:
  Library() : handle_(dlopen(KOR_LIBRARY_PATH, RTLD_NOW | RTLD_LOCAL)) {}
  ~Library() {
    if (handle_) dlclose(handle_);
  }
  bool loaded() const { return handle_ != nullptr; }
  template <class F>
  F fn(const char* name) {
    auto* p = dlsym(handle_, name);
    if (!p) throw std::runtime_error(std::string("missing entry point ") + name);
    return reinterpret_cast<F>(p);
  }
  std::string take(char* s) {
    std::string out = s ? s : "";
    fn<decltype(&FreeMemAndNil)>("FreeMemAndNil")(reinterpret_cast<void**>(&s), 0);
    return out;
  }

 private:
  void* handle_;
};

const Query selSale{"selSale",
                    {.all = "SELECT NRNOTAFISCALCE, NRACESSONFCE, NRLANCTONFCE FROM VENDA "
                            "WHERE CDFILIAL = :P_CDFILIAL AND CDCAIXA = :P_CDCAIXA AND NRSEQVENDA = :P_NRSEQVENDA"}};
const Query updKey{"updKey",
                   {.all = "UPDATE VENDA SET NRACESSONFCE = :P_NRACESSONFCE WHERE CDFILIAL = :P_CDFILIAL "
                           "AND CDCAIXA = :P_CDCAIXA AND NRSEQVENDA = :P_NRSEQVENDA"}};

class Dlopen : public ::testing::TestWithParam<std::string> {};

TEST_P(Dlopen, DrawsAndStoresTheDemoSaleKey) {
  test::TestDatabase db(GetParam());
  test::TempDir base;
  Library lib;
  ASSERT_TRUE(lib.loaded()) << dlerror();
  lib.fn<decltype(&kor94000_set_connection_string)>("kor94000_set_connection_string")(db.connection_string().c_str());
  lib.fn<decltype(&kor94000_set_base_dir)>("kor94000_set_base_dir")(base.path().c_str());

  Params sale{{"P_CDFILIAL", "0001"}, {"P_CDCAIXA", "001"}, {"P_NRSEQVENDA", "0000000001"}};
  auto row = db.db().query(selSale, sale);
  ASSERT_EQ(1u, row.size()) << "the demo sale exists";

  std::string serie = lib.take(lib.fn<decltype(&getNumeroSerieNFCe)>("getNumeroSerieNFCe")("0001", "001"));
  ASSERT_EQ(3u, serie.size()) << serie;
  std::string numero = std::to_string(row.integer("NRNOTAFISCALCE"));
  char* raw = lib.fn<decltype(&gerarChaveAcessoNFCe)>("gerarChaveAcessoNFCe")(
      "35", "12345678000195", serie.c_str(), numero.c_str(), "1", "", "2026-12-07T10:30:00");
  ASSERT_NE(nullptr, raw);
  std::string chave = lib.take(raw);
  ASSERT_EQ(44u, chave.size()) << chave;
  EXPECT_EQ(serie, chave.substr(22, 3));

  Params upd = sale;
  upd.emplace_back("P_NRACESSONFCE", chave);
  ASSERT_EQ(1, db.db().execute(updKey, upd));
  EXPECT_EQ(chave, db.db().query(selSale, sale).text("NRACESSONFCE"));

  auto idimp = lib.fn<decltype(&TrdmFuncoesNFCe_getIdImpVenda)>("TrdmFuncoesNFCe_getIdImpVenda");
  char* flag = idimp("0001", "001", "0000000001");
  ASSERT_NE(nullptr, flag);
  std::string f = lib.take(flag);
  EXPECT_EQ("A", f) << "the demo sale awaits printing";
  EXPECT_EQ("", lib.take(idimp("0001", "001", "no-such-sale")));
}

const Query insCaixa{"insCaixa",
                     {.all = "INSERT INTO CAIXA (CDFILIAL, CDCAIXA, CDLOJA, CDSERIECX) "
                             "VALUES ('0001', '999', '001', NULL)"}};

TEST_P(Dlopen, ARegisterWithoutSeriesUsesItsOwnCode) {
  test::TestDatabase db(GetParam());
  db.db().execute(insCaixa);
  Library lib;
  ASSERT_TRUE(lib.loaded()) << dlerror();
  lib.fn<decltype(&kor94000_set_connection_string)>("kor94000_set_connection_string")(db.connection_string().c_str());
  auto serie = lib.fn<decltype(&getNumeroSerieNFCe)>("getNumeroSerieNFCe");
  EXPECT_EQ("999", lib.take(serie("0001", "999")));
  EXPECT_EQ("", lib.take(serie("0001", "no-such-register"))) << "no row gives an empty series";
}

INSTANTIATE_TEST_SUITE_P(Backends, Dlopen, ::testing::ValuesIn(test::database_backends()),
                         [](const auto& info) { return info.param; });

}  // namespace
}  // namespace kor
