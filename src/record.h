// record.h: the tenant record and its list, and the register window's rows.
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
// Moves `count` records up (1) or down (2), or as far as the list goes: the window ends as
// `count` MoveTo calls leave it.
void MoveBy(int direction, int count);
