/*
 * Sends operator messages and plain dialogs to callbacks the host installs, and prints them to
 * standard error when it has installed none. set_message_handler swaps both function pointers and
 * their shared context under one mutex. Mensagem and ShowMessage copy the pointer and context
 * under that lock, pass the texts through mask_credentials, then call. TMessages looks up texts by
 * key in a table of "key|text" lines.
 */
#include "hostlib/messages.h"

#include "hostlib/credentials.h"

#include <cstdio>
#include <mutex>
#include <string_view>

namespace kor {
namespace {

void default_message(void*, const char* texto, const char* detalhe, const char*, const char*, int tipo,
                     const char*, const char*) {
  // Kind 1 has an empty label, and any kind outside 0 to 3 prints "?".
  static const char* kinds[] = {"INFO", "", "AVISO", "ERRO"};
  // A non-empty detail goes on its own line under the text.
  std::fprintf(stderr, "[%s] %s%s%s\n", tipo >= 0 && tipo <= 3 ? kinds[tipo] : "?", texto,
               *detalhe ? "\n" : "", detalhe);
}

void default_dialog(void*, const char* texto) { std::fprintf(stderr, "%s\n", texto); }

std::mutex mutex;
MessageFn message_fn = default_message;
DialogFn dialog_fn = default_dialog;
void* handler_ctx = nullptr;

// The package's message table.
constexpr std::string_view kMessages[] = {
    "MSG_NAO_DISPONIVEL|not available in this build",
    "MSG_DATA_CAIXA|Atenção! Favor verificar se a data do caixa está de acordo com a data atual.",
};

}  // namespace

void set_message_handler(MessageFn fn, DialogFn dialog, void* ctx) {
  std::lock_guard lock(mutex);
  message_fn = fn ? fn : default_message;
  dialog_fn = dialog ? dialog : default_dialog;
  handler_ctx = ctx;
}

void Mensagem(const std::string& texto, const std::string& detalhe, const std::string& flag1,
              const std::string& flag2, int tipo, const std::string& extra1, const std::string& extra2) {
  MessageFn fn;
  void* ctx;
  {
    std::lock_guard lock(mutex);
    // The lock covers only the copy, so the callback runs unlocked. A handler that calls
    // set_message_handler then does not lock the non-recursive mutex a second time.
    fn = message_fn, ctx = handler_ctx;
  }
  // A connection's password never reaches the operator.
  fn(ctx, mask_credentials(texto).c_str(), mask_credentials(detalhe).c_str(), flag1.c_str(), flag2.c_str(), tipo,
     extra1.c_str(), extra2.c_str());
}

void ShowMessage(const std::string& texto) {
  DialogFn fn;
  void* ctx;
  {
    std::lock_guard lock(mutex);
    fn = dialog_fn, ctx = handler_ctx;
  }
  fn(ctx, mask_credentials(texto).c_str());
}

std::string message_text(std::span<const std::string_view> lines, std::string_view key) {
  for (auto line : lines) {
    auto bar = line.find('|');
    // The first line whose part before '|' equals the key wins, and lines without '|' are skipped.
    // For example, "MSG_NAO_DISPONIVEL" gives "not available in this build".
    if (bar != std::string_view::npos && line.substr(0, bar) == key) return std::string(line.substr(bar + 1));
  }
  // An unknown key comes back as itself.
  return std::string(key);
}

std::string TMessages::Msg(const std::string& key) { return message_text(kMessages, key); }

}  // namespace kor
