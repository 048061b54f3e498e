#include "InterpreterStandIn.h"

#include "VELDMARK/core/CtlCore.h"
#include "VELDMARK/core/CtlServices.h"

namespace standin_detail {

class EmptyInterpreterLink : public veld::CtlInterpreterLink {
 public:
  bool Create(veld::CtlCore* core) override {
    // The core only needs a non-null interpreter object; this one is never looked into.
    core->interpreter = reinterpret_cast<veld::NcInterpreter*>(&object_);
    return true;
  }
  void Destroy(veld::CtlCore* core) override { core->interpreter = nullptr; }
  bool Ended(veld::NcInterpreter*) override { return true; }

 private:
  int object_ = 0;
};

}  // namespace standin_detail

veld::CtlInterpreterLink& InterpreterStandIn() {
  static standin_detail::EmptyInterpreterLink link;
  return link;
}
