// Text form of a block: "type: payload", numbers with up to six decimals. The text is appended
// to the caller's string, so a stream of blocks is formatted without a string per field.

#include "VELDMARK/interpreter/NcBlockText.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <system_error>
#include <type_traits>

#include "VELDMARK/core/NcMessageText.h"
#include "VELDMARK/interpreter/NcErrors.h"

namespace veld {

namespace block_text {

// Below this the number times a million is an integer of at most 53 bits, exact in a double.
constexpr double kFastNumLimit = 4.0e9;

// As "%.6f" prints it, trailing zeros dropped: the digits of the number times a million rounded as
// printf rounds (the exact binary value to the nearest, a tie to the even), without printf's cost.
// The product is rounded once; its exact remainder (fma) decides a tie of the rounded product.
void AppendNum(std::string& out, double v) {
  // Large enough for the longest fixed form of a double: a sign, 309 digits, the point and six
  // decimals make 317 characters.
  char buf[400];
  size_t n = 0;
  // NaN fails this comparison and infinity is above the limit, so both go to to_chars below.
  if (std::fabs(v) < kFastNumLimit) {
    const double scaled = v * 1e6;
    // fma rounds only once, so this is exactly what the rounding of scaled lost: v times a million
    // equals scaled plus remainder.
    const double remainder = std::fma(v, 1e6, -scaled);
    double whole = std::nearbyint(scaled);
    // nearbyint takes 2.5 to the even 2, which is right only if the product is exactly 2.5. With a
    // positive remainder the true value lies just above, and floor plus one gives 3; with a
    // negative one floor gives 2. Negative numbers work alike, since floor goes towards minus
    // infinity: -2.5 gives -2 or -3.
    if (std::fabs(scaled - whole) == 0.5 && remainder != 0) {
      whole = remainder > 0 ? std::floor(scaled) + 1 : std::floor(scaled);
    }
    if (whole == 0) {
      out += '0';  // "-0.000000" too
      return;
    }
    const long long units = static_cast<long long>(whole);
    // Negated as unsigned, which is defined for every value. Below the fast limit the magnitude is
    // at most about 4e15 and fits easily.
    unsigned long long magnitude = units < 0 ? 0ULL - static_cast<unsigned long long>(units)
                                             : static_cast<unsigned long long>(units);
    // Digits from the right: the six decimals (trailing zeros dropped), the point, the integer.
    char* const last = buf + sizeof buf;
    char* at = last;
    int decimals = 6;
    // 1.25 arrives as 1250000: four zeros go, leaving 125 with two decimals, so "25", the point
    // and "1" are written from right to left. 3 arrives as 3000000, loses all six zeros and gets
    // no point.
    while (decimals > 0 && magnitude % 10 == 0) {
      magnitude /= 10;
      --decimals;
    }
    for (int i = 0; i < decimals; ++i) {
      *--at = static_cast<char>('0' + magnitude % 10);
      magnitude /= 10;
    }
    if (decimals > 0) *--at = '.';
    // Runs at least once, so that 0.5 gets its leading zero: after the 5 is written the magnitude
    // is 0, and that 0 is the integer digit.
    do {
      *--at = static_cast<char>('0' + magnitude % 10);
      magnitude /= 10;
    } while (magnitude > 0);
    if (units < 0) *--at = '-';
    out.append(at, static_cast<size_t>(last - at));
    return;
  }
  const std::to_chars_result r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, 6);
  n = r.ec == std::errc() ? static_cast<size_t>(r.ptr - buf) : 0;
  // Zeros are dropped only behind a point. The text of infinity and NaN has none and is kept
  // whole.
  if (std::memchr(buf, '.', n) != nullptr) {
    while (n > 0 && buf[n - 1] == '0') --n;
    if (n > 0 && buf[n - 1] == '.') --n;
  }
  if (n == 2 && buf[0] == '-' && buf[1] == '0') {
    out += '0';
    return;
  }
  out.append(buf, n);
}

// An integer field as std::to_string prints it (a bool or a character as its number).
template <class T>
void AppendInt(std::string& out, T value) {
  // A 64-bit integer needs at most 20 characters, sign included, so the conversion always fits and
  // its error code need not be tested.
  char buf[24];
  std::to_chars_result r{};
  // Widening to long long keeps the sign and makes to_chars write a character type as a number.
  // bool is not a signed type, so it takes the other branch and prints 0 or 1.
  if constexpr (std::is_signed_v<T>) {
    r = std::to_chars(buf, buf + sizeof buf, static_cast<long long>(value));
  } else {
    r = std::to_chars(buf, buf + sizeof buf, static_cast<unsigned long long>(value));
  }
  out.append(buf, static_cast<size_t>(r.ptr - buf));
}

// Four numbers with single spaces between them, such as "(1 0 -2.5 0)".
void AppendCoords(std::string& out, const double c[4]) {
  out += '(';
  for (int i = 0; i < 4; ++i) {
    if (i > 0) out += ' ';
    AppendNum(out, c[i]);
  }
  out += ')';
}

// Only the low four bits of mode and mask are written; any higher bits do not show in the text.
void AppendPos(std::string& out, const NcAxisPos& p) {
  AppendCoords(out, p.coords);
  out += " mode ";
  AppendInt(out, p.mode & 0xFu);
  out += " mask ";
  AppendInt(out, p.mask & 0xFu);
}

// text must not be null. Quotes inside it are copied as they are, so the result cannot always be
// split at the quotes.
void AppendQuoted(std::string& out, const char* text) {
  out += '"';
  out += text;
  out += '"';
}

// " key " before a field's value.
void Key(std::string& out, const char* key) {
  out += ' ';
  out += key;
  out += ' ';
}

std::string Num(double v) {
  std::string s;
  AppendNum(s, v);
  return s;
}

}  // namespace block_text

using namespace block_text;

// Adds to s without clearing it, so several blocks can be written into one string. The payload
// read is the one that belongs to b->type, so the type must match the data filled in.
void nc_block_append_describe(std::string& s, const NcBlock* b) {
  AppendInt(s, b->type);
  // No space follows the colon, because Key puts one before each name.
  s += ':';
  switch (b->type) {
    case kNcFeedMove:
      Key(s, "from");
      AppendCoords(s, b->feedMove.start);
      Key(s, "to");
      AppendPos(s, b->feedMove.target);
      Key(s, "feed");
      AppendNum(s, b->feedMove.feed);
      Key(s, "flags");
      AppendInt(s, b->feedMove.flags);
      break;
    case kNcRapidMove:
    // Both types are read from rapidMove, as in nc_block_check_range.
    case kNcRefMove:
      Key(s, "from");
      AppendCoords(s, b->rapidMove.start);
      Key(s, "to");
      AppendPos(s, b->rapidMove.target);
      break;
    case kNcArcCw:
    case kNcArcCcw:
      Key(s, "from");
      AppendCoords(s, b->arc.start);
      Key(s, "to");
      AppendPos(s, b->arc.target);
      Key(s, "centre");
      AppendPos(s, b->arc.centre);
      Key(s, "plane");
      AppendInt(s, b->arc.plane);
      Key(s, "segment");
      AppendInt(s, b->arc.segment);
      Key(s, "feed");
      AppendNum(s, b->arc.feed);
      Key(s, "sweep");
      AppendNum(s, b->arc.sweep);
      break;
    case kNcSkipMove:
      Key(s, "from");
      AppendCoords(s, b->skipMove.start);
      Key(s, "to");
      AppendPos(s, b->skipMove.target);
      Key(s, "feed");
      AppendNum(s, b->skipMove.feed);
      Key(s, "input");
      AppendInt(s, b->skipMove.input);
      Key(s, "on");
      AppendInt(s, b->skipMove.wantedState);
      Key(s, "jump");
      // A '-' marks a skip move without a jump, so that it cannot be taken for a jump to sequence
      // 0.
      if (b->skipMove.jump) {
        AppendInt(s, b->skipMove.jumpSequence);
      } else {
        s += '-';
      }
      Key(s, "flags");
      AppendInt(s, b->skipMove.flags);
      break;
    case kNcDigitiseMove:
      Key(s, "from");
      AppendCoords(s, b->digitise.start);
      Key(s, "to");
      AppendPos(s, b->digitise.target);
      Key(s, "feed");
      AppendNum(s, b->digitise.feed);
      Key(s, "flags");
      AppendInt(s, b->digitise.flags);
      // Written only when set, so the text of other digitising moves ends at the flags.
      if (b->digitise.release) s += " release 1";
      break;
    case kNcDwell:
      Key(s, "ms");
      AppendInt(s, b->dwellMs);
      break;
    case kNcSpindleSpeed:
      Key(s, "speed");
      AppendNum(s, b->spindleSpeed);
      break;
    case kNcGotoN:
      Key(s, "sequence");
      AppendInt(s, b->sequence);
      break;
    case kNcSubCall:
      Key(s, "line");
      AppendInt(s, b->subCall.lineIndex);
      Key(s, "sub");
      AppendInt(s, b->subCall.subNumber);
      Key(s, "repeat");
      AppendInt(s, b->subCall.repeat);
      break;
    case kNcRepeat:
      Key(s, "repeat");
      AppendInt(s, b->repeat.repeat);
      break;
    case kNcPause:
    case kNcPause2:
      Key(s, "resync");
      AppendInt(s, b->resync);
      break;
    case kNcOutputOn:
    case kNcOutputOff:
      Key(s, "output");
      AppendInt(s, b->output);
      break;
    case kNcSpindle:
      Key(s, "state");
      AppendInt(s, b->spindleState);
      break;
    case kNcWaitInputOn:
    case kNcWaitInputOff:
      Key(s, "input");
      AppendInt(s, b->input);
      break;
    case kNcUnits:
      Key(s, "metric");
      AppendInt(s, b->units);
      break;
    case kNcCoordSys:
      Key(s, "index");
      AppendInt(s, b->coordSys.index);
      Key(s, "offset");
      AppendCoords(s, b->coordSys.workOffset);
      break;
    case kNcToolLength1:
    case kNcToolLength2:
      Key(s, "mode");
      AppendInt(s, b->toolLength.mode);
      Key(s, "register");
      AppendInt(s, b->toolLength.offset);
      Key(s, "offset");
      AppendCoords(s, b->toolLength.workOffset);
      break;
    case kNcToolLengthCancel:
      Key(s, "offset");
      AppendCoords(s, b->toolLengthCancel.workOffset);
      break;
    case kNcCompStartLeft:
    case kNcCompStartRight:
      Key(s, "vector");
      AppendPos(s, b->compStart.target);
      Key(s, "given");
      AppendInt(s, b->compStart.approach);
      Key(s, "plane");
      AppendInt(s, b->compStart.plane);
      Key(s, "D");
      AppendInt(s, b->compStart.offsetNumber);
      break;
    case kNcCorner:
      Key(s, "vector");
      AppendPos(s, b->corner.target);
      Key(s, "feed");
      AppendNum(s, b->corner.feed);
      break;
    case kNcCompCancel:
      Key(s, "move");
      AppendInt(s, b->compCancel.hasMove);
      Key(s, "vector");
      AppendPos(s, b->compCancel.target);
      Key(s, "given");
      AppendInt(s, b->compCancel.hasPosition);
      Key(s, "start");
      AppendCoords(s, b->compCancel.start);
      break;
    case kNcTextCommand:
    // Both types keep their text in textCommand.
    case kNcSourceOpen:
      Key(s, "text");
      AppendQuoted(s, b->textCommand.text);
      break;
    case kNcNamedFileWrite:
      Key(s, "text");
      AppendQuoted(s, b->namedFile.text);
      Key(s, "variant");
      AppendInt(s, b->namedFile.variant);
      break;
    case kNcMessage:
      Key(s, "flags");
      AppendInt(s, b->message.flags);
      Key(s, "display");
      AppendInt(s, b->message.display);
      Key(s, "text");
      // The text comes from nc_message_text, which takes the whole block, and not from a field
      // read here.
      AppendQuoted(s, nc_message_text(b));
      break;
    case kNcError:
      Key(s, "code");
      AppendInt(s, b->error.code);
      Key(s, "text");
      AppendQuoted(s, b->error.text);
      break;
    case kNcErrorList:
      Key(s, "code");
      AppendInt(s, b->errorList.code);
      // With a record, its column and text are written. Without one the block's own text is used
      // and the column is left out, so a reader of this form must not count on a column.
      if (const NcErrorRecord* r = b->errorList.record) {
        Key(s, "column");
        AppendInt(s, r->column);
        Key(s, "text");
        AppendQuoted(s, r->text);
      } else {
        Key(s, "text");
        AppendQuoted(s, b->errorList.text);
      }
      break;
    case kNcOffsetNumber:
      Key(s, "D");
      AppendInt(s, b->offsetNumber);
      break;
    case kNcCompState:
      Key(s, "state");
      AppendInt(s, b->compState);
      break;
    case kNcInputJump:
      Key(s, "sequence");
      AppendInt(s, b->inputJump.sequence);
      Key(s, "input");
      AppendInt(s, b->inputJump.input);
      Key(s, "on");
      AppendInt(s, b->inputJump.whenOn);
      break;
    case kNcSetData:
      Key(s, "L");
      AppendInt(s, b->setData.l);
      Key(s, "H");
      // H, P and R each have a flag for being given. A '-' stands for one that was not, which
      // keeps it apart from a given 0.
      if (b->setData.hGiven) {
        AppendInt(s, b->setData.h);
      } else {
        s += '-';
      }
      Key(s, "P");
      if (b->setData.pGiven) {
        AppendInt(s, b->setData.p);
      } else {
        s += '-';
      }
      Key(s, "R");
      if (b->setData.rGiven) {
        AppendNum(s, b->setData.r);
      } else {
        s += '-';
      }
      break;
    case kNcSound:
      Key(s, "mode");
      AppendInt(s, b->sound.mode);
      Key(s, "value");
      AppendInt(s, b->sound.value);
      Key(s, "track");
      AppendInt(s, b->sound.track);
      Key(s, "name");
      AppendQuoted(s, b->sound.name);
      break;
    case kNcSpindleOrient:
      Key(s, "angle");
      AppendNum(s, b->spindleOrient.angle);
      Key(s, "rate");
      AppendNum(s, b->spindleOrient.rate);
      break;
    case kNcSpindleFollow:
      Key(s, "on");
      AppendInt(s, b->spindleFollow.on);
      Key(s, "axis");
      AppendInt(s, b->spindleFollow.axis);
      Key(s, "ratio");
      AppendNum(s, b->spindleFollow.ratio);
      break;
    case kNcSpindleAxisMove:
      Key(s, "axis");
      AppendInt(s, b->spindleAxisMove.axis);
      Key(s, "angle");
      AppendNum(s, b->spindleAxisMove.spindleAngle);
      Key(s, "to");
      AppendNum(s, b->spindleAxisMove.position);
      Key(s, "rate");
      AppendNum(s, b->spindleAxisMove.rate);
      break;
    // The coords and feed of a cycle are range checked elsewhere but not written, so two cycles
    // that differ only there have the same text.
    case kNcCycle:
      Key(s, "kind");
      AppendInt(s, b->cycle.kind);
      Key(s, "hole");
      AppendPos(s, b->cycle.hole);
      Key(s, "repeat");
      AppendInt(s, b->cycle.repeat);
      break;
    // These types have a single integer in the shared field value; the type number at the front
    // tells them apart.
    case kNcArcMode:
    case kNcLimitOverride:
    case kNcSingleNode:
    case kNcToolNumber:
    case kNcFeedOverride:
    case kNcSpindleServoStart:
    case kNcSpindleServoMode:
    case kNcSpindleServoSwitch:
    case kNcSpindleWait:
      Key(s, "value");
      AppendInt(s, b->value);
      break;
    case kNcCallback:
      Key(s, "arg");
      AppendInt(s, b->callback.arg);
      break;
    // A type without a case, such as kNcRefReturn, is written as its number and the colon only.
    default: break;
  }
}

// Writes one line of a stream, newline included. A line marker shows the source line, and other
// blocks are indented by two spaces so that they stand out below it.
void nc_block_append_stream_line(std::string& s, const NcBlock* b) {
  if (b->type == kNcLineMarker) {
    AppendInt(s, b->lineMarker.lineIndex + 1);
    s += ' ';
    s += b->lineMarker.text;
  } else {
    s += "  ";
    nc_block_append_describe(s, b);
  }
  s += '\n';
}

std::string nc_block_describe(const NcBlock* b) {
  std::string s;
  nc_block_append_describe(s, b);
  return s;
}

std::string nc_block_stream_line(const NcBlock* b) {
  std::string s;
  nc_block_append_stream_line(s, b);
  // The appending form ends every line with a newline, so there is always one to remove here.
  s.pop_back();
  return s;
}

}  // namespace veld
