// libpq through dlopen: every function the server code calls, looked up once.
#include "server/libpq.h"

#include <dlfcn.h>

#include <mutex>

namespace {

template <typename F>
bool Find(void* lib, const char* name, F& into) {
  into = reinterpret_cast<F>(dlsym(lib, name));
  return into != nullptr;
}

}  // namespace

const LibPq* LoadLibPq(std::string& error) {
  static LibPq table;
  static bool loaded = false;
  static std::string failure;
  static std::once_flag once;
  std::call_once(once, [] {
    void* lib = dlopen("libpq.so.5", RTLD_NOW | RTLD_LOCAL);
    if (lib == nullptr) {
      const char* why = dlerror();
      failure = why != nullptr ? why : "libpq.so.5";
      return;
    }
    LibPq& t = table;
    const bool all = Find(lib, "PQconnectdbParams", t.connectdbParams) && Find(lib, "PQconndefaults", t.conndefaults) &&
                     Find(lib, "PQconninfoFree", t.conninfoFree) && Find(lib, "PQstatus", t.status) &&
                     Find(lib, "PQerrorMessage", t.errorMessage) &&
                     Find(lib, "PQconnectionNeedsPassword", t.connectionNeedsPassword) &&
                     Find(lib, "PQfinish", t.finish) && Find(lib, "PQsetNoticeProcessor", t.setNoticeProcessor) &&
                     Find(lib, "PQexec", t.exec) && Find(lib, "PQexecParams", t.execParams) && Find(lib, "PQresultStatus", t.resultStatus) &&
                     Find(lib, "PQresultErrorField", t.resultErrorField) &&
                     Find(lib, "PQresultErrorMessage", t.resultErrorMessage) && Find(lib, "PQntuples", t.ntuples) &&
                     Find(lib, "PQgetvalue", t.getvalue) && Find(lib, "PQgetlength", t.getlength) &&
                     Find(lib, "PQgetisnull", t.getisnull) && Find(lib, "PQcmdTuples", t.cmdTuples) &&
                     Find(lib, "PQclear", t.clear) && Find(lib, "PQtransactionStatus", t.transactionStatus) &&
                     Find(lib, "PQsocket", t.socket) && Find(lib, "PQconsumeInput", t.consumeInput) &&
                     Find(lib, "PQnotifies", t.notifies) && Find(lib, "PQfreemem", t.freemem) && Find(lib, "PQpingParams", t.pingParams) &&
                     Find(lib, "PQuser", t.user) && Find(lib, "PQdb", t.db);
    if (!all) {
      failure = "libpq.so.5: a function is missing";
      dlclose(lib);
      return;
    }
    Find(lib, "PQsetSSLKeyPassHook_OpenSSL", t.setSSLKeyPassHook);  // optional
    loaded = true;
  });
  if (!loaded) {
    error = failure;
    return nullptr;
  }
  return &table;
}
