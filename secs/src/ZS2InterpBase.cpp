#include "ZS2InterpBase.h"
