// The receipt file and the tenant card.
#include "main.h"

void GenerateSchet() {}
int random(int) { return 0; }
void GetManInfo() {}
