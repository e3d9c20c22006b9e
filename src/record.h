// record.h: the register (the tenant list, its current record, the file it belongs to) and
// the register window's rows.
#pragma once

#include <string>
#include <vector>

#include "common.h"
#include "filewatch.h"
#include "register/tenant_record.h"

// A tenant of the list: the record's data and its two links.
struct CVarsel : TenantRecord {
  CVarsel* next;
  CVarsel* prev;
};

// The register: the tenants as the program holds them, and the file they were read from or
// are written to, with what was noted of it and the copies that kept its unsaved tenants.
struct Register {
  CVarsel* fdist = nullptr;  // first record
  CVarsel* dist = nullptr;   // current record
  int maxRec = 0;            // number of records
  int curRec = 0;            // row 1-13 of the current record in the register window
  // The list holds tenants added or deleted since it was last read from or written to its
  // file: AppendRecord and UnlinkRecord set it, DeleteSpisok and a successful save clear it.
  bool unsaved = false;
  char fname[13] = "nofiles";  // register file name, code page 866; "nofiles" means none
  // The file the register was last read from or written to; recovery copies are named from
  // it. "" when there is none.
  std::string lastFile;
  NotedFile noted;  // that file as last read or written, when it is a file, and its lock
  std::vector<std::string> keptIn;  // the recovery copies written in this run
  bool keepFailed = false;          // unsaved tenants that no copy could take
};

// The program's register (program.h makes it).
extern Register& reg;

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
