// receipt_file.h: where a tenant's receipt is written: the name it takes in its folder and
// the one kind of file there it may replace.
#pragma once

#include <functional>
#include <string>

#include "register/tenant_record.h"

// A file larger than this is no receipt: the longest one has 221 bytes.
constexpr long kMaxReceiptBytes = 512;

// The k-th name of a receipt named `name` ("Name.txt"): the name itself for k = 1,
// "Name.k.txt" for k = 2, 3, ...
std::string NumberedReceiptName(const std::string& name, int k);

// The bytes of the file at `path` when it is a regular file (a symbolic link to one is
// followed) of at most kMaxReceiptBytes; false with errno otherwise (EFBIG a larger file,
// EISDIR a folder, ENODEV anything else, which is never opened).
bool ReadReceiptBytes(const std::string& path, std::string& bytes);

// Whether the file at `path` is a receipt of tenant `r`: a regular file (a symbolic link to
// one is followed; anything else is never opened) of at most kMaxReceiptBytes whose code
// page 866 text is a receipt whose name and address lines are the ones ReceiptText writes
// for `r`. Its number, tariffs and sum may be any.
bool IsReceiptOf(const std::string& path, const TenantRecord& r);

// Writes `text`, the receipt of `r`, in the folder `prefix` ("" for the current one, else
// ending in "/") under the first of ReceiptName(r), NumberedReceiptName(.., 2), ... that
// holds no file, or holds a receipt of the same tenant, which is then replaced: a reprint
// keeps its tenant's name. Any other file is kept, and so is a name `taken` says is taken.
// `path` is set to the file written, or on failure to the one tried; false with errno set
// when it could not be written. Without `syncFolder` the folder `prefix` is left for the
// caller to sync (a receipt reached through a link is synced where it lies all the same).
// `placed`, when given, says whether the receipt stands at `path` even where the write
// failed (its folder could not be synced): its number is then on a file and is not to be
// given again.
bool WriteReceipt(const std::string& prefix, const TenantRecord& r, const std::string& text,
                  std::string& path, const std::function<bool(const std::string&)>& taken = {},
                  bool syncFolder = true, bool* placed = nullptr);
