// #include "high/high.h"
/*
#include "high/high.h"
*/
// a note ending in a backslash joins the next line \
#include "high/high.h"
const char* text = R"(
#include "high/high.h"
)";
const char* quoted = "/*";
int large = 1'000'000;
const char* closed = "*/";
#include <vector>
