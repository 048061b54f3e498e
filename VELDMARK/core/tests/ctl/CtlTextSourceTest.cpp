// Sub-program sources pushed on top of the program's text and popped again.

#include <gtest/gtest.h>

#include "VELDMARK/core/CTextBufferServer.h"
#include "VELDMARK/core/CtlCore.h"
#include "VELDMARK/core/CtlTextSource.h"
#include "VELDMARK/core/TextSource.h"

namespace veld {
namespace {

// Counts its destruction so the tests see which servers were destroyed.
class CountedServer : public CTextBufferServer {
 public:
  // The caller owns the counter, which must outlive the server because the destructor writes
  // through the pointer.
  CountedServer(const char* text, int* destroyed) : CTextBufferServer(text), destroyed_(destroyed) {}
  ~CountedServer() override { ++*destroyed_; }

 private:
  int* destroyed_;
};

struct TextSourceCore {
  TextSourceCore() {
    core.textSource = TextSource_New();
    program = new CountedServer("G0 X1\r\nM30", &destroyed);
    TextSource_Attach(core.textSource, program);
  }
  // Unwinding comes first because it works through the text source deleted on the next line. The
  // counter is a member, so it still exists while this body destroys servers.
  ~TextSourceCore() {
    ctl_unwind_text_sources(&core);
    TextSource_Delete(core.textSource);
  }
  CtlCore core;
  int destroyed = 0;
  CountedServer* program;
};

TEST(CtlTextSourceTest, PushedSourcesAreReadUntilPopped) {
  TextSourceCore t;
  CtlCore* core = &t.core;
  auto* sub = new CountedServer("G1 X2", &t.destroyed);
  auto* inner = new CountedServer("G1 X3\r\nG1 X4\r\nM99", &t.destroyed);
  ASSERT_TRUE(ctl_push_text_server(core, sub));
  ASSERT_TRUE(ctl_push_text_server(core, inner));
  EXPECT_EQ(ctl_current_text_server(core), inner);
  EXPECT_EQ(ctl_program_text_server(core), t.program);
  // Two line breaks separate three lines, so the count now describes the innermost text and not
  // the program's two lines.
  EXPECT_EQ(TextSource_GetLineCount(core->textSource), 3);

  // Popping hands the server back undestroyed, and the caller has to delete it.
  EXPECT_EQ(ctl_pop_text_server(core), inner);
  delete inner;
  EXPECT_EQ(ctl_current_text_server(core), sub);
  EXPECT_EQ(ctl_pop_text_server(core), sub);
  delete sub;
  EXPECT_EQ(ctl_current_text_server(core), t.program);
  EXPECT_EQ(TextSource_GetLineCount(core->textSource), 2);
  EXPECT_EQ(ctl_pop_text_server(core), nullptr);  // the program's own text stays
  // These are the test's own two deletes; the refused pop added none.
  EXPECT_EQ(t.destroyed, 2);
}

TEST(CtlTextSourceTest, UnwindingDestroysOnlyThePushedServers) {
  TextSourceCore t;
  ASSERT_TRUE(ctl_push_text_server(&t.core, new CountedServer("A", &t.destroyed)));
  ASSERT_TRUE(ctl_push_text_server(&t.core, new CountedServer("B", &t.destroyed)));
  // The fixture's destructor unwinds again later, so unwinding must also cope with nothing being
  // pushed.
  ctl_unwind_text_sources(&t.core);
  EXPECT_EQ(t.destroyed, 2);
  EXPECT_EQ(ctl_current_text_server(&t.core), t.program);
}

TEST(CtlTextSourceTest, PushWithoutATextSourceDestroysTheServer) {
  CtlCore core;
  int destroyed = 0;
  // A refused push still takes ownership, so the caller must not delete the server after a false
  // result.
  EXPECT_FALSE(ctl_push_text_server(&core, new CountedServer("A", &destroyed)));
  EXPECT_EQ(destroyed, 1);
  EXPECT_EQ(ctl_pop_text_server(&core), nullptr);
  EXPECT_EQ(ctl_current_text_server(&core), nullptr);
}

}  // namespace
}  // namespace veld
