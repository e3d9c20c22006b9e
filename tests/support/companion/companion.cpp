// Running tenants-file and making registers for its tests.
#include "companion.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "subcommands.h"
#include "base/cp866.h"
#include "register/register_file.h"

namespace companion {

Result Tool(const std::vector<std::string>& args, const std::string& input, const std::string& binary) {
  std::vector<std::string> argv = {binary.empty() ? std::string(TENANTS_FILE_BINARY) : binary};
  argv.insert(argv.end(), args.begin(), args.end());
  // a sanitizer's finding must not pass for the exit status 1 of a damaged file
  std::vector<std::string> env;
  for (const std::string& e : files::Environment())
    if (e.rfind("ASAN_OPTIONS=", 0) != 0) env.push_back(e);
  const char* asan = std::getenv("ASAN_OPTIONS");
  env.push_back("ASAN_OPTIONS=" + std::string(asan != nullptr ? asan : "") + ":exitcode=86");
  return files::Spawn(argv, env, input);
}

Result InProcess(const std::vector<std::string>& args) {
  std::vector<const char*> argv = {"tenants-file"};
  for (const std::string& a : args) argv.push_back(a.c_str());
  Result run;
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  run.status = RunCompanion(static_cast<int>(argv.size()), argv.data());
  std::fflush(stdout);
  std::fflush(stderr);
  run.out = testing::internal::GetCapturedStdout();
  run.err = testing::internal::GetCapturedStderr();
  return run;
}

TenantRecord Entered(const Tenant& t) {
  TenantRecord r = BlankRecord();
  PutText(r.zLastName, Cp866(t.last));
  PutText(r.zFirstName, Cp866(t.first));
  PutText(r.zName, Cp866(t.middle));
  PutText(r.zAddr, Cp866(t.addr));
  if (t.gas) ReceiveService(r, Service::kGas);
  if (t.water) ReceiveService(r, Service::kWater);
  if (t.light) ReceiveService(r, Service::kLight);
  if (t.gas) PutText(r.zTar.gaz, Cp866(t.gasTariff));
  if (t.water) PutText(r.zTar.water, Cp866(t.waterTariff));
  if (t.light) PutText(r.zTar.light, Cp866(t.lightTariff));
  AddTariffsToSum(r);
  return r;
}

std::string RegisterOf(const std::vector<Tenant>& tenants) {
  std::vector<TenantRecord> records;
  for (const Tenant& t : tenants) records.push_back(Entered(t));
  return RegisterOf(records);
}

std::string RegisterOf(const std::vector<TenantRecord>& records) { return EncodeRegister(records); }

Tenant Numbered(int i) {
  const std::string n = std::to_string(i);
  return {"Фамилия" + n, "Имя" + n, "Отчество" + n, "ул. Мира, " + n, true, true, false,
          n, std::to_string(2 * i), ""};
}

std::string Utf8(const std::string& cp866) { return cp866::toUtf8(cp866); }
std::string Cp866(const std::string& utf8) { return cp866::fromUtf8(utf8); }

}  // namespace companion
