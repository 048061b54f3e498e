#pragma once
/* a note
   of two lines */ # include /* its name: */ "high/high.h" // the end
