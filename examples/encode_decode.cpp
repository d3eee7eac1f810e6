// Placeholder main job until the atoms exist.
#include "zellib.h"
int main() { z_printf("secs\n"); return 0; }
