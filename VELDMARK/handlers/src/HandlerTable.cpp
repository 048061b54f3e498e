// The default handler table and the fourth-axis word.
#include <array>

#include "HandlerSupport.h"
#include "VELDMARK/handlers/DefaultHandlers.h"
#include "VELDMARK/interpreter/NcBuild.h"
#include "VELDMARK/interpreter/NcContext.h"
#include "VELDMARK/interpreter/NcModalState.h"

namespace veld {

namespace {

using namespace handler_detail;

using HandlerTable = std::array<CtlTypeHandler, kNcBlockTypeCount>;

HandlerTable MakeTable() {
  // Value-initialised, so a block type that is not listed below keeps a null handler and the
  // installation passes over it.
  HandlerTable t{};
  auto set = [&t](std::initializer_list<int> types, CtlTypeHandler fn) {
    // The index is unchecked, so each type listed must be below kNcBlockTypeCount.
    for (int type : types) t[static_cast<size_t>(type)] = fn;
  };
  set({kNcEndOfProgram, kNcError, kNcErrorList}, &EndOfRunHandler);
  set({kNcPositionSet}, &PositionSetHandler);
  set({kNcFeedMove, kNcRapidMove, kNcArcCw, kNcArcCcw}, &MotionHandler);
  set({kNcDwell}, &DwellHandler);
  set({kNcSpindleSpeed}, &SpindleSpeedHandler);
  set({kNcGotoN, kNcSubCall, kNcSubReturn, kNcRepeat}, &FlowHandler);
  set({kNcPause, kNcPause2}, &PauseHandler);
  set({kNcOutputOn, kNcOutputOff}, &OutputHandler);
  set({kNcSpindle}, &SpindleHandler);
  set({kNcStartMarker}, &StartMarkerHandler);
  set({kNcChain}, &ChainHandler);
  set({kNcSkipMove}, &SkipMoveHandler);
  set({kNcCoordSys}, &CoordSysHandler);
  set({kNcWaitInputOn, kNcWaitInputOff}, &WaitInputHandler);
  set({kNcUnits}, &UnitsHandler);
  set({kNcToolLength1, kNcToolLength2, kNcToolLengthCancel}, &ToolOffsetHandler);
  set({kNcNamedFileWrite}, &NamedFileHandler);
  set({kNcCallback}, &CallbackHandler);
  set({kNcMessage}, &MessageHandler);
  set({kNcLineMarker}, &LineMarkerHandler);
  set({kNcStatusFlag}, &StatusFlagHandler);
  set({kNcSync}, &SyncPointHandler);
  set({kNcLimitOverride}, &LimitOverrideHandler);
  set({kNcArcMode}, &ArcModeHandler);
  set({kNcDigitiseMove}, &AlwaysDoneHandler);
  set({kNcToolNumber}, &ToolNumberHandler);
  set({kNcInputJump}, &InputJumpHandler);
  set({kNcSetData}, &SetDataHandler);
  set({kNcFeedOverride}, &FeedOverrideHandler);
  set({kNcSound}, &SoundHandler);
  set({kNcInputValue}, &InputValueHandler);
  set({kNcSourceOpen}, &SourceOpenHandler);
  set({kNcSourceClose}, &SourceCloseHandler);
  return t;
}

const HandlerTable& Table() {
  // Built on the first call and shared by later ones.
  static const HandlerTable table = MakeTable();
  return table;
}

constexpr int kFourthAxis = 3;
constexpr int kFourthAxisWarningCode = 25;
constexpr int kFeedLetter = 'F' - 'A';

}  // namespace

// Hands each filled slot to the interpreter as the default for its type; empty slots leave
// whatever is set there untouched.
void nc_install_default_handlers() {
  const HandlerTable& table = Table();
  for (int type = 0; type < kNcBlockTypeCount; ++type) {
    if (CtlTypeHandler fn = table[static_cast<size_t>(type)]) nc_set_default_type_handler(type, fn);
  }
}

bool NcDefaultHandlersLink::Create(CtlCore* core) {
  // The custom word is added only after the base link has been created, so a failed creation
  // registers nothing.
  if (!NcProduceLink::Create(core)) return false;
  ctl_add_custom_code(core, 1, 0, &nc_axis4_word);
  return true;
}

// Moves the fourth axis's letter from the pending words into the modal axis data. With four axes
// it takes the value and, for a move of that axis alone, the feed. With fewer it warns once and
// clears the axis from the mask. The result is 0 when the call is not for it, kNcCustomDone when
// handled, or an error code.
int nc_axis4_word(int flag, NcContext* context, NcBlockList* list) {
  if (flag != 0 || context == nullptr) return 0;
  NcModalState* m = context->modal;
  CtlCore* core = context->core;
  if (m == nullptr) return kNcCustomDone;
  const bool fourAxes = nc_ctx_axis_count(context) > kFourthAxis;
  if (fourAxes) {
    const char letter = core != nullptr ? core->axisLetters[kFourthAxis] : 'A';
    // Letters count from A = 0, matching the bits of m->letters; -1 marks an axis without a usable
    // letter.
    const int index = letter >= 'A' && letter <= 'Z' ? letter - 'A' : -1;
    // A factor of 0 counts as 1, because the value and the feed are divided by it.
    const double rotary = core != nullptr && core->rotaryFactor != 0 ? core->rotaryFactor : 1.0;
    if (index >= 0 && ((m->letters >> index) & 1)) {
      // With a factor of 2, a programmed 90 is stored as 45. NamedFiles multiplies by the same
      // factor when it writes the position out.
      m->axis[kFourthAxis] = nc_modal_take_letter(m, index) / rotary;
      m->axisMask = static_cast<uint8_t>(m->axisMask | (1 << kFourthAxis));
    }
    // True when the mask is exactly 8, so no other axis moves. In a mixed move the F word stays
    // pending and is not scaled here.
    if (m->axisMask == (1 << kFourthAxis) && ((m->letters >> kFeedLetter) & 1)) {
      double feed = nc_modal_take_letter(m, kFeedLetter);
      if (feed <= 0) return kNcErrInvalidFeed;
      // With a factor of 2, a feed of 100 becomes 50, in step with the scaled position. When
      // nc_modal_g gives another value, the number is passed on as programmed.
      if (nc_modal_g(m, 5) == 0) feed /= rotary;
      if (nc_ctx_set_feed(context, feed) != 0) return kNcErrInvalidFeed;
    }
    return kNcCustomDone;
  }
  if (!(context->options & kNcOptFourthWarned)) {
    // Marked before the message is built, so the warning is tried once per context even if the
    // allocation fails.
    context->options |= kNcOptFourthWarned;
    char text[256];
    ctl_status_text(kFourthAxisWarningCode, text);
    if (NcBlock* warning = nc_block_new_message(1, 1, text, 1)) {
      nc_block_list_push_back(list, warning);
    }
  }
  // Clears bit 3 and keeps the others: 0x9 becomes 0x1.
  m->axisMask = static_cast<uint8_t>(m->axisMask & ~(1 << kFourthAxis));
  return kNcCustomDone;
}

}  // namespace veld
