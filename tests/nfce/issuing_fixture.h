// A host issuing NFC-e through the package's C entry points: a fresh database (SQLite, and
// PostgreSQL when configured) with the demo outlet, a base directory, the gateway sandbox as
// the authority, and the operator's messages captured.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "hostlib/database.h"
#include "support/sandbox_process.h"
#include "support/test_database.h"

namespace kor::test {

inline const char* const kDemoKey = "35261234587219000150650010000000011472819355";
inline const char* const kDemoSale = "0000000001";

struct Issued {
  bool result = false;
  bool assigned = false;  // the out strings were set
  std::string chave, link, retorno;
};

struct Message {
  std::string texto, detalhe;
  int tipo = 0;
};

class IssuingTest : public ::testing::TestWithParam<std::string> {
 public:
  // `sandbox_args` go to the sandbox's command line.
  explicit IssuingTest(std::vector<std::string> sandbox_args = {});
  void SetUp() override;
  void TearDown() override;

  void exec(const std::string& sql);
  // The sale's row (columns as written in `columns`).
  Rowset venda(const std::string& columns, const std::string& sale = kDemoSale);
  std::string column(const std::string& name, const std::string& sale = kDemoSale);
  // NFCeOnline through the C entry point; the out strings start as a marker value.
  Issued issue(const std::string& sale = kDemoSale);
  // One more closed sale like the demo sale, emitted at `emission` ("yyyy-mm-dd hh:mm:ss"),
  // keyed as a host keys it; returns its NRSEQVENDA.
  std::string add_sale(int number, const std::string& emission);
  std::filesystem::path folder() const;  // today's document folder of the register
  // The gateway functions the sandbox served, in order (from its request log).
  std::vector<std::string> gateway_functions() const;

  Connection& db() { return database->db(); }

  std::unique_ptr<TestDatabase> database;
  TempDir base;
  std::unique_ptr<SandboxProcess> sandbox;
  std::vector<Message> messages;
  std::vector<std::string> dialogs;
};

std::string read_text(const std::filesystem::path& p);

}  // namespace kor::test
