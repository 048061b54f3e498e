/*
 * Builds error records on the C heap, appends them to a list and frees them again. The list holds
 * bare pointers, so emptying it goes through nc_error_list_clear, which frees each record.
 */
#include "VELDMARK/interpreter/NcErrors.h"

#include <cstdlib>
#include <new>

#include "VELDMARK/core/PtrList.h"
#include "VELDMARK/core/StringServices.h"

namespace veld {

NcErrorRecord* nc_error_new(int code, int column) {
  // Allocated with calloc, so nc_error_free must use free, not delete.
  auto* record = static_cast<NcErrorRecord*>(std::calloc(1, sizeof(NcErrorRecord)));
  if (record == nullptr) return nullptr;
  record->code = code;
  record->line = 0;
  record->column = column;
  nc_error_text(code, record->text, sizeof(record->text));
  return record;
}

bool nc_error_add(PtrList* list, int code, int column) {
  if (list == nullptr) return false;
  NcErrorRecord* record = nc_error_new(code, column);
  if (record == nullptr) return false;
  // Until the append succeeds the record belongs to this function, which must free it on failure.
  if (PtrList_AddTail(list, record) == nullptr) {
    nc_error_free(record);
    return false;
  }
  return true;
}

void nc_error_free(NcErrorRecord* record) { std::free(record); }

void nc_error_list_clear(PtrList* list) {
  if (list == nullptr) return;
  while (list->count > 0) {
    nc_error_free(static_cast<NcErrorRecord*>(PtrList_RemoveHead(list)));
  }
}

}  // namespace veld
