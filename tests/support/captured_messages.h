// Operator messages as a test host receives them: set capture_message as the package's
// message handler and read captured_messages.
#pragma once

#include <string>
#include <vector>

namespace kor::test {

struct CapturedMessage {
  std::string texto, detalhe;
  int tipo;
};

inline std::vector<CapturedMessage> captured_messages;

inline void capture_message(void*, const char* texto, const char* detalhe, const char*, const char*, int tipo,
                            const char*, const char*) {
  captured_messages.push_back({texto, detalhe ? detalhe : "", tipo});
}

}  // namespace kor::test
