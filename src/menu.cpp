// The menu model and the drop-down loop.
#include "menu.h"

#include "main.h"

CMenu* fmenu = nullptr;
CMenu* menu = nullptr;
Items fdata[7];
Items edata[5];
Items hdata[1];
std::uint8_t scr[512];

void CreateMenu() {}
void DeleteMenu() {}
void UpdateItem(BOOL) {}
void UpdateMenu(BOOL) {}
int DrawMenu() { return event; }
int MenuNumber() { return 0; }
