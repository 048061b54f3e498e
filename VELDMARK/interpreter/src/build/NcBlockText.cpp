// Text form of a block: "type: payload", numbers with up to six decimals.

#include "VELDMARK/interpreter/NcBlockText.h"

#include <charconv>
#include <cstdio>
#include <cstring>
#include <system_error>

#include "VELDMARK/interpreter/NcErrors.h"

namespace veld {

namespace block_text {

std::string Num(double v) {
  // As "%.6f" prints it (to_chars gives the same digits, without the cost of printf).
  char buf[400];
  const std::to_chars_result r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, 6);
  size_t n = r.ec == std::errc() ? static_cast<size_t>(r.ptr - buf) : 0;
  if (std::memchr(buf, '.', n) != nullptr) {
    while (n > 0 && buf[n - 1] == '0') --n;
    if (n > 0 && buf[n - 1] == '.') --n;
  }
  if (n == 2 && buf[0] == '-' && buf[1] == '0') return "0";
  return std::string(buf, n);
}

std::string Coords(const double c[4]) {
  std::string s;
  s.reserve(48);
  s += '(';
  for (int i = 0; i < 4; ++i) {
    if (i > 0) s += ' ';
    s += Num(c[i]);
  }
  s += ')';
  return s;
}

std::string Pos(const NcAxisPos& p) {
  std::string s = Coords(p.coords);
  s += " mode ";
  s += std::to_string(p.mode & 0xFu);
  s += " mask ";
  s += std::to_string(p.mask & 0xFu);
  return s;
}

std::string Quoted(const char* text) { return std::string("\"") + text + "\""; }

}  // namespace block_text

using namespace block_text;

std::string nc_block_describe(const NcBlock* b) {
  std::string s = std::to_string(b->type) + ":";
  auto add = [&s](const char* key, const std::string& value) {
    s += ' ';
    s += key;
    s += ' ';
    s += value;
  };
  switch (b->type) {
    case kNcFeedMove:
      add("from", Coords(b->feedMove.start));
      add("to", Pos(b->feedMove.target));
      add("feed", Num(b->feedMove.feed));
      add("flags", std::to_string(b->feedMove.flags));
      break;
    case kNcRapidMove:
    case kNcRefMove:
      add("from", Coords(b->rapidMove.start));
      add("to", Pos(b->rapidMove.target));
      break;
    case kNcArcCw:
    case kNcArcCcw:
      add("from", Coords(b->arc.start));
      add("to", Pos(b->arc.target));
      add("centre", Pos(b->arc.centre));
      add("plane", std::to_string(b->arc.plane));
      add("segment", std::to_string(b->arc.segment));
      add("feed", Num(b->arc.feed));
      add("sweep", Num(b->arc.sweep));
      break;
    case kNcSkipMove:
      add("from", Coords(b->skipMove.start));
      add("to", Pos(b->skipMove.target));
      add("feed", Num(b->skipMove.feed));
      add("input", std::to_string(b->skipMove.input));
      add("on", std::to_string(b->skipMove.wantedState));
      add("jump", b->skipMove.jump ? std::to_string(b->skipMove.jumpSequence) : "-");
      add("flags", std::to_string(b->skipMove.flags));
      break;
    case kNcDigitiseMove:
      add("from", Coords(b->digitise.start));
      add("to", Pos(b->digitise.target));
      add("feed", Num(b->digitise.feed));
      add("flags", std::to_string(b->digitise.flags));
      if (b->digitise.release) add("release", "1");
      break;
    case kNcDwell: add("ms", std::to_string(b->dwellMs)); break;
    case kNcSpindleSpeed: add("speed", Num(b->spindleSpeed)); break;
    case kNcGotoN: add("sequence", std::to_string(b->sequence)); break;
    case kNcSubCall:
      add("line", std::to_string(b->subCall.lineIndex));
      add("sub", std::to_string(b->subCall.subNumber));
      add("repeat", std::to_string(b->subCall.repeat));
      break;
    case kNcRepeat: add("repeat", std::to_string(b->repeat.repeat)); break;
    case kNcPause:
    case kNcPause2: add("resync", std::to_string(b->resync)); break;
    case kNcOutputOn:
    case kNcOutputOff: add("output", std::to_string(b->output)); break;
    case kNcSpindle: add("state", std::to_string(b->spindleState)); break;
    case kNcWaitInputOn:
    case kNcWaitInputOff: add("input", std::to_string(b->input)); break;
    case kNcUnits: add("metric", std::to_string(b->units)); break;
    case kNcCoordSys:
      add("index", std::to_string(b->coordSys.index));
      add("offset", Coords(b->coordSys.workOffset));
      break;
    case kNcToolLength1:
    case kNcToolLength2:
      add("mode", std::to_string(b->toolLength.mode));
      add("register", std::to_string(b->toolLength.offset));
      add("offset", Coords(b->toolLength.workOffset));
      break;
    case kNcToolLengthCancel: add("offset", Coords(b->toolLengthCancel.workOffset)); break;
    case kNcCompStartLeft:
    case kNcCompStartRight:
      add("vector", Pos(b->compStart.target));
      add("given", std::to_string(b->compStart.approach));
      add("plane", std::to_string(b->compStart.plane));
      add("D", std::to_string(b->compStart.offsetNumber));
      break;
    case kNcCorner:
      add("vector", Pos(b->corner.target));
      add("feed", Num(b->corner.feed));
      break;
    case kNcCompCancel:
      add("move", std::to_string(b->compCancel.hasMove));
      add("vector", Pos(b->compCancel.target));
      add("given", std::to_string(b->compCancel.hasPosition));
      add("start", Coords(b->compCancel.start));
      break;
    case kNcTextCommand:
    case kNcSourceOpen: add("text", Quoted(b->textCommand.text)); break;
    case kNcNamedFileWrite:
      add("text", Quoted(b->namedFile.text));
      add("variant", std::to_string(b->namedFile.variant));
      break;
    case kNcMessage:
      add("flags", std::to_string(b->message.flags));
      add("display", std::to_string(b->message.display));
      add("text", Quoted(b->message.text));
      break;
    case kNcError:
      add("code", std::to_string(b->error.code));
      add("text", Quoted(b->error.text));
      break;
    case kNcErrorList:
      add("code", std::to_string(b->errorList.code));
      if (const NcErrorRecord* r = b->errorList.record) {
        add("column", std::to_string(r->column));
        add("text", Quoted(r->text));
      } else {
        add("text", Quoted(b->errorList.text));
      }
      break;
    case kNcOffsetNumber: add("D", std::to_string(b->offsetNumber)); break;
    case kNcCompState: add("state", std::to_string(b->compState)); break;
    case kNcInputJump:
      add("sequence", std::to_string(b->inputJump.sequence));
      add("input", std::to_string(b->inputJump.input));
      add("on", std::to_string(b->inputJump.whenOn));
      break;
    case kNcSetData:
      add("L", std::to_string(b->setData.l));
      add("H", b->setData.hGiven ? std::to_string(b->setData.h) : "-");
      add("P", b->setData.pGiven ? std::to_string(b->setData.p) : "-");
      add("R", b->setData.rGiven ? Num(b->setData.r) : "-");
      break;
    case kNcSound:
      add("mode", std::to_string(b->sound.mode));
      add("value", std::to_string(b->sound.value));
      add("track", std::to_string(b->sound.track));
      add("name", Quoted(b->sound.name));
      break;
    case kNcSpindleOrient:
      add("angle", Num(b->spindleOrient.angle));
      add("rate", Num(b->spindleOrient.rate));
      break;
    case kNcSpindleFollow:
      add("on", std::to_string(b->spindleFollow.on));
      add("axis", std::to_string(b->spindleFollow.axis));
      add("ratio", Num(b->spindleFollow.ratio));
      break;
    case kNcSpindleAxisMove:
      add("axis", std::to_string(b->spindleAxisMove.axis));
      add("angle", Num(b->spindleAxisMove.spindleAngle));
      add("to", Num(b->spindleAxisMove.position));
      add("rate", Num(b->spindleAxisMove.rate));
      break;
    case kNcCycle:
      add("kind", std::to_string(b->cycle.kind));
      add("hole", Pos(b->cycle.hole));
      add("repeat", std::to_string(b->cycle.repeat));
      break;
    case kNcArcMode:
    case kNcLimitOverride:
    case kNcSingleNode:
    case kNcToolNumber:
    case kNcFeedOverride:
    case kNcSpindleServoStart:
    case kNcSpindleServoMode:
    case kNcSpindleServoSwitch:
    case kNcSpindleWait: add("value", std::to_string(b->value)); break;
    case kNcCallback: add("arg", std::to_string(b->callback.arg)); break;
    default: break;
  }
  return s;
}

std::string nc_block_stream_line(const NcBlock* b) {
  if (b->type == kNcLineMarker) {
    return std::to_string(b->lineMarker.lineIndex + 1) + " " + b->lineMarker.text;
  }
  return "  " + nc_block_describe(b);
}

}  // namespace veld
