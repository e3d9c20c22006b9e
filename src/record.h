// record.h: the tenant record and its list, the register window's rows, the register
// commands (add, delete, find) and the yes/no prompt.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "common.h"

struct CVarsel {
  char zLastName[13];
  char zFirstName[13];
  char zName[13];
  char zAddr[25];
  struct zUslugi {
    BOOL gaz;
    BOOL water;
    BOOL light;
  } zUsl;
  struct zTarif {
    char gaz[5];
    char water[5];
    char light[5];
  } zTar;
  char zUVal[5];
  std::int16_t zMonthInfo;
  CVarsel* next;
  CVarsel* prev;
};

// A text field up to its NUL, or whole when a loaded record left the NUL out: no reader of
// a record goes past a field.
template <std::size_t N>
std::string FieldText(const char (&field)[N]) {
  return std::string(field, strnlen(field, N));
}

constexpr std::size_t kRecordSize = 96;  // the record's image in memory and in the register file
constexpr int kMaxTenants = 32767;       // the register file counts in a signed 16-bit word

extern CVarsel* fdist;  // first record
extern CVarsel* dist;   // current record
extern int maxRec;      // number of records
extern int curRec;      // row 1-13 of the current record in the register window
// The list holds tenants added or deleted since it was last read from or written to its file:
// AppendRecord and UnlinkRecord set it, DeleteSpisok and a successful save clear it.
extern bool unsaved;

// The 96-byte image: little-endian integers at their offsets; the link words are written
// as 0 and ignored when read.
void EncodeRecord(const CVarsel& r, std::uint8_t* image);
void DecodeRecord(const std::uint8_t* image, CVarsel& r);

// Appends a new record at the end of the list and makes it current. False when there is
// no room for one (the free store is out, or the register holds kMaxTenants): nothing changed.
bool AppendRecord();

// Unlinks and frees the current record. Returns the record that becomes current (none when
// the list is now empty) and sets `oldRec` to its row.
CVarsel* UnlinkRecord(int& oldRec);

// Gives the current record the blank image; the links and the last two bytes of each name
// are left as they were.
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
