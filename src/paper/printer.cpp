// Print jobs through libcups.
#include "printer.h"

#include <cups/cups.h>

#include <cstring>

#include "base/i18n.h"

namespace {

// How long making the connection may take: a printer that does not answer is a failure
// told within seconds, never a program held.
constexpr int kConnectMs = 5000;

std::string destName(const std::string& name) { return name.empty() ? _("the default printer") : name; }

// Why the server CUPS is set to takes no connection; "" when it does. CUPS tells a server it
// cannot reach as a destination it does not have, so a missing one is asked about here.
std::string serverFault() {
  http_t* http = httpConnect2(cupsServer(), ippPort(), nullptr, AF_UNSPEC, cupsEncryption(), 1, kConnectMs, nullptr);
  if (http != nullptr) {
    httpClose(http);
    return {};
  }
  return i18n::Format(_("no print server answers at %s"), {cupsServer()});
}

// What keeps a job from `dest`: "" when nothing does.
std::string destFault(cups_dest_t* dest, const std::string& name) {
  if (dest == nullptr) {
    const std::string unreachable = serverFault();
    if (!unreachable.empty()) return i18n::Format(_("%s cannot be reached: %s"), {destName(name), unreachable});
    if (name.empty()) return _("no default printer is set");
    return i18n::Format(_("no printer %s"), {name});
  }
  const char* accepting = cupsGetOption("printer-is-accepting-jobs", dest->num_options, dest->options);
  const char* state = cupsGetOption("printer-state", dest->num_options, dest->options);
  if (accepting != nullptr && std::strcmp(accepting, "true") != 0)
    return i18n::Format(_("printer %s does not accept jobs"), {dest->name});
  if (state != nullptr && std::strcmp(state, "5") == 0)
    return i18n::Format(_("printer %s is stopped"), {dest->name});
  if (accepting == nullptr || state == nullptr)
    return i18n::Format(_("printer %s does not say whether it takes jobs"), {dest->name});
  return {};
}

std::string cupsFault() { return cupsLastErrorString(); }

}  // namespace

struct PrintJob::Cups {
  cups_dest_t* dest = nullptr;
  http_t* http = nullptr;
  cups_dinfo_t* info = nullptr;
  ~Cups() {
    if (info != nullptr) cupsFreeDestInfo(info);
    if (http != nullptr) httpClose(http);
    if (dest != nullptr) cupsFreeDests(1, dest);
  }
};

std::string PrinterFault(const std::string& name) {
  cups_dest_t* dest = cupsGetNamedDest(CUPS_HTTP_DEFAULT, name.empty() ? nullptr : name.c_str(), nullptr);
  if (dest == nullptr && cupsLastError() > IPP_STATUS_OK_CONFLICTING && cupsLastError() != IPP_STATUS_ERROR_NOT_FOUND)
    return i18n::Format(_("%s cannot be reached: %s"), {destName(name), cupsFault()});
  std::string fault = destFault(dest, name);
  if (dest != nullptr) cupsFreeDests(1, dest);
  return fault;
}

PrintJob::~PrintJob() {
  cancel();
  delete cups_;
}

bool PrintJob::open(const std::string& name, const std::string& title) {
  cups_ = new Cups;
  cups_->dest = cupsGetNamedDest(CUPS_HTTP_DEFAULT, name.empty() ? nullptr : name.c_str(), nullptr);
  why_ = destFault(cups_->dest, name);
  if (!why_.empty()) return false;
  printer_ = cups_->dest->name;
  // the server CUPS is set to (CUPS_SERVER, client.conf), not the address the queue gives
  // of itself, which may name no server this program is meant to reach
  cups_->http = httpConnect2(cupsServer(), ippPort(), nullptr, AF_UNSPEC, cupsEncryption(), 1, kConnectMs, nullptr);
  if (cups_->http != nullptr) cups_->info = cupsCopyDestInfo(cups_->http, cups_->dest);
  if (cups_->info == nullptr) {
    why_ = i18n::Format(_("%s cannot be reached: %s"), {printer_, cupsFault()});
    return false;
  }
  if (cupsCreateDestJob(cups_->http, cups_->dest, cups_->info, &id_, title.c_str(), 0, nullptr) >
          IPP_STATUS_OK_CONFLICTING ||
      id_ <= 0) {
    id_ = 0;
    why_ = i18n::Format(_("printer %s took no job: %s"), {printer_, cupsFault()});
    return false;
  }
  if (cupsStartDestDocument(cups_->http, cups_->dest, cups_->info, id_, title.c_str(), CUPS_FORMAT_PDF, 0, nullptr,
                            1) != HTTP_STATUS_CONTINUE) {
    why_ = i18n::Format(_("printer %s took no document: %s"), {printer_, cupsFault()});
    cancel();
    return false;
  }
  started_ = true;
  return true;
}

bool PrintJob::write(const char* data, std::size_t size) {
  if (!started_) return false;
  if (cupsWriteRequestData(cups_->http, data, size) != HTTP_STATUS_CONTINUE) {
    why_ = i18n::Format(_("sending to printer %s failed: %s"), {printer_, cupsFault()});
    cancel();
    return false;
  }
  return true;
}

bool PrintJob::finish() {
  if (!started_) return false;
  started_ = false;
  if (cupsFinishDestDocument(cups_->http, cups_->dest, cups_->info) > IPP_STATUS_OK_CONFLICTING) {
    why_ = i18n::Format(_("printer %s did not take the document: %s"), {printer_, cupsFault()});
    cancel();
    return false;
  }
  done_ = true;  // nothing left to cancel
  return true;
}

void PrintJob::cancel() {
  if (cups_ == nullptr || id_ <= 0 || done_) return;
  started_ = false;
  // the document's request must end before another can be sent on the same connection
  httpClose(cups_->http);
  cups_->http = nullptr;
  cupsCancelDestJob(CUPS_HTTP_DEFAULT, cups_->dest, id_);
  id_ = 0;
}
