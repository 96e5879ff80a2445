#include "hostlib/credentials.h"

#include <cctype>

namespace kor {
namespace {

constexpr std::string_view kMask = "***";

bool key_char(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-' || c == '.'; }
bool space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

bool names_password(std::string_view key) {
  std::string k;
  for (char c : key) k += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return k.find("pass") != std::string::npos || k.find("pwd") != std::string::npos;
}

// End of the value that starts at `i`: quoted ('..' with \', "..", {..} with }}) or
// up to a blank or a separator of connection strings and URLs.
size_t value_end(std::string_view t, size_t i) {
  if (i >= t.size()) return i;
  const char open = t[i];
  if (open == '\'' || open == '"' || open == '{') {
    const char close = open == '{' ? '}' : open;
    for (size_t j = i + 1; j < t.size(); ++j) {
      if (open == '\'' && t[j] == '\\' && j + 1 < t.size()) {
        ++j;
      } else if (t[j] == close) {
        if (open == '{' && j + 1 < t.size() && t[j + 1] == close) {
          ++j;  // a doubled brace stands for itself
          continue;
        }
        return j + 1;
      }
    }
    return t.size();
  }
  size_t j = i;
  while (j < t.size() && !space(t[j]) && t[j] != ';' && t[j] != '&' && t[j] != ',' && t[j] != ')') ++j;
  return j;
}

// user:password@ in the authority of URLs ("scheme://user:password@host").
std::string mask_url_passwords(std::string_view t) {
  std::string out;
  size_t copied = 0;
  for (size_t s = t.find("://"); s != std::string_view::npos; s = t.find("://", s + 3)) {
    const size_t start = s + 3;
    size_t end = start;
    while (end < t.size() && !space(t[end]) && t[end] != '/' && t[end] != '?' && t[end] != '#' && t[end] != '\'' &&
           t[end] != '"')
      ++end;
    const size_t at = t.substr(start, end - start).rfind('@');
    if (at == std::string_view::npos) continue;
    const size_t colon = t.substr(start, at).find(':');
    if (colon == std::string_view::npos) continue;
    out.append(t.substr(copied, start + colon + 1 - copied)).append(kMask);
    copied = start + at;
  }
  if (copied == 0) return std::string(t);
  out.append(t.substr(copied));
  return out;
}

bool token_char(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '.' || c == '_' || c == '~' || c == '+' ||
         c == '/' || c == '=';
}

// "Bearer <token>" (an Authorization value); a token is 16 or more token characters, so prose
// ("Bearer of ...") is kept.
std::string mask_bearer_tokens(std::string t) {
  constexpr std::string_view kBearer = "Bearer ";
  for (size_t at = t.find(kBearer); at != std::string::npos; at = t.find(kBearer, at + 1)) {
    size_t start = at + kBearer.size();
    while (start < t.size() && t[start] == ' ') ++start;
    size_t end = start;
    while (end < t.size() && token_char(t[end])) ++end;
    if (end - start >= 16) t.replace(start, end - start, kMask);
  }
  return t;
}

}  // namespace

std::string mask_credentials(std::string_view text) {
  const std::string t = mask_bearer_tokens(mask_url_passwords(text));
  std::string out;
  size_t copied = 0;
  for (size_t eq = t.find('='); eq != std::string::npos; eq = t.find('=', eq + 1)) {
    size_t key_end = eq;
    while (key_end > copied && space(t[key_end - 1])) --key_end;
    size_t key_start = key_end;
    while (key_start > copied && key_char(t[key_start - 1])) --key_start;
    if (key_start == key_end || !names_password(std::string_view(t).substr(key_start, key_end - key_start))) continue;
    size_t value = eq + 1;
    while (value < t.size() && space(t[value])) ++value;
    const size_t end = value_end(t, value);
    out.append(t, copied, value - copied).append(kMask);
    copied = end;
    eq = end - 1 < eq ? eq : end - 1;
  }
  if (copied == 0) return t;
  out.append(t, copied);
  return out;
}

}  // namespace kor
