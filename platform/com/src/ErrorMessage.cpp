/*
 * Maps an HRESULT to a fixed English sentence, or to a text with its hexadecimal value when the
 * switch has no entry for it. It looks only at the code, so the richer description a callee may
 * have left in an EXCEPINFO or error object has to be fetched separately.
 */
#include "platform/com/HResult.h"

#include <cstdio>

namespace vm::com {

std::string ErrorMessage(HRESULT hr) {
  // Two names with the same value cannot both be case labels, so a shared code appears once and
  // its text serves both meanings. Check the numeric value before adding a name.
  switch (hr) {
    case S_OK: return "The operation completed successfully.";
    // S_FALSE is a success code with the value 1, and its text is the system's text for error
    // number 1. Test the result with FAILED before showing a message as an error.
    case S_FALSE: return "Incorrect function.";
    // Some texts end with a full stop and others, like this one, do not, so code that joins them
    // into longer messages cannot count on either.
    case E_UNEXPECTED: return "Catastrophic failure";
    case E_NOTIMPL: return "Not implemented";
    case E_NOINTERFACE: return "No such interface supported";
    case E_POINTER: return "Invalid pointer";
    case E_ABORT: return "Operation aborted";
    case E_FAIL: return "Unspecified error";
    case E_ACCESSDENIED: return "Access is denied.";
    case E_HANDLE: return "The handle is invalid.";
    case E_OUTOFMEMORY: return "Not enough memory resources are available to complete this operation.";
    case E_INVALIDARG: return "The parameter is incorrect.";
    case DISP_E_UNKNOWNINTERFACE: return "Unknown interface.";
    case DISP_E_MEMBERNOTFOUND: return "Member not found.";
    case DISP_E_PARAMNOTFOUND: return "Parameter not found.";
    case DISP_E_TYPEMISMATCH: return "Type mismatch.";
    case DISP_E_UNKNOWNNAME: return "Unknown name.";
    case DISP_E_NONAMEDARGS: return "No named arguments.";
    case DISP_E_BADVARTYPE: return "Bad variable type.";
    // This is the generic text. Invoke in DispatchCall.cpp swaps the code for the one in the
    // EXCEPINFO when that holds one, which gives a more exact message here.
    case DISP_E_EXCEPTION: return "Exception occurred.";
    case DISP_E_OVERFLOW: return "Out of present range.";
    case DISP_E_BADINDEX: return "Invalid index.";
    case DISP_E_UNKNOWNLCID: return "Unknown language.";
    case DISP_E_ARRAYISLOCKED: return "Memory is locked.";
    case DISP_E_BADPARAMCOUNT: return "Invalid number of parameters.";
    case DISP_E_PARAMNOTOPTIONAL: return "Parameter not optional.";
    case DISP_E_BADCALLEE: return "Invalid callee.";
    case DISP_E_NOTACOLLECTION: return "Does not support a collection.";
    case DISP_E_DIVBYZERO: return "Division by zero.";
    case TYPE_E_ELEMENTNOTFOUND: return "Element not found.";
    case CONNECT_E_NOCONNECTION: return "No connection for this connection ID.";  // also SELFREG_E_TYPELIB
    case CONNECT_E_ADVISELIMIT: return "The advise limit has been reached.";    // also SELFREG_E_CLASS
    case CONNECT_E_CANNOTCONNECT: return "The sink does not support the interface required by this connection point.";
    case CLASS_E_NOAGGREGATION: return "Class does not support aggregation (or class object is remote)";
    case CLASS_E_CLASSNOTAVAILABLE: return "ClassFactory cannot supply requested class";
    case REGDB_E_READREGDB: return "Could not read key from registry";
    case REGDB_E_WRITEREGDB: return "Could not write key to registry";
    case REGDB_E_CLASSNOTREG: return "Class not registered";
    case CO_E_NOTINITIALIZED: return "CoInitialize has not been called.";
    case CO_E_CLASSSTRING: return "Invalid class string";
    case CO_E_DLLNOTFOUND: return "DLL for class not found";
    case CO_E_ERRORINDLL: return "Error in the DLL";
    case CO_E_OBJNOTCONNECTED: return "Object is not connected to server";
    case CO_E_SERVER_EXEC_FAILURE: return "Server execution failed";
    case RPC_E_CALL_REJECTED: return "Call was rejected by callee.";
    case RPC_E_DISCONNECTED: return "The object invoked has disconnected from its clients.";
    case RPC_E_SERVERFAULT: return "The server threw an exception.";
    case VM_COM_HR(0x8001010A):  // RPC_E_SERVERCALL_RETRYLATER of the local servers
      return "The message filter indicated that the application is busy.";
    case RPC_E_WRONG_THREAD: return "The application called an interface that was marshalled for a different thread.";
    // DispatchTable::Invoke raises this code and the next for a property that lacks a put or a get
    // handler.
    case CTL_E_SETNOTSUPPORTED: return "Set not supported (read-only property)";
    case CTL_E_GETNOTSUPPORTED: return "Get not supported (write-only property)";
    default: break;
  }
  // The longest result is 16 characters of text, 8 digits and the terminator, 25 bytes in all, so
  // 40 is enough.
  char buffer[40];
  std::snprintf(buffer, sizeof buffer, "Unknown error 0x%08X", static_cast<unsigned>(hr));
  return buffer;
}

}  // namespace vm::com
