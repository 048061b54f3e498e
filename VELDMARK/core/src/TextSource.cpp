/*
 * Gives line-based access to text held by a server object, which the source owns and deletes.
 * Attach swaps the server and takes its line count; edits then refresh that count. Most calls
 * accept a null source or one without a server, acting as an empty text or doing nothing.
 */
#include "VELDMARK/core/TextSource.h"

#include <cstring>
#include <new>

#include "VELDMARK/core/CTextBufferServer.h"

namespace veld {

CTextSource::~CTextSource() { delete server; }

CTextSource* TextSource_New() {
  auto* source = new (std::nothrow) CTextSource;
  if (source == nullptr) return nullptr;
  auto* server = new (std::nothrow) CTextBufferServer;
  if (server == nullptr) {
    delete source;
    return nullptr;
  }
  TextSource_Attach(source, server);
  return source;
}

void TextSource_Attach(CTextSource* source, CTextServer* server) {
  if (source == nullptr) {
    delete server;
    return;
  }
  // Attaching the current server again must not delete it; it only refreshes the count.
  if (source->server != server) delete source->server;
  source->server = server;
  source->lineCount = server != nullptr ? server->GetLineCount() : 1;
}

int TextSource_GetLineCount(const CTextSource* source) {
  if (source == nullptr || source->server == nullptr) return 1;
  // A negative count means nothing is cached, so the server is asked each time.
  return source->lineCount >= 0 ? source->lineCount : source->server->GetLineCount();
}

const char* TextSource_GetLine(CTextSource* source, int n, char* buf) {
  // The buffer needs kTextSourceLineMax + 1 bytes, since the terminator can land at that index.
  // Lines out of range yield the end marker, not null.
  buf[0] = '\0';
  if (source == nullptr || source->server == nullptr || n < 0 ||
      n >= TextSource_GetLineCount(source)) {
    std::strcpy(buf, kTextSourceEndMarker);
    return buf;
  }
  const int length = source->server->GetLine(n, buf, kTextSourceLineMax);
  if (length < 0) {
    std::strcpy(buf, kTextSourceEndMarker);
    return buf;
  }
  buf[length < kTextSourceLineMax ? length : kTextSourceLineMax] = '\0';
  return buf;
}

void TextSource_InsertLine(CTextSource* source, const char* text, int n) {
  if (source == nullptr || source->server == nullptr || text == nullptr) return;
  source->server->InsertLine(n, text);
  if (source->lineCount >= 0) source->lineCount = source->server->GetLineCount();
}

void TextSource_Reset(CTextSource* source) {
  if (source == nullptr || source->server == nullptr) return;
  source->server->SetSelection(0, -1, true);
}

void TextSource_Clear(CTextSource* source) {
  if (source == nullptr || source->server == nullptr) return;
  source->server->ClearSelection();
  if (source->lineCount >= 0) source->lineCount = source->server->GetLineCount();
}

void TextSource_Delete(CTextSource* source) { delete source; }

}  // namespace veld
