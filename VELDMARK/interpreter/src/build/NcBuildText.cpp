// Steps of the builder that read the line's text: text commands, operator value input, part
// radius, operator messages and sounds.

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string>

#include "VELDMARK/interpreter/NcBuild.h"
#include "VELDMARK/interpreter/NcBuildText.h"
#include "VELDMARK/interpreter/NcContext.h"
#include "VELDMARK/interpreter/NcCutterComp.h"
#include "VELDMARK/interpreter/NcModalState.h"

namespace veld {

namespace build_text {

// Turns the text of a program line into blocks for the caller's list; the part radius goes into
// the context instead. The builders take their input from the modal letters, the raw line text or
// both, check it, create a block and append it, mostly through PushText, which turns a null block
// into kNcErrBlockAlloc. Where several blocks belong together, a later one is appended only while
// the steps before it answered 0; blocks already appended then stay in the list.
int PushText(NcBlockList* out, NcBlock* b) {
  if (b == nullptr) return kNcErrBlockAlloc;
  nc_block_list_push_back(out, b);
  return 0;
}

// Text between the first "(" and the next ")"; false when either is missing.
bool Parenthesised(const char* line, std::string* inner, const char** open) {
  // The search for ")" starts behind the "(", so a ")" earlier in the line is passed over. "()"
  // succeeds with an empty inner text, and "(A(B)C)" gives "A(B".
  const char* o = std::strchr(line, '(');
  if (o == nullptr) return false;
  const char* c = std::strchr(o + 1, ')');
  if (c == nullptr) return false;
  *inner = std::string(o + 1, c);
  if (open != nullptr) *open = o;
  return true;
}

// The casts keep isspace defined for characters with a negative char value. In a string of blanks
// a runs up to b, which gives an empty result.
std::string Trim(const std::string& s) {
  size_t a = 0, b = s.size();
  while (a < b && std::isspace(static_cast<unsigned char>(s[a]))) ++a;
  while (b > a && std::isspace(static_cast<unsigned char>(s[b - 1]))) --b;
  return s.substr(a, b - a);
}

}  // namespace build_text

using namespace build_text;

int nc_build_text_command(NcContext* ctx, NcBlockList* out) {
  NcModalState* m = ctx->modal;
  const char* line = nc_ctx_get_line_text(ctx);
  std::string inner;
  const char* open = nullptr;
  switch (nc_modal_m(m, 3)) {
    case 0: {
      // Chaining ends this program: the same warning as a program end under compensation.
      int suspended = 0;
      int e = nc_comp_suspend_for_move(ctx, out, 8504, &suspended);
      if (e == 0) e = PushText(out, nc_block_new_chain(nc_ctx_current_line(ctx) + 1));
      if (e == 0) e = PushText(out, nc_block_alloc(kNcSync));
      // Appended only after a suspension: comp_expand_block takes the side from this block as its
      // mode, without resetting plane and radius as a start block would.
      if (e == 0 && suspended) e = PushText(out, nc_block_new_comp_state(nc_ctx_comp(ctx)->buildSide));
      return e;
    }
    case 1:
    case 4:
      if (!Parenthesised(line, &inner, &open)) return kNcErrM22Format;
      // The block gets the text from the "(" onwards, not the inner text; finding the pair serves
      // here as the format check.
      return PushText(out, nc_block_new_named_file_write(open, nc_modal_m(m, 3) == 4));
    case 2: {
      // Drops the line's first character and the blanks after it; the test for an empty line keeps
      // the pointer from passing the terminator.
      const char* t = line[0] != '\0' ? line + 1 : line;
      while (*t == ' ' || *t == '\t') ++t;
      // A command without text is accepted and gives no block.
      if (*t == '\0') return 0;
      return PushText(out, nc_block_new_text_command(t));
    }
    case 5:
      // 127 characters still pass, 128 are refused.
      if (!Parenthesised(line, &inner, nullptr) || inner.size() > 127) return kNcErrInvalidSyntax;
      return PushText(out, nc_block_new_source_command(inner.c_str()));
    case 6: return PushText(out, nc_block_alloc(kNcSourceClose));
    default: return kNcErrUnknownCode;
  }
}

int nc_build_input_value(NcContext* ctx, NcBlockList* out) {
  NcModalState* m = ctx->modal;
  // Letters are flagged from bit 0 for A, so P is bit 15.
  if (((m->letters >> ('P' - 'A')) & 1) == 0) return kNcErrPRequired;
  int variable = 0;
  if (!nc_whole_number(nc_modal_take_letter(m, 'P' - 'A'), &variable)) return kNcErrOutOfRange;
  // Stays -1 when the line has no Q.
  int from = -1;
  if (((m->letters >> ('Q' - 'A')) & 1) && !nc_whole_number(nc_modal_take_letter(m, 'Q' - 'A'), &from))
    return kNcErrOutOfRange;
  const std::string line = nc_ctx_get_line_text(ctx);
  std::string prompt, limits;
  size_t q1 = line.find('"');
  // A missing quote hands npos on, so an unpaired quote counts as no text. "Width" "MIN=1 MAX=5",
  // with its quotes, gives the prompt Width and the range 1 to 5.
  size_t q2 = q1 == std::string::npos ? q1 : line.find('"', q1 + 1);
  if (q2 != std::string::npos) {
    prompt = line.substr(q1 + 1, q2 - q1 - 1);
    size_t q3 = line.find('"', q2 + 1);
    size_t q4 = q3 == std::string::npos ? q3 : line.find('"', q3 + 1);
    if (q4 != std::string::npos) limits = line.substr(q3 + 1, q4 - q3 - 1);
  }
  double lo = -9e9, hi = 9e9;
  std::string upper = limits;
  // The upper-case copy has the same length as limits, so a position found in it also fits the
  // original, from which strtod reads the number.
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  if (size_t at = upper.find("MIN="); at != std::string::npos)
    lo = std::strtod(limits.c_str() + at + 4, nullptr);
  if (size_t at = upper.find("MAX="); at != std::string::npos)
    hi = std::strtod(limits.c_str() + at + 4, nullptr);
  // A missing or empty prompt is reported as an error block in the list; the answer is 0 once that
  // block is appended.
  if (prompt.empty())
    return PushText(out, nc_block_new_error(nullptr, 24, "Invalid Input Value syntax"));
  int e = PushText(out, nc_block_new_input_value(variable, from, lo, hi, prompt.c_str()));
  if (e == 0) e = PushText(out, nc_block_alloc(kNcSync));
  return e;
}

int nc_build_part_radius(NcContext* ctx) {
  NcModalState* m = ctx->modal;
  if (nc_ctx_axis_count(ctx) < 4) return 22;  // "Code Not Valid in Verify or 3-Axis"
  if (((m->letters >> ('R' - 'A')) & 1) == 0) return 23;  // "'R' CODE Required for Part Radius"
  double r = nc_modal_take_letter(m, 'R' - 'A');
  // Scaled when units is set, so that partRadius is kept in one unit whichever the program uses.
  if (ctx->units) r *= kNcInchPerMm;
  ctx->partRadius = r;
  return 0;
}

int nc_build_play_sound(NcContext* ctx, NcBlockList* out) {
  std::string inner;
  if (!Parenthesised(nc_ctx_get_line_text(ctx), &inner, nullptr)) return kNcErrBadSound;
  uint8_t mode = 0;
  int value = 0;
  const size_t comma = inner.find(',');
  // Without a comma, substr runs to the end and the whole text is the name.
  const std::string name = Trim(inner.substr(0, comma));
  if (comma != std::string::npos) {
    const std::string opts = inner.substr(comma + 1);
    const char* p = opts.c_str();
    while (*p != '\0') {
      // p already stands behind the letter here, so strtol below starts at the option's number.
      const char letter = static_cast<char>(std::toupper(static_cast<unsigned char>(*p++)));
      char* after = nullptr;
      switch (letter) {
        case 'D': {
          mode |= 0x10;
          // Without digits strtol leaves after at p and gives 0. D and L share value, so the later
          // one sets it.
          const long n = std::strtol(p, &after, 10);
          if (!nc_whole_number(static_cast<double>(n), &value)) return kNcErrBadSound;
          p = after;
          break;
        }
        case 'L': {
          mode |= 0x04;
          const long n = std::strtol(p, &after, 10);
          value = -1;  // no number: endless
          if (after != p && !nc_whole_number(static_cast<double>(n), &value)) return kNcErrBadSound;
          p = after;
          break;
        }
        case 'S': mode |= 0x01; break;
        case 'W': mode |= 0x02; break;
        default: break;  // C, separators and blanks
      }
    }
  }
  int track = 0;
  if (name.size() >= 3 && std::toupper(static_cast<unsigned char>(name[0])) == 'C' &&
      std::toupper(static_cast<unsigned char>(name[1])) == 'D' && name[2] == ':') {
    // The name keeps its prefix; "cd:4" gives track 4, and "CD:" without a number track 0.
    mode |= 0x20;
    const long n = std::strtol(name.c_str() + 3, nullptr, 10);
    if (!nc_whole_number(static_cast<double>(n), &track)) return kNcErrBadSound;
  }
  NcBlock* b = nc_block_new_sound(mode, name.c_str());
  if (b == nullptr) return kNcErrBlockAlloc;
  b->sound.value = value;
  b->sound.track = track;
  nc_block_list_push_back(out, b);
  return 0;
}

}  // namespace veld
