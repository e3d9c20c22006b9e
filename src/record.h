// record.h: the tenant record and its list, the register window's rows, the register
// commands (add, delete, find) and the yes/no prompt.
#pragma once

#include "common.h"
#include "register/tenant_record.h"

// A tenant of the list: the record's data and its two links.
struct CVarsel : TenantRecord {
  CVarsel* next;
  CVarsel* prev;
};

extern CVarsel* fdist;  // first record
extern CVarsel* dist;   // current record
extern int maxRec;      // number of records
extern int curRec;      // row 1-13 of the current record in the register window
// The list holds tenants added or deleted since it was last read from or written to its file:
// AppendRecord and UnlinkRecord set it, DeleteSpisok and a successful save clear it.
extern bool unsaved;

// Appends a new record at the end of the list and makes it current. False when there is
// no room for one (the free store is out, or the register holds kMaxTenants): nothing changed.
bool AppendRecord();

// Unlinks and frees the current record. Returns the record that becomes current (none when
// the list is now empty) and sets `oldRec` to its row.
CVarsel* UnlinkRecord(int& oldRec);

// Gives the current record the blank image (ClearRecord); the links and the last two bytes
// of each name are left as they were.
void ClearRecordData();
void DeleteSpisok();

// The current record's row in the register window, in attribute `vis`.
void OutputRecord(int vis);
void MoveTo(int direction);

// The register commands; each does nothing on an empty register except AddRecord.
void AddRecord();
void SetRecordData();  // the typing of a freshly appended record, called by AddRecord
void DeleteRecord();
void FindRecord();

// TRUE for a "y" or "Y" typed at column x + 1, FALSE for "n" or "N"; asks until it gets one.
BOOL GetYN(int x, int y);
