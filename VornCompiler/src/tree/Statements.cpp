/*
 * Supplies the defaulted destructor, move constructor and move assignment of CPrintItem.
 */
#include "VornCompiler/Statements.h"

namespace vm::compiler {

CPrintItem::~CPrintItem() = default;
CPrintItem::CPrintItem(CPrintItem&&) noexcept = default;
CPrintItem& CPrintItem::operator=(CPrintItem&&) noexcept = default;

}  // namespace vm::compiler
