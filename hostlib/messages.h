// Operator messages: everything the package shows goes through the host's handler.
#pragma once

#include <span>
#include <string>
#include <string_view>

namespace kor {

enum TipoMensagem { mtInformacao = 0, mtAviso = 2, mtErro = 3 };

using MessageFn = void (*)(void* ctx, const char* texto, const char* detalhe, const char* flag1,
                           const char* flag2, int tipo, const char* extra1, const char* extra2);
using DialogFn = void (*)(void* ctx, const char* texto);

// nullptr handlers restore the defaults (standard error).
void set_message_handler(MessageFn fn, DialogFn dialog, void* ctx);

// The host's Mensagem(text, detail, flag1, flag2, kind, extra1, extra2, 0, none).
void Mensagem(const std::string& texto, const std::string& detalhe, const std::string& flag1,
              const std::string& flag2, int tipo, const std::string& extra1 = "",
              const std::string& extra2 = "");
// The host's plain message dialog.
void ShowMessage(const std::string& texto);

// The text after "|" in the line of `lines` for `key`; the key itself when no line has it.
std::string message_text(std::span<const std::string_view> lines, std::string_view key);

// Message texts by key: each line of the table is "key|text".
class TMessages {
 public:
  static std::string Msg(const std::string& key);
};

}  // namespace kor
