// payee.h: the office's payment details and the payment code of a receipt: the payee file,
// its checks, and the text a bank's app reads from the code.
#pragma once

#include <optional>
#include <string>

#include "register/tenant_record.h"

// Who the tenants pay, as the payee file names it (UTF-8).
struct Payee {
  std::string name, personalAcc, bankName, bic, correspAcc, payeeInn;
};

// The payee file: `path` when given, else $XDG_CONFIG_HOME/tenants/payee (an absolute
// XDG_CONFIG_HOME), else $HOME/.config/tenants/payee. "" when neither names a folder.
std::string PayeeFile(const std::string& path);

// Reads the payee file: UTF-8 lines "Key=value" with the keys Name, PersonalAcc, BankName,
// BIC, CorrespAcc and PayeeINN, blank lines and lines starting with # left out. It decides
// where tenants' money goes, so it is read only when owned by the user or root and writable
// by no one else. `given` says the user named it: a payee file that is not there is then a
// fault, while the default one may be absent (no payment code, nothing told). On a fault,
// nullopt and `why` set ("line 3: ..." for a line).
std::optional<Payee> ReadPayee(const std::string& path, bool given, std::string& why);

// Checks a payee's values as the standard for payment codes allows them and its accounts'
// control keys against the BIC, the Bank of Russia's rule; "" when sound, else why not.
std::string PayeeFault(const Payee& p);

// Whether the 20-digit account `account` has a sound control key for the 3 digits `key`
// (the BIC's last three for an account at a bank; "0" and the BIC's 5th and 6th digits for
// a correspondent account or an account at a cash settlement centre).
bool AccountKeyIsSound(const std::string& key, const std::string& account);

// The payment code's text of a tenant's receipt: "ST0001", the encoding digit 2 (UTF-8),
// then the payee's fields, the sum in kopecks, the purpose (the month and the receipt's
// number) and the payer's name and address, each "|Key=value" with a separator that no value
// holds. "" with `why` set when the receipt gets no code: a sum of 0 or less or one that
// differs from the sum of its tariffs, or no separator free.
std::string PaymentText(const Payee& p, const TenantRecord& r, unsigned number, const std::string& monthRu,
                        std::string& why);

// The month "YYYY-MM" as the purpose of a payment says it: "январь 2027". "" for a text that
// is no month.
std::string MonthInRussian(const std::string& yyyymm);
