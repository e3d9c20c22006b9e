// The receipt file and the tenant card.
#include "main.h"

std::uint32_t randomState = 1;

void GenerateSchet() {}
int random(int) { return 0; }
void GetManInfo() {}
