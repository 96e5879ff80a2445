#include "hostlib/settings.h"

#include <gtest/gtest.h>

namespace kor {
namespace {

TEST(PathComponent, RefusesWhatWouldLeaveTheFolder) {
  const char* refused[] = {"", ".", "..", "../0001", "00/01", "00\\01", "0001/..", "a..b"};
  for (auto* v : refused) EXPECT_THROW(check_path_component(v, "CDFILIAL"), std::invalid_argument) << v;
  const char* accepted[] = {"0001", "001", "LOJA-1", "Filial Centro"};
  for (auto* v : accepted) EXPECT_NO_THROW(check_path_component(v, "CDFILIAL")) << v;
}

TEST(PathComponent, TheErrorNamesTheValueAndItsRole) {
  try {
    check_path_component("../etc", "CDCAIXA");
    FAIL();
  } catch (const std::invalid_argument& e) {
    EXPECT_NE(std::string::npos, std::string(e.what()).find("CDCAIXA '../etc'")) << e.what();
  }
}

}  // namespace
}  // namespace kor
