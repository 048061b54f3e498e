/*
 * Names its include through a macro instead of a literal path.
 */
#pragma once
#define VM_HIGH "high/high.h"
#include VM_HIGH
