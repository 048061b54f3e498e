#pragma once
// The text-server base lives with the core, which reads the program through it.
#include "VELDMARK/core/CTextServer.h"
