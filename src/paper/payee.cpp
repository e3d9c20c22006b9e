// The payee file and the payment code's text.
#include "payee.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <utility>
#include <vector>

#include "base/cp866.h"
#include "base/i18n.h"
#include "base/utf8.h"
#include "files/syscalls.h"

namespace {

constexpr std::size_t kMostPayeeBytes = 4096;

struct Key {
  const char* name;
  std::string Payee::*field;
};
const Key kKeys[] = {
    {"Name", &Payee::name},       {"PersonalAcc", &Payee::personalAcc}, {"BankName", &Payee::bankName},
    {"BIC", &Payee::bic},         {"CorrespAcc", &Payee::correspAcc},   {"PayeeINN", &Payee::payeeInn},
};

bool digits(const std::string& s, std::size_t n) {
  if (s.size() != n) return false;
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

// Characters, not bytes, of a UTF-8 text: the standard counts characters.
std::size_t characters(const std::string& s) {
  std::size_t n = 0;
  for (char c : s) n += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  return n;
}

bool validUtf8(const std::string& s) {
  for (std::size_t i = 0; i < s.size();) {
    const unicode::Utf8Char c = unicode::decodeUtf8(std::string_view(s).substr(i));
    if (c.read != unicode::Utf8::kChar) return false;
    i += c.length;
  }
  return true;
}

std::string trimmed(std::string s) {
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.pop_back();
  std::size_t b = 0;
  while (b < s.size() && (s[b] == ' ' || s[b] == '\t')) ++b;
  return s.substr(b);
}

// A field's text for the code: UTF-8, blanks at the ends left out.
std::string codeText(const std::string& cp866Field) { return trimmed(cp866::toUtf8(cp866Field)); }

}  // namespace

std::string PayeeFile(const std::string& path) {
  if (!path.empty()) return path;
  const char* config = std::getenv("XDG_CONFIG_HOME");
  if (config != nullptr && config[0] == '/') return std::string(config) + "/tenants/payee";
  const char* home = std::getenv("HOME");
  if (home != nullptr && home[0] == '/') return std::string(home) + "/.config/tenants/payee";
  return {};
}

std::optional<Payee> ReadPayee(const std::string& path, bool given, std::string& why) {
  const int fd = sys::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) {
    why = errno == ENOENT && !given ? "" : std::strerror(errno);
    return std::nullopt;
  }
  struct stat st {};
  std::string bytes;
  if (fstat(fd, &st) != 0) {
    why = std::strerror(errno);
  } else if (!S_ISREG(st.st_mode)) {
    why = _("is not a regular file");
  } else if (st.st_uid != geteuid() && st.st_uid != 0) {
    why = _("is owned by another user; the payment details are read only from a file of yours or root's");
  } else if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
    why = _("may be written by others; the payment details are read only from a file no one else may change");
  } else if (st.st_size > static_cast<off_t>(kMostPayeeBytes)) {
    why = _("is too long for payment details");
  } else {
    char buf[kMostPayeeBytes + 1];
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) why = std::strerror(errno);
    else bytes.assign(buf, static_cast<std::size_t>(n));
  }
  ::close(fd);
  if (!why.empty()) return std::nullopt;

  Payee p;
  std::vector<bool> seen(std::size(kKeys), false);
  std::size_t start = 0;
  for (int line = 1; start < bytes.size(); ++line) {
    std::size_t end = bytes.find('\n', start);
    if (end == std::string::npos) end = bytes.size();
    const std::string text = trimmed(bytes.substr(start, end - start));
    start = end + 1;
    const auto at = [&](const std::string& what) {
      why = i18n::Format(_("line %s: %s"), {std::to_string(line), what});
      return std::nullopt;
    };
    if (text.empty() || text[0] == '#') continue;
    if (!validUtf8(text)) return at(_("not UTF-8"));
    const std::size_t eq = text.find('=');
    const std::string key = trimmed(text.substr(0, eq));
    std::size_t k = 0;
    while (k < std::size(kKeys) && key != kKeys[k].name) ++k;
    if (eq == std::string::npos || k == std::size(kKeys))
      return at(i18n::Format(_("'%s' is none of Name, PersonalAcc, BankName, BIC, CorrespAcc, PayeeINN"), {key}));
    if (seen[k]) return at(i18n::Format(_("%s is given twice"), {key}));
    seen[k] = true;
    p.*kKeys[k].field = trimmed(text.substr(eq + 1));
    Payee one;
    one.*kKeys[k].field = p.*kKeys[k].field;
    // each value is judged on its own line; the accounts' keys need the BIC, judged after
    const std::string fault = [&]() -> std::string {
      const std::string& v = p.*kKeys[k].field;
      if (key == "Name") return v.empty() || characters(v) > 160 ? _("Name must have 1 to 160 characters") : "";
      if (key == "PersonalAcc") return digits(v, 20) ? "" : _("PersonalAcc must be 20 digits");
      if (key == "BankName") return v.empty() || characters(v) > 45 ? _("BankName must have 1 to 45 characters") : "";
      if (key == "BIC") return digits(v, 9) ? "" : _("BIC must be 9 digits");
      if (key == "CorrespAcc") return v == "0" || digits(v, 20) ? "" : _("CorrespAcc must be 20 digits, or 0 where the bank has none");
      return digits(v, 10) || digits(v, 12) ? "" : _("PayeeINN must be 10 or 12 digits");
    }();
    if (!fault.empty()) return at(fault);
  }
  for (std::size_t k = 0; k < 5; ++k)
    if (!seen[k]) {
      why = i18n::Format(_("%s is missing"), {kKeys[k].name});
      return std::nullopt;
    }
  why = PayeeFault(p);
  if (!why.empty()) return std::nullopt;
  return p;
}

bool AccountKeyIsSound(const std::string& key, const std::string& account) {
  if (!digits(key, 3) || !digits(account, 20)) return false;
  static const int kWeights[3] = {7, 1, 3};
  const std::string all = key + account;
  int sum = 0;
  for (std::size_t i = 0; i < all.size(); ++i) sum += (all[i] - '0') * kWeights[i % 3] % 10;
  return sum % 10 == 0;
}

std::string PayeeFault(const Payee& p) {
  if (!digits(p.bic, 9) || !digits(p.personalAcc, 20)) return _("the BIC or the account is not all digits");
  const bool settlementCentre = p.correspAcc == "0";
  const std::string centreKey = "0" + p.bic.substr(4, 2);
  if (!settlementCentre && !AccountKeyIsSound(centreKey, p.correspAcc))
    return i18n::Format(_("CorrespAcc %s does not belong to the BIC %s: its control key is wrong"),
                        {p.correspAcc, p.bic});
  if (!AccountKeyIsSound(settlementCentre ? centreKey : p.bic.substr(6, 3), p.personalAcc))
    return i18n::Format(_("PersonalAcc %s does not belong to the BIC %s: its control key is wrong"),
                        {p.personalAcc, p.bic});
  return {};
}

std::string MonthInRussian(const std::string& yyyymm) {
  static const char* const kMonths[12] = {"январь", "февраль", "март",     "апрель",  "май",    "июнь",
                                          "июль",   "август",  "сентябрь", "октябрь", "ноябрь", "декабрь"};
  if (yyyymm.size() != 7 || yyyymm[4] != '-' || !digits(yyyymm.substr(0, 4), 4) || !digits(yyyymm.substr(5), 2))
    return {};
  const int month = std::atoi(yyyymm.c_str() + 5);
  if (month < 1 || month > 12) return {};
  return std::string(kMonths[month - 1]) + " " + yyyymm.substr(0, 4);
}

std::string PaymentText(const Payee& p, const TenantRecord& r, unsigned number, const std::string& monthRu,
                        std::string& why) {
  if (r.zMonthInfo <= 0) {
    why = _("the sum is not above 0");
    return {};
  }
  if (r.zMonthInfo != TariffSum(r)) {
    why = _("the sum differs from the sum of its tariffs");
    return {};
  }
  const std::vector<std::pair<const char*, std::string>> fields = {
      {"Name", p.name},
      {"PersonalAcc", p.personalAcc},
      {"BankName", p.bankName},
      {"BIC", p.bic},
      {"CorrespAcc", p.correspAcc},
      {"PayeeINN", p.payeeInn},
      {"Sum", std::to_string(static_cast<long>(r.zMonthInfo) * 100)},
      {"Purpose", "Оплата услуг за " + monthRu + ", квитанция №" + std::to_string(number)},
      {"lastName", codeText(FieldText(r.zLastName))},
      {"firstName", codeText(FieldText(r.zFirstName))},
      {"middleName", codeText(FieldText(r.zName))},
      {"payerAddress", codeText(FieldText(r.zAddr))},
  };
  for (char separator : std::string("|#;^~@!*")) {
    bool free = true;
    for (const auto& [key, value] : fields) free = free && value.find(separator) == std::string::npos;
    if (!free) continue;
    std::string text = "ST0001";
    text += '2';
    for (const auto& [key, value] : fields) {
      if (value.empty()) continue;  // no empty field: PayeeINN is the payee's choice
      text += separator;
      text += key;
      text += '=';
      text += value;
    }
    return text;
  }
  why = _("every separator the code may take is in one of its values");
  return {};
}
