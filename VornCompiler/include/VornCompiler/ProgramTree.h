#pragma once
// The program tree as the phases after the scanner see it: nodes and lists, scopes and symbol
// tables, declarations, statements, expressions, modules, instructions and the root.
#include "VornCompiler/Containers.h"
#include "VornCompiler/Declarations.h"
#include "VornCompiler/Expression.h"
#include "VornCompiler/Modules.h"
#include "VornCompiler/Node.h"
#include "VornCompiler/Program.h"
#include "VornCompiler/Statements.h"
#include "VornCompiler/Symbol.h"
