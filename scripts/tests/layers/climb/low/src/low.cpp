#include "low/low.h"
#include <../../high/include/high/high.h>
