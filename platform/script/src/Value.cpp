/*
 * Array creation, copying and the number test of Value; an array is held by unique_ptr, so copying
 * clones it.
 */
#include "platform/script/Value.h"

namespace vm::script {

Value Value::Arr(std::vector<Value> items) {
  auto a = std::make_unique<Array>();
  a->items = std::move(items);
  return Value(Storage(std::in_place_index<8>, std::move(a)));
}

Value::Value(const Value& other) {
  if (other.isArray()) {
    v_.emplace<8>(std::make_unique<Array>(other.array()));
  } else {
    std::visit(
        [this](const auto& x) {
          using T = std::decay_t<decltype(x)>;
          // Skips the unique_ptr alternative, which cannot be copied and would not compile.
          if constexpr (!std::is_same_v<T, std::unique_ptr<Array>>) v_ = x;
        },
        other.v_);
  }
}

Value& Value::operator=(const Value& other) {
  if (this != &other) {
    // Copying first keeps `other` readable when it is an element of this value's own array.
    Value copy(other);
    *this = std::move(copy);
  }
  return *this;
}

bool Value::isNumber() const {
  const VType t = type();
  return t == VType::Boolean || t == VType::Integer || t == VType::Long || t == VType::Double;
}

}  // namespace vm::script
