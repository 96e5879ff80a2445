#pragma once

#include <string>

namespace kor::sandbox {

// What the sandbox names itself in verAplic.
inline constexpr const char *kVerAplic = "KOR-SANDBOX-1.0";
inline constexpr const char *kNfeNamespace = "http://www.portalfiscal.inf.br/nfe";

struct Answer {
  std::string body;
  std::string outcome;  // short text for the request log
  std::string content_type = "application/xml";
};

// Text made safe for element content and attribute values.
std::string xml_escape(const std::string &text);

}  // namespace kor::sandbox
