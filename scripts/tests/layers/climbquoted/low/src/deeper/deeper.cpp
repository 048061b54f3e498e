#include "../../high/include/high/high.h"
