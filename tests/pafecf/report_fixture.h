// A module of the fiscal-register reports on a fresh database whose branch reaches a gateway
// sandbox, with the operator's messages captured.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "package/modules.h"
#include "support/sandbox_process.h"
#include "support/test_database.h"

namespace kor::test {

struct Message {
  std::string texto;
  int tipo;
  std::string extra1;
};

// The sandbox of the suite: started once (report queries answer "waiting" once), shared.
SandboxProcess& report_sandbox();

class ReportTest : public ::testing::TestWithParam<std::string> {
 protected:
  void SetUp() override;
  void TearDown() override;

  // PARAVEND of branch 0001 pointed at `url` and loaded into the module.
  void point_branch_at(const std::string& url);
  void insert_reducaoz(const std::string& data, const char* status, const char* recibo);
  // A row of the day `days` before the database's current date (its own clock).
  void insert_reducaoz_days_ago(int days, const char* status, const char* recibo);
  struct Row {
    std::string status, recibo, observacao;
  };
  Row reducaoz(const std::string& data);

  TestDatabase db{GetParam()};
  TempDir base;
  TrdmXmlPafEcf* m = nullptr;
};

// The operator messages shown since the test began.
std::vector<Message>& messages();

// Runs xmlsec1 --verify with the sandbox's certificate; "" when it verifies (or xmlsec1 is
// absent: then "skip").
std::string xmlsec1_problem(const std::string& signed_xml, const SandboxProcess& sandbox);

// The whole file; "" when it cannot be read.
std::string read_file(const std::filesystem::path& p);

inline const char* const kSerie = "BE091910100011234567";

}  // namespace kor::test
