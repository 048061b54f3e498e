#pragma once
#include <vector>
#include <high/high.h>
