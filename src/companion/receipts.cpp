// receipts FILE: the month's receipts, one file per tenant, each as F5 writes it.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "subcommands.h"
#include "base/i18n.h"
#include "files/journal.h"
#include "files/named_file.h"
#include "register/receipt.h"
#include "files/receipt_file.h"
#include "files/receipt_numbers.h"
#include "paper_runs.h"
#include "shell.h"

namespace {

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

// Numbers reserved at once: a crash leaves at most this many unused, and a run of the
// whole register takes the sequence's lock a few dozen times.
constexpr std::size_t kNumbersAhead = 1024;

class ReceiptRun {
 public:
  explicit ReceiptRun(const ReceiptsOptions& o)
      : o_(o), numbers_(ReceiptSequenceFolder(), o.file == "-" ? std::string() : ResolvedPath(o.file)) {
    std::string dir = o.dir;
    while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
    prefix_ = dir == "." ? "" : dir == "/" ? "/" : dir + "/";
    if (o.file != "-") haveInput_ = ::stat(o.file.c_str(), &input_) == 0;
  }

  // Tenant n's receipt, numbered from the register's sequence, written where F5 would
  // write it when `text` (never over a receipt of this run or the register), else only
  // numbered for paper; `left` receipts, this one included, are still to be made. The
  // number it has, or -1: a receipt not made takes no number. Each file is synced, its
  // folder only by finish().
  long make(int n, const TenantRecord& r, std::size_t left, bool text) {
    if (noNumbers_) return -1;
    unsigned number = 0;
    if (!numbers_.next(number, std::min(left, kNumbersAhead))) {
      noNumbers_ = true;
      status_ = Fail(numbers_.file(), i18n::Format(_("no receipt number could be taken: %s"), {ErrnoText()}));
      return -1;
    }
    if (!text) {
      numbers_.written();
      return number;
    }
    const std::string receipt = ReceiptText(r, number), plain = prefix_ + ReceiptName(r);
    std::string path;
    bool ok = false, placed = false;
    if (o_.replace) {
      path = plain;
      if (isInput(path)) {
        status_ = Fail(path, _("is the register file itself; no receipt written there"));
        return -1;
      }
      struct stat st {};
      NamedFileRules rules;
      rules.syncFolder = lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);  // a link leads elsewhere
      ok = WriteNamedFile(path, receipt, rules, nullptr, &placed);
    } else {
      ok = WriteReceipt(
          prefix_, r, receipt, path, [this](const std::string& p) { return writtenBy_.count(p) != 0 || isInput(p); },
          false, &placed);
    }
    if (!ok) {
      status_ = Fail(path, WriteErrorText());
      if (placed) numbers_.written();  // it stands with that number, though not surely kept
      return -1;
    }
    numbers_.written();
    if (path != plain) notes_.push_back(i18n::Format(_("%s: %s; %s gets %s"), {plain, holder(plain), Who(n, r), path}));
    writtenBy_.emplace(path, n);
    ++written_;
    return number;
  }

  // Puts back the numbers not used and syncs the folder: only then are the receipts
  // written and said so. False when the folder could not be synced.
  bool finish() {
    if (!numbers_.finish()) Note(i18n::Format(_("%s: unused receipt numbers stay taken: %s"), {numbers_.file(), ErrnoText()}));
    if (written_ > 0 && !SyncFolder(prefix_.empty() ? "." : prefix_)) {
      status_ = Fail(o_.dir, i18n::Format(_("cannot be synced (%s): the receipts in it may not survive a power cut"),
                                          {ErrnoText()}));
      return false;
    }
    for (const std::string& note : notes_) Note(note);
    return true;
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
  ReceiptNumbers numbers_;
  bool noNumbers_ = false;
  std::map<std::string, int> writtenBy_;  // receipt written in this run -> its tenant
  std::vector<std::string> notes_;        // told once the receipts are in place for good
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
  std::vector<bool> found(o.only.size(), false), chosen(reg.records.size(), o.only.empty());
  std::size_t left = 0;
  for (std::size_t i = 0; i < reg.records.size(); ++i) {
    for (std::size_t k = 0; k < o.only.size(); ++k)
      if (HasLastName(reg.records[i], o.only[k])) chosen[i] = found[k] = true;
    left += chosen[i] ? 1 : 0;
  }
  ReceiptRun run(o);
  for (std::size_t i = 0; i < reg.records.size(); ++i) {
    if (!chosen[i]) continue;
    const long number = run.make(static_cast<int>(i + 1), reg.records[i], left--, texts);
    if (paper && number >= 0) onPaper.run().send(reg.records[i], static_cast<std::uint32_t>(number));
  }
  const bool placed = run.finish();
  const int made = paper ? onPaper.finish() : kOk;
  if (!placed) return run.status();
  for (std::size_t k = 0; k < o.only.size(); ++k)
    if (!found[k]) status = Fail(Shown(o.file), i18n::Format(_("no tenant has the last name %s"), {o.only[k]}));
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
      "name F5 gives it, and takes the register's next receipt number from the sequence F5\n"
      "takes them from (686, 257, ... for a register's first receipts), kept in the state\n"
      "folder: the numbers go on from run to run and never repeat for a register and user.\n"
      "--only takes numbers for the receipts it writes only. The name is the first 8\n"
      "characters of the last name and .txt; where a file is there that is not a receipt of\n"
      "the same tenant (by its name and address lines), or a receipt of this run, it is kept\n"
      "and the receipt takes the next free name (Иванов.2.txt, Иванов.3.txt, ...), said on\n"
      "stderr. A receipt of the same tenant is replaced, as F5 replaces it. Every file is\n"
      "written atomically and synced; the last line is printed once the folder is synced\n"
      "too, so a run that ends without it may leave receipts a power cut loses: run it again.")) + "\n" +
                   _("With --pdf or --print the same receipts, with the same numbers, are put in one PDF,\n"
                     "three to an A4 page, with the month, the date and the office, and a payment code\n"
                     "where the payee file is set; the text files are then written only with -d."));
  AddPaperOptions(receipts, o->paper, _("write the receipts into one PDF file (- for standard output)"), true);
  return {receipts, [o] { return runReceipts(*o); }};
}
