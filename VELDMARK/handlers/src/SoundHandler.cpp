// Block type 66: plays a sound through the sound thread.
#include <cstring>
#include <memory>

#include "HandlerSupport.h"
#include "VELDMARK/handlers/SoundThread.h"

namespace veld::handler_detail {

namespace {

// The request's done word, kept by the node between its start and its release.
CtlSoundDoneWord* DoneWordOf(const CtlMotionNode* node) {
  // Null means the node holds no request. Scratch must therefore be zeroed before the first start
  // phase, because that phase deletes whatever pointer it reads here.
  CtlSoundDoneWord* word = nullptr;
  std::memcpy(&word, node->scratch, sizeof word);
  return word;
}

void SetDoneWord(CtlMotionNode* node, CtlSoundDoneWord* word) {
  std::memcpy(node->scratch, &word, sizeof word);
}

}  // namespace

int SoundHandler(void* owner, void* item, int phase) {
  (void)owner;
  if (phase == kPhaseInterpret) return 1;
  CtlMotionNode* node = NodeOf(item);
  NcBlock* b = node->block;
  if (b == nullptr) return 1;
  NcSoundData& sound = b->sound;
  CSoundThread& thread = CSoundThread::Instance();
  switch (phase) {
    case kPhasePrepare:
      // The mode bits are merged into flags so that the later phases need to test flags alone.
      sound.flags = static_cast<uint16_t>(sound.flags | sound.mode);
      if (sound.name[0] == '\0') sound.flags |= kSoundNone;
      if (sound.flags & (kSoundWaitStart | kSoundWaitEnd)) {
        node->flags |= kNodePauseBefore | kNodeDrainAfter;
      }
      if (sound.flags & kSoundCdTrack) thread.EnsureStarted();
      return 1;
    case kPhaseStart: {
      // A nameless waiting block waits for the sound already playing. It must not call Request,
      // which would stop that sound first; the poll watches the thread's mode instead.
      if ((sound.flags & kSoundNone) && (sound.flags & kSoundWaitEnd)) return 1;
      delete DoneWordOf(node);
      SetDoneWord(node, new CtlSoundDoneWord(
                            thread.Request(sound.flags, sound.value, sound.track, sound.name)));
      return 1;
    }
    case kPhasePoll: {
      if ((sound.flags & kSoundNone) && (sound.flags & kSoundWaitEnd)) return thread.Mode() == 0;
      CtlSoundDoneWord* word = DoneWordOf(node);
      if (word == nullptr) return 1;
      // The word began as a copy of these flags, so writing it back can change only the done bit.
      sound.flags = (*word)->load();
      return (sound.flags & kSoundDone) != 0 ? 1 : 0;
    }
    case kPhaseRelease:
      // This drops only the node's share of the word; the sound thread holds its own reference and
      // can still mark it done.
      delete DoneWordOf(node);
      SetDoneWord(node, nullptr);
      return 1;
    default:
      return 1;
  }
}

}  // namespace veld::handler_detail
