// The tenant list, the register window's rows and the register commands.
#include "record.h"

CVarsel* fdist = nullptr;
CVarsel* dist = nullptr;
int maxRec = 0;
int curRec = 0;

void EncodeRecord(const CVarsel&, std::uint8_t*) {}
void DecodeRecord(const std::uint8_t*, CVarsel&) {}
void ClearRecordData() {}
void DeleteSpisok() {}
void OutputRecord(int) {}
void MoveTo(int) {}
void AddRecord() {}
void SetRecordData() {}
void DeleteRecord() {}
void FindRecord() {}
BOOL GetYN(int, int) { return FALSE; }
