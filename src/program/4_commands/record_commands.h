// record_commands.h: the register commands (add, correct, delete, find) and the yes/no prompt.
#pragma once

#include "program/1_screen/common.h"
#include "register/tenant_record.h"

struct Program;

// Each does nothing on an empty register except AddRecord.
void AddRecord(Program& p);
void SetRecordData(Program& p);  // the typing of a freshly appended record, called by AddRecord
void DeleteRecord(Program& p);
void BringBackRecord(Program& p);  // Alt-Backspace: the tenant deleted last, back at its place
void CorrectRecord(Program& p);    // F6 and Enter: the current tenant typed again in place
void FindRecord(Program& p);

// TRUE for a "y" or "Y" typed at column x + 1, FALSE for "n" or "N"; asks until it gets one.
BOOL GetYN(Program& p, int x, int y);
// The same over the answer `now`, shown there already, which Enter without a letter keeps.
BOOL CorrectYN(Program& p, int x, int y, BOOL now);

// A tariff typed at column x + 1 into `field`, asked again in the same place, the field
// emptied, until it is at most 4 digits (nothing typed: empty, which counts 0). With `shown`,
// the field shows the tariff it holds, which Enter without typing keeps.
void GetTariff(Program& p, int x, int y, char (&field)[sizeof TenantRecord::zTarif::gaz], bool shown = false);
