/* The C ABI as a C host sees it: the header compiles as C, the library loads with dlopen, and
 * strings cross as documented. Arguments: library path, a scratch base directory. */
#include <dlfcn.h>
#include <stdio.h>
#include <string.h>

#include "kor94000.h"

static int failures = 0;
#define CHECK(cond, ...)                   \
  do {                                     \
    if (!(cond)) {                         \
      fprintf(stderr, "FAILED: " __VA_ARGS__); \
      fputc('\n', stderr);                 \
      failures++;                          \
    }                                      \
  } while (0)

int main(int argc, char **argv) {
  if (argc < 3) {
    fprintf(stderr, "usage: %s libkor94000.so base-dir\n", argv[0]);
    return 2;
  }
  void *lib = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
  if (!lib) {
    fprintf(stderr, "dlopen: %s\n", dlerror());
    return 1;
  }
  void (*set_conn)(const char *) = (void (*)(const char *))dlsym(lib, "kor94000_set_connection_string");
  void (*set_base)(const char *) = (void (*)(const char *))dlsym(lib, "kor94000_set_base_dir");
  char *(*chave_fn)(const char *, const char *, const char *, const char *, const char *, const char *,
                    const char *) =
      (char *(*)(const char *, const char *, const char *, const char *, const char *, const char *,
                 const char *))dlsym(lib, "gerarChaveAcessoNFCe");
  char *(*serie_fn)(const char *, const char *) =
      (char *(*)(const char *, const char *))dlsym(lib, "getNumeroSerieNFCe");
  void (*free_fn)(void **, size_t) = (void (*)(void **, size_t))dlsym(lib, "FreeMemAndNil");
  const char *(*last_error)(void) = (const char *(*)(void))dlsym(lib, "kor94000_last_error");
  CHECK(set_conn && set_base && chave_fn && serie_fn && free_fn && last_error, "entry points missing");
  CHECK(dlsym(lib, "Srv_kor94000_gerarChaveAcessoNFCe") != NULL, "qualified name missing");
  CHECK(dlsym(lib, "validaNrLanc") == NULL, "validaNrLanc is not a plain export");
  if (failures) return 1;

  /* No database there: the series falls back to the register's own code. */
  set_conn("sqlite3://db=/nonexistent-dir/host.db");
  set_base(argv[2]);

  char *serie = serie_fn("1", "001");
  CHECK(serie && strcmp(serie, "001") == 0, "series fallback: %s", serie ? serie : "(null)");
  char *chave = chave_fn("35", "12.345.678/0001-95", serie ? serie : "001", "42", "1", "", "2026-12-07T10:30:00");
  CHECK(chave && strlen(chave) == 44, "key: %s", chave ? chave : last_error());
  CHECK(chave && strncmp(chave + 25, "000000042", 9) == 0, "number in key: %s", chave ? chave : "");
  free_fn((void **)&chave, 0);
  CHECK(chave == NULL, "FreeMemAndNil leaves the pointer null");
  free_fn((void **)&serie, 0);

  char *bad = chave_fn("35", "12345678000195", "001", "4x", "1", "", "2026-12-07T10:30:00");
  CHECK(bad == NULL && strstr(last_error(), "4x") != NULL, "non-integer number: %s", last_error());

  dlclose(lib);
  if (failures == 0) printf("host ABI: all checks passed\n");
  return failures ? 1 : 0;
}
