// receipts FILE: the month's receipts, one file per tenant, each as F5 writes it.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "commands.h"
#include "register/named_file.h"
#include "register/receipt.h"
#include "register/receipt_file.h"
#include "register/i18n.h"
#include "paper.h"
#include "shell.h"

namespace {

// The number of the next receipt made, from the one sequence F5 and every receipt of this
// command take theirs from.
unsigned TakeReceiptNumber(std::uint32_t& state) {
  return static_cast<unsigned>(RandomBelow(state, kReceiptNumbers));
}

struct ReceiptsOptions {
  std::string file;
  std::string dir = ".";
  std::vector<std::string> only;
  bool replace = false;
  bool dirGiven = false;
  PaperOptions paper;
};

bool sameFile(const struct stat& a, const std::string& path) {
  struct stat b {};
  return ::stat(path.c_str(), &b) == 0 && a.st_dev == b.st_dev && a.st_ino == b.st_ino;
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
  // chosen (and `write`), where F5 would write it, never over a receipt of this run or the
  // register. The number the chosen tenant's receipt has, or -1 when it was not written.
  long press(int n, const TenantRecord& r, bool chosen, bool write = true) {
    const std::uint32_t before = state_;
    const unsigned number = TakeReceiptNumber(state_);
    if (!chosen) return -1;
    if (!write) return number;
    const std::string text = ReceiptText(r, number), plain = prefix_ + ReceiptName(r);
    std::string path;
    bool ok = false;
    if (o_.replace) {
      path = plain;
      if (isInput(path)) {
        state_ = before;
        status_ = Fail(path, _("is the register file itself; no receipt written there"));
        return -1;
      }
      ok = WriteNamedFile(path, text);
    } else {
      ok = WriteReceipt(prefix_, r, text, path,
                        [this](const std::string& p) { return writtenBy_.count(p) != 0 || isInput(p); });
    }
    if (!ok) {
      state_ = before;  // as in the program, a receipt not written takes no number
      status_ = Fail(path, WriteErrorText());
      return -1;
    }
    if (path != plain) Note(i18n::Format(_("%s: %s; %s gets %s"), {plain, holder(plain), Who(n, r), path}));
    writtenBy_.emplace(path, n);
    ++written_;
    return number;
  }

  int written() const { return written_; }
  int status() const { return status_; }

 private:
  bool isInput(const std::string& path) const { return haveInput_ && sameFile(input_, path); }

  // What keeps a receipt from the name it would have.
  std::string holder(const std::string& path) const {
    const auto it = writtenBy_.find(path);
    if (it != writtenBy_.end()) return i18n::Format(_("also tenant %s's receipt"), {std::to_string(it->second)});
    if (isInput(path)) return _("the register file itself");
    struct stat st {};
    if (lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode) && st.st_uid != geteuid() && st.st_uid != 0)
      return _("a symbolic link owned by another user, kept");
    if (lstat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode) && !S_ISLNK(st.st_mode))
      return _("not a file, kept");
    return _("another file, kept");
  }

  const ReceiptsOptions& o_;
  std::string prefix_;
  struct stat input_ {};
  bool haveInput_ = false;
  std::uint32_t state_ = kReceiptSeed;
  std::map<std::string, int> writtenBy_;  // receipt written in this run -> its tenant
  int written_ = 0;
  int status_ = kOk;
};

int runReceipts(const ReceiptsOptions& o) {
  struct stat st {};
  if (::stat(o.dir.c_str(), &st) != 0) return Fail(o.dir, ErrnoText());
  if (!S_ISDIR(st.st_mode)) return Fail(o.dir, _("is not a directory"));
  RegisterRead reg;
  if (!ReadRegisterFile(o.file, reg)) return kDataProblem;
  int status = WholeOrTold(o.file, reg);

  // on paper: the same numbers, each receipt sent to the paper program as it is made, and
  // with -d the text receipts too
  const bool paper = WantsPaper(o.paper);
  PaperCommand onPaper("receipts", o.paper);
  if (paper && (!onPaper.check() || !onPaper.start())) return kDataProblem;
  const bool texts = !paper || o.dirGiven;
  ReceiptRun run(o);
  std::vector<bool> found(o.only.size(), false);
  int n = 0;
  for (const TenantRecord& r : reg.records) {
    ++n;
    bool chosen = o.only.empty();
    for (std::size_t k = 0; k < o.only.size(); ++k)
      if (HasLastName(r, o.only[k])) chosen = found[k] = true;
    const long number = run.press(n, r, chosen, texts);
    if (paper && number >= 0) onPaper.run().send(r, static_cast<std::uint32_t>(number));
  }
  for (std::size_t k = 0; k < o.only.size(); ++k)
    if (!found[k]) status = Fail(Shown(o.file), i18n::Format(_("no tenant has the last name %s"), {o.only[k]}));
  const int made = paper ? onPaper.finish() : kOk;
  if (made != kOk) status = made;
  const auto written = static_cast<unsigned long>(run.written());
  if (texts && o.paper.pdf != "-")
    std::printf("%s\n", i18n::Format(ngettext("%s receipt written to %s", "%s receipts written to %s", written),
                                   {std::to_string(written), o.dir})
                          .c_str());
  return run.status() != kOk ? run.status() : status;
}

}  // namespace

Command AddReceiptsCommand(CLI::App& app) {
  auto o = std::make_shared<ReceiptsOptions>();
  CLI::App* receipts = app.add_subcommand("receipts", _("the month's receipts, one file per tenant"));
  receipts->add_option(_("FILE"), o->file, _("the register file (- for standard input)"))->required();
  receipts->add_option("-d,--dir", o->dir, _("the directory to write them in (default: the current one)"))
      ->each([o](const std::string&) { o->dirGiven = true; });
  receipts->add_option("--only", o->only, _("only the tenants with these last names (exact, case counts)"));
  receipts->add_flag("--replace", o->replace,
                     _("write each receipt under its first name, replacing any file there but the register"));
  receipts->footer(std::string(_(
      "Each receipt is byte for byte what F5 in tenants writes for that tenant, under the\n"
      "name F5 gives it, numbered as a run of tenants that pressed F5 on every tenant in list\n"
      "order from its start (686, 257, ...); --only picks receipts of that run. The name is the\n"
      "first 8 characters of the last name and .txt; where a file is there that is not a\n"
      "receipt of the same tenant (by its name and address lines), or a receipt of this run,\n"
      "it is kept and the receipt takes the next free name (Иванов.2.txt, Иванов.3.txt, ...),\n"
      "said on stderr. A receipt of the same tenant is replaced, as F5 replaces it. Every file\n"
      "is written atomically.")) + "\n" +
                   _("With --pdf or --print the same receipts, with the same numbers, are put in one PDF,\n"
                     "three to an A4 page, with the month, the date and the office, and a payment code\n"
                     "where the payee file is set; the text files are then written only with -d."));
  AddPaperOptions(receipts, o->paper, _("write the receipts into one PDF file (- for standard output)"), true);
  return {receipts, [o] { return runReceipts(*o); }};
}
