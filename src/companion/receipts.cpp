// receipts FILE: the month's receipts, one file per tenant, each as F5 writes it.
#include <sys/stat.h>

#include <cstdint>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "commands.h"
#include "register/named_file.h"
#include "register/receipt.h"
#include "shell.h"

namespace {

struct ReceiptsOptions {
  std::string file;
  std::string dir = ".";
  std::vector<std::string> only;
  bool replace = false;
};

bool sameFile(const struct stat& a, const std::string& path) {
  struct stat b {};
  return ::stat(path.c_str(), &b) == 0 && a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// "Name.txt" as "Name.<k>.txt".
std::string numbered(const std::string& name, int k) {
  return name.substr(0, name.size() - 4) + "." + std::to_string(k) + ".txt";
}

class ReceiptRun {
 public:
  explicit ReceiptRun(const ReceiptsOptions& o) : o_(o) {
    std::string dir = o.dir;
    while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
    prefix_ = dir == "." ? "" : dir == "/" ? "/" : dir + "/";
    if (o.file != "-") haveInput_ = ::stat(o.file.c_str(), &input_) == 0;
  }

  // F5 on tenant n: the next number is drawn; the receipt is written when the tenant is
  // chosen.
  void press(int n, const TenantRecord& r, bool chosen) {
    const std::uint32_t before = state_;
    const auto number = static_cast<unsigned>(RandomBelow(state_, kReceiptNumbers));
    if (!chosen) return;
    std::string name = ReceiptName(r);
    if (!o_.replace && firstWith_.count(name) != 0) {
      int k = 2;
      while (firstWith_.count(numbered(name, k)) != 0) ++k;
      const std::string kept = numbered(name, k);
      Note(prefix_ + name + ": also tenant " + std::to_string(firstWith_[name]) + "'s receipt; " +
           Who(n, r) + " gets " + prefix_ + kept);
      name = kept;
    }
    firstWith_.emplace(name, n);
    const std::string path = prefix_ + name;
    // a receipt never takes the place of the register it comes from
    if (haveInput_ && sameFile(input_, path)) {
      state_ = before;
      status_ = Fail(path, "is the register file itself; no receipt written there");
      return;
    }
    if (!WriteNamedFile(path, ReceiptText(r, number))) {
      state_ = before;  // as in the program, a receipt not written takes no number
      status_ = Fail(path, WriteErrorText());
      return;
    }
    ++written_;
  }

  int written() const { return written_; }
  int status() const { return status_; }

 private:
  const ReceiptsOptions& o_;
  std::string prefix_;
  struct stat input_ {};
  bool haveInput_ = false;
  std::uint32_t state_ = kReceiptSeed;
  std::map<std::string, int> firstWith_;  // receipt name -> the first tenant who has it
  int written_ = 0;
  int status_ = kOk;
};

int runReceipts(const ReceiptsOptions& o) {
  struct stat st {};
  if (::stat(o.dir.c_str(), &st) != 0) return Fail(o.dir, ErrnoText());
  if (!S_ISDIR(st.st_mode)) return Fail(o.dir, "is not a directory");
  RegisterRead reg;
  if (!ReadRegisterFile(o.file, reg)) return kDataProblem;
  int status = WholeOrTold(o.file, reg);

  ReceiptRun run(o);
  std::vector<bool> found(o.only.size(), false);
  int n = 0;
  for (const TenantRecord& r : reg.records) {
    ++n;
    bool chosen = o.only.empty();
    for (std::size_t k = 0; k < o.only.size(); ++k)
      if (HasLastName(r, o.only[k])) chosen = found[k] = true;
    run.press(n, r, chosen);
  }
  for (std::size_t k = 0; k < o.only.size(); ++k)
    if (!found[k]) status = Fail(Shown(o.file), "no tenant has the last name " + o.only[k]);
  std::printf("%d receipt%s written to %s\n", run.written(), run.written() == 1 ? "" : "s", o.dir.c_str());
  return run.status() != kOk ? run.status() : status;
}

}  // namespace

Command AddReceiptsCommand(CLI::App& app) {
  auto o = std::make_shared<ReceiptsOptions>();
  CLI::App* receipts = app.add_subcommand("receipts", "the month's receipts, one file per tenant");
  receipts->add_option("FILE", o->file, "the register file (- for standard input)")->required();
  receipts->add_option("-d,--dir", o->dir, "the directory to write them in (default: the current one)");
  receipts->add_option("--only", o->only, "only the tenants with these last names (exact, case counts)");
  receipts->add_flag("--replace", o->replace,
                     "two tenants with the same receipt name: the later replaces the earlier, as F5 does");
  receipts->footer(
      "Each receipt is byte for byte what F5 in tenants writes for that tenant, under the\n"
      "name F5 gives it (the first 8 characters of the last name and .txt), numbered as a run\n"
      "of tenants that pressed F5 on every tenant in list order from its start (686, 257, ...);\n"
      "--only picks receipts of that run. Receipts of two tenants whose names collide are both\n"
      "kept (Иванов.txt, Иванов.2.txt), said on stderr, unless --replace. A file of the same\n"
      "name already in DIR is replaced, as F5 replaces it. Every file is written atomically.");
  return {receipts, [o] { return runReceipts(*o); }};
}
