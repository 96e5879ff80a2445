// A host database that cannot be reached: the failure reaches the host once per call, through
// its message path, with no password in any message, log line or last error; the default
// SQLite database works in any folder and is never created behind the host's back.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

#include "hostlib/host_database.h"
#include "hostlib/settings.h"
#include "include/kor94000.h"
#include "package/log.h"
#include "package/modules.h"
#include "support/test_database.h"

namespace kor {
namespace {

namespace fs = std::filesystem;

std::vector<std::string> messages;
void capture(void*, const char* texto, const char* detalhe, const char*, const char*, int, const char*, const char*) {
  messages.push_back(std::string(texto) + "|" + detalhe);
}

std::string take(char* s) {
  std::string out = s ? s : "(null)";
  FreeMemAndNil(reinterpret_cast<void**>(&s), 0);
  return out;
}

std::string read(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

class ConnectionFailure : public ::testing::Test {
 protected:
  void SetUp() override {
    destroy_rdmFuncoesNFCe();
    set_base_dir(base.path());
    kor94000_set_message_handler(capture, nullptr, nullptr);
    messages.clear();
  }
  void TearDown() override {
    destroy_rdmFuncoesNFCe();
    kor94000_set_message_handler(nullptr, nullptr, nullptr);
    set_connection_string("");
    set_base_dir({});
  }
  // Everything the package showed, logged or left as the last error in one call of each kind.
  std::string everything_shown() {
    take(getNumeroSerieNFCe("0001", "001"));
    // The last error is read only once the call has set it: its text lives until the next call.
    std::string shown = take(TrdmFuncoesNFCe_getIdImpVenda("0001", "001", "0000000001")) + "\n";
    shown += std::string(kor94000_last_error()) + "\n";
    TrdmFuncoesNFCe_gerarXmlNFCe("0001", "001", "001", "0000000001", "1", "S");
    for (const auto& m : messages) shown += m + "\n";
    return shown + read(NFCeDebugPath(now()));
  }
  test::TempDir base;
};

TEST_F(ConnectionFailure, NoPasswordReachesTheOperatorTheLogOrTheLastError) {
  struct Case {
    const char* connection;
    const char* masked;
    const char* failure;
  } cases[] = {
      {"postgresql://host=127.0.0.1 dbname=kor user=root password=TopSecret1 connect_timeout=5 sslmode=disable",
       "password=***", "cannot connect to the database"},
      {"postgresql://postgresql://root:TopSecret1@127.0.0.1:1/kor?connect_timeout=5", "root:***@127.0.0.1",
       "cannot connect to the database"},
      {"odbc://DSN=kor_no_such_dsn;UID=sa;PWD=TopSecret1", "PWD=***", "cannot connect to the database"},
      {"nonsense password='TopSecret1'", "password=***", "has no backend"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.connection);
    destroy_rdmFuncoesNFCe();
    messages.clear();
    set_connection_string(c.connection);
    const std::string shown = everything_shown();
    EXPECT_EQ(shown.find("TopSecret1"), std::string::npos) << shown;
    EXPECT_NE(shown.find(c.masked), std::string::npos) << shown;
    ASSERT_FALSE(messages.empty());
    EXPECT_NE(messages[0].find(c.failure), std::string::npos) << messages[0] << "\n"
        << "the failure at the module's creation goes to the host: " << messages[0];
  }
}

// A server that accepts connections and never answers, counting them.
class Blackhole {
 public:
  Blackhole() {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::listen(fd_, 16);
    socklen_t len = sizeof a;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
    thread_ = std::thread([this] {
      for (;;) {
        int c = ::accept(fd_, nullptr, nullptr);
        if (c < 0 || stop_) break;
        ++accepted_;
        clients_.push_back(c);
      }
    });
  }
  ~Blackhole() {
    stop_ = true;
    ::shutdown(fd_, SHUT_RDWR);
    ::close(fd_);
    thread_.join();
    for (int c : clients_) ::close(c);
  }
  int port() const { return port_; }
  int accepted() const { return accepted_; }

 private:
  int fd_ = -1, port_ = 0;
  std::atomic<int> accepted_{0};
  std::atomic<bool> stop_{false};
  std::vector<int> clients_;
  std::thread thread_;
};

TEST_F(ConnectionFailure, AFailedConnectionIsTriedOncePerCall) {
  Blackhole server;
  set_connection_string("postgresql://host=127.0.0.1 port=" + std::to_string(server.port()) +
                        " dbname=kor user=pdv password=TopSecret1 connect_timeout=1 sslmode=disable gssencmode=disable");
  EXPECT_EQ(take(getNumeroSerieNFCe("0001", "001")), "001");
  EXPECT_EQ(server.accepted(), 1) << "the module's creation and its first query share one time-out";
  ASSERT_EQ(messages.size(), 2u);
  EXPECT_EQ(messages[0], messages[1]) << "both report the one failure";
  // The module is kept; the next call tries again, once.
  EXPECT_EQ(take(TrdmFuncoesNFCe_getIdImpVenda("0001", "001", "0000000001")), "(null)");
  EXPECT_EQ(server.accepted(), 2);
  for (const auto& m : messages) EXPECT_EQ(m.find("TopSecret1"), std::string::npos) << m;
}

TEST_F(ConnectionFailure, TheDefaultDatabaseWorksInAFolderWithBlanks) {
  ASSERT_EQ(unsetenv("KOR94000_CONNECTION"), 0);
  set_connection_string("");
  const fs::path dir = base.path() / "Ponto de Venda" / "Caixa  01";
  fs::create_directories(dir);
  {
    Connection c;
    c.connection_string = sqlite_connection_string((dir / "host.db").string());
    c.create_database = true;
    create_host_database(c, test::db_source_dir(), true);
  }
  set_base_dir(dir);
  EXPECT_EQ(take(TrdmFuncoesNFCe_getIdImpVenda("0001", "001", "0000000001")), "A") << kor94000_last_error();
  EXPECT_TRUE(messages.empty()) << messages[0];
  // Nothing was created at a path cut at a blank.
  std::vector<std::string> entries;
  for (auto& e : fs::recursive_directory_iterator(base.path())) entries.push_back(fs::relative(e.path(), base.path()));
  std::sort(entries.begin(), entries.end());
  EXPECT_EQ(entries, (std::vector<std::string>{"Ponto de Venda", "Ponto de Venda/Caixa  01",
                                               "Ponto de Venda/Caixa  01/host.db"}));
}

TEST_F(ConnectionFailure, AMissingHostDatabaseIsNamedAndNeverCreated) {
  ASSERT_EQ(unsetenv("KOR94000_CONNECTION"), 0);
  set_connection_string("");
  const fs::path dir = base.path() / "Ponto de Venda";
  fs::create_directories(dir);
  set_base_dir(dir);
  EXPECT_EQ(take(TrdmFuncoesNFCe_getIdImpVenda("0001", "001", "0000000001")), "(null)");
  const std::string expected = "the host database " + (dir / "host.db").string() + " does not exist";
  EXPECT_NE(std::string(kor94000_last_error()).find(expected), std::string::npos) << kor94000_last_error();
  ASSERT_FALSE(messages.empty());
  EXPECT_NE(messages[0].find(expected), std::string::npos) << messages[0];
  EXPECT_FALSE(fs::exists(dir / "host.db"));
  EXPECT_TRUE(fs::is_empty(dir));
}

}  // namespace
}  // namespace kor
