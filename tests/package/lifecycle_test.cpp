// Who creates the service modules and who destroys them, seen through the C entry points.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "hostlib/settings.h"
#include "include/kor94000.h"
#include "package/modules.h"
#include "support/test_database.h"

namespace kor {
namespace {

// Texts received by capture; only the fallback test clears and counts them, so other tests may
// leave entries behind.
std::vector<std::string> messages;
// Registered as the package's message handler; of its eight arguments only the message text is
// kept.
void capture(void*, const char* texto, const char*, const char*, const char*, int, const char*, const char*) {
  messages.push_back(texto);
}

class Lifecycle : public ::testing::Test {
 protected:
  // Each test starts with both modules gone, a fresh database and base directory, and capture
  // installed before any entry point can report.
  void SetUp() override {
    set_connection_string(db.connection_string());
    set_base_dir(base.path());
    kor94000_set_message_handler(capture, nullptr, nullptr);
    destroy_rdmFuncoesNFCe();
    rdmXmlPafEcf.reset();
  }
  // The handler is removed so messages from later tests don't reach capture.
  void TearDown() override {
    destroy_rdmFuncoesNFCe();
    kor94000_set_message_handler(nullptr, nullptr, nullptr);
    set_connection_string("");
    set_base_dir({});
  }
  test::TestDatabase db{"sqlite"};
  test::TempDir base;
};

// Copies the returned series, or an empty string when it is null, and frees the buffer with
// FreeMemAndNil, which also nulls s.
std::string series() {
  char* s = getNumeroSerieNFCe("0001", "001");
  std::string out = s ? s : "";
  FreeMemAndNil(reinterpret_cast<void**>(&s), 0);
  return out;
}

// getNumeroSerieNFCe creates the module, dataServicoNFCe and NFCeOnlineCanc reuse it, and
// NFCeOnline and statusServicoNFCe destroy it; only whether it exists and which instance it is are
// checked, not the calls' results.
TEST_F(Lifecycle, NFCeModuleIsCreatedOnDemandAndDestroyedOnlyByItsOwners) {
  EXPECT_EQ(nullptr, rdmFuncoesNFCe);
  series();
  TrdmFuncoesNFCe* first = rdmFuncoesNFCe.get();
  ASSERT_NE(nullptr, first) << "getNumeroSerieNFCe creates the module and leaves it";

  dataServicoNFCe("", "SP", "35", "2", "4.00", "2", "1", "", "", "30");
  NFCeOnlineCanc(nullptr, 0, "1");
  EXPECT_EQ(first, rdmFuncoesNFCe.get()) << "dataServicoNFCe and NFCeOnlineCanc reuse the instance";

  char *chave = nullptr, *link = nullptr, *retorno = nullptr;
  NFCeOnline(&chave, &link, &retorno, "1", "001", "000001");
  EXPECT_EQ(nullptr, rdmFuncoesNFCe) << "NFCeOnline destroys the module on every path";

  // Recreates the module so statusServicoNFCe's destruction is seen from a live instance.
  series();
  ASSERT_NE(nullptr, rdmFuncoesNFCe);
  statusServicoNFCe("", "SP", "35", "2", "4.00", "2", "1", "", "", "30");
  EXPECT_EQ(nullptr, rdmFuncoesNFCe) << "statusServicoNFCe destroys the module on every path";
}

TEST_F(Lifecycle, KeyAndCodeCheckDoNotTouchTheModules) {
  char* key = gerarChaveAcessoNFCe("35", "12345678000195", "001", "1", "1", "45", "2026-12-07T10:00:00");
  ASSERT_NE(nullptr, key);
  FreeMemAndNil(reinterpret_cast<void**>(&key), 0);
  EXPECT_EQ(nullptr, key);
  EXPECT_TRUE(Srv_kor94000_validaNrLanc(45, "1"));
  EXPECT_EQ(nullptr, rdmFuncoesNFCe);
}

TEST_F(Lifecycle, ReportModuleIsCreatedAndKept) {
  int quantidade = 0;
  VerificaEnvio("teste", "1", "001", "reducaoz", &quantidade);
  TrdmXmlPafEcf* first = rdmXmlPafEcf.get();
  ASSERT_NE(nullptr, first);
  gerarXmlEstoque("1", "2026-12-07");
  EXPECT_EQ(first, rdmXmlPafEcf.get());
}

// With the database unreachable, series still returns the register argument "001" that series()
// passes in, and both failures are reported naming the path.
TEST_F(Lifecycle, SeriesFallsBackToTheRegisterWhenTheDatabaseFails) {
  set_connection_string("sqlite3://db=/nonexistent-dir/x/host.db");
  messages.clear();
  EXPECT_EQ("001", series());
  // The failure at the module's creation, then the series query's: both through the host.
  ASSERT_EQ(2u, messages.size());
  for (const auto& m : messages) EXPECT_NE(std::string::npos, m.find("/nonexistent-dir/x/host.db")) << m;
}

}  // namespace
}  // namespace kor
