#pragma once
/* the higher layer */ #include "high/high.h"
