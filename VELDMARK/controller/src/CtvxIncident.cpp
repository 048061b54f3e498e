// The controller manager's two diagnostic files in the logs folder: the incident record appended
// when motion is halted during a run, and the back-plot of the run's arcs. Both are opened without
// following a link and only when they are regular files, created readable by the owner's group.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <ctime>
#include <mutex>
#include <string>

#include "VELDMARK/controller/CTVX.h"
#include "VELDMARK/controller/ITVXWrapper.h"
#include "VELDMARK/core/Folders.h"

namespace veld {

namespace ctvx_incident {

constexpr const char* kIncidentFile = "DebugDetail.txt";
constexpr const char* kBackPlotFile = "Debug.nc";

// The name is joined to the folder string as it stands, so GetLogsFolder() has to end with its own
// separator. A failure at any step gives nullptr with the descriptor already closed; otherwise the
// caller owns the stream and must fclose it.
std::FILE* OpenLogsFile(const char* name, bool append) {
  const std::string path = GetLogsFolder() + name;
  // O_NONBLOCK keeps the open from waiting when the name turns out to be a FIFO with no reader.
  // O_TRUNC is left out because at this point nothing is known yet about what was opened.
  const int flags = O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | (append ? O_APPEND : 0);
  const int fd = ::open(path.c_str(), flags, 0640);
  if (fd < 0) return nullptr;
  struct stat st {};
  // The tests run left to right, so the file is emptied only after fstat has shown it to be a
  // regular file. In append mode the truncation is skipped and the old records stay.
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || (!append && ::ftruncate(fd, 0) != 0)) {
    ::close(fd);
    return nullptr;
  }
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  // fdopen with "w" does not truncate, so the ftruncate above is what empties the file. Once it
  // succeeds, the stream owns the descriptor, and closing the stream closes both.
  std::FILE* file = ::fdopen(fd, append ? "a" : "w");
  if (!file) ::close(fd);
  return file;
}

// Writes formatted lines until one fails; the later ones are then skipped.
class LineWriter {
 public:
  explicit LineWriter(std::FILE* file) : m_file(file) {}
  template <typename... Args>
  void operator()(const char* format, Args... args) {
    if (!m_ok) return;
    // Text without arguments goes through fputs, so a percent sign in it is written as it stands
    // and not read as a conversion.
    if constexpr (sizeof...(Args) == 0) {
      m_ok = std::fputs(format, m_file) >= 0;
    } else {
      m_ok = std::fprintf(m_file, format, args...) >= 0;
    }
  }

 private:
  std::FILE* m_file;
  // Nothing sets this back to true: after one failed write the writer stays silent for the rest of
  // the record.
  bool m_ok = true;
};

}  // namespace ctvx_incident

// An earlier plot is closed first so that its stream is not lost. The file starts empty for each
// run, and m_pBackPlot is null when it could not be opened.
void CTVX::OpenBackPlot() {
  CloseBackPlot();
  m_pBackPlot = ctvx_incident::OpenLogsFile(ctvx_incident::kBackPlotFile, false);
}

// May be called with no plot open. The null it leaves behind keeps a second call from closing the
// same stream twice.
void CTVX::CloseBackPlot() {
  if (m_pBackPlot) std::fclose(m_pBackPlot);
  m_pBackPlot = nullptr;
}

// Writes one arc as a G-code line and needs m_pBackPlot to be open. Letters come from the axis
// index: 0 gives X and I, 1 gives Y and J. The centre is written relative to the last commanded
// position, so from (0, 5) with angle 180, end (10, 5) and centre (5, 5) on axes 0 and 1 the line
// is "G3 X10.000000 Y5.000000 I5 J0".
void CTVX::BackPlotArc(double angle, int p1, int p2, double end1, double end2, double c1, double c2) {
  // m_fLastCmdPos is used for the first four axes only; for a higher index the centre is written
  // unchanged.
  const double last1 = p1 < 4 ? m_fLastCmdPos[p1] : 0.0;
  const double last2 = p2 < 4 ? m_fLastCmdPos[p2] : 0.0;
  std::fprintf(m_pBackPlot, "G%d %c%f %c%f %c%g %c%g\n", angle > 0 ? 3 : 2, 'X' + p1, end1, 'X' + p2, end2, 'I' + p1,
               c1 - last1, 'I' + p2, c2 - last2);
}

// Appends one record and gives up quietly if the file cannot be opened. The core state, the
// manager's fields and the queue are read one after another, and m_csTVX is released before
// m_csQueue is taken. The parts are therefore not a single snapshot, and a value can move between
// them.
void CTVX::DumpIncident() {
  std::FILE* file = ctvx_incident::OpenLogsFile(ctvx_incident::kIncidentFile, true);
  if (!file) return;
  ctvx_incident::LineWriter line(file);

  char when[64] = "";
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  // If the local time cannot be worked out, the buffer keeps its empty string and the heading is
  // written without a time.
  if (::localtime_r(&now, &local)) std::strftime(when, sizeof when, "%x %X %p", &local);
  line("+++++++++++++++++++++++++++++++++++++++++\nIncident @ %s\n", when);
  // Asked for before either section is taken here, so this function holds no lock of its own
  // during the call.
  const CoreIncidentState core = m_services.IncidentCoreState(*this);
  line("CurBlock:           %ld\n", core.currentBlock);
  line("CurMovesBuffered:   %ld\n", core.movesBuffered);
  line("CurMovesQueued:     %ld\n", core.movesQueued);
  line("CurMoveType:        %ld\n", core.currentMoveType);
  {
    std::lock_guard hold(m_csTVX);
    line("QueuesSwapped:      %ld\n", static_cast<long>(m_bQueuesSwapped));
    line("PauseStatus:        %ld\n", static_cast<long>(m_ePauseStatus));
    line("PauseRequested:     %ld\n", static_cast<long>(PauseRequested));
    line("SnglStepPauseReq:   %ld\n", static_cast<long>(SnglStepPauseReq));
    line("FeedHoldRequested:  %ld\n", static_cast<long>(FeedHoldRequested));
    line("ResumeFromPOrF:     %ld\n", static_cast<long>(ResumeFromPOrF));
    line("PausedWithCommand:  %ld\n", static_cast<long>(PausedWithCommand));
    // There may be no last command, or one without a record; both are written as -1.
    const MoveProfileRecord* last = m_pLastSentCommand ? m_pLastSentCommand->record : nullptr;
    line("LastSent MoveID:    %ld\n", last ? static_cast<long>(last->id) : -1L);
    line("Completed:          %ld\n", static_cast<long>(m_iCompleted));
    line("InFeedHold:         %ld\n", static_cast<long>(m_bInFeedHold));
    line("BufferSpace:        %ld\n", static_cast<long>(m_iBufferSpace));
    line("FROFactor:          %g\n", m_dFROFactor);
    line("JogFactor:          %g\n", m_dJogFactor);
    line("GoPending:          %ld\n", static_cast<long>(m_iPendingGoAxisPlusOne));
    line("CompTables:         %ld\n", static_cast<long>(m_iCompTableAxes));
    if (m_pWrapper) {
      ITVXWrapper& w = *m_pWrapper;
      for (int p = 0; p < 4; ++p) {
        // The result of the read is not looked at, so -1 is what appears if the call leaves the
        // variable alone.
        std::int32_t id = -1;
        w.GetMoveBufferID(p, &id);
        line("MoveBufferID(%d):    %ld\n", p, static_cast<long>(id));
      }
      std::int32_t inputs = 0;
      // The same word that PollStatus reads as the first bank of raw inputs, fetched afresh here
      // rather than taken from the last poll.
      w.GetDPRLong(280, &inputs);
      // The step through uint32_t stops sign extension where long has 64 bits: with bit 31 set, a
      // direct cast would print eight extra leading f digits.
      line("InputState:         0x%08lx\n", static_cast<unsigned long>(static_cast<std::uint32_t>(inputs)));
      // p is passed on without m_AxisMap, so these are the controller's axis numbers, not the
      // machine indexes that AxisErrorText writes.
      for (int p = 0; p < m_iNumAxes && p < TVXConfigBlock::kAxes; ++p) {
        std::int32_t value = 0;
        // One variable serves three reads, and each line is written only when its own read
        // returned 0, so a value left from the read before is not shown under the wrong heading.
        if (w.getAxisError(p, &value) == 0) line("Axis%d Err:          %ld\n", p, static_cast<long>(value));
        if (w.getAxisMode(p, &value) == 0) line("Axis%d Mode:         %ld\n", p, static_cast<long>(value));
        if (w.getAxisStatus(p, &value) == 0) line("Axis%d Status:       %ld\n", p, static_cast<long>(value));
        double position = 0.0;
        if (w.GetPos(p, &position) == 0) line("Axis%d Pos:          %.8lf\n", p, position);
      }
    }
  }
  {
    std::lock_guard hold(m_csQueue);
    line("RT Queue Depth:     %ld\n", static_cast<long>(m_pQueue->Count()));
    int index = m_pQueue->HeadIndex();
    // Only Walk can move index on, so it has to be called exactly once per turn. The count bounds
    // the loop as well as the end marker.
    for (int n = 0; n < m_pQueue->Count() && index != kQueueNoIndex; ++n) {
      const QueueEntry* e = m_pQueue->Walk(index);
      if (!e) break;
      line("  +++++++++++++++++++++++++++++++++\n");
      line("  Type:             %ld\n", static_cast<long>(e->kind));
      line("  Sent:             %ld\n", static_cast<long>(e->Sent));
      line("  Completed:        %ld\n", static_cast<long>(e->Completed));
      if (e->kind == kQueueMotion && e->record) {
        const MoveProfileRecord& r = *e->record;
        line("  Profile Type:     %ld\n", static_cast<long>(r.type));
        line("  Buffer ID:        %ld\n", static_cast<long>(r.id));
        // Only the two line types have their end point written; the record of another move stops
        // at its buffer id.
        if (r.type == kMoveFeedLine || r.type == kMoveRapidLine) {
          line("  Dest Pos:     %.8f, %.8f, %.8f, %.8f\n", static_cast<double>(r.line.end[0]),
               static_cast<double>(r.line.end[1]), static_cast<double>(r.line.end[2]),
               static_cast<double>(r.line.end[3]));
        }
      } else if (e->kind == kQueueStopMarker) {
        line("  Block #:          %ld\n", static_cast<long>(e->arg));
      }
      line("  +++++++++++++++++++++++++++++++++\n");
    }
  }
  std::fclose(file);
}

}  // namespace veld
