#pragma once
// The value type of the install-script language and the late-bound object seam the interpreter
// calls through. A value has exactly the subtypes an automation VARIANT of the script world holds
// (Empty, Null, Boolean, Integer, Long, Double, String, Object, array of values, Date), so it
// converts one to one at the boundary to component objects.

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace vm::script {

class Object;
class Value;

using ObjectPtr = std::shared_ptr<Object>;

// An array of values, every dimension with lower bound 0. Arrays are values: assigning one copies
// it. `sizes` holds the element count of each dimension when there are two or more; the items are
// stored with the first subscript varying fastest, so the last dimension can grow in place. With
// `sizes` empty the array has one dimension of items.size() elements.
struct Array {
  std::vector<Value> items;
  std::vector<std::int32_t> sizes;
  int Dimensions() const { return sizes.empty() ? 1 : static_cast<int>(sizes.size()); }
  // The element count of dimension `d` (0-based).
  std::int32_t Size(int d) const;
};

// Date: days since 30 December 1899 with the time of day as the fraction (the automation date).
enum class VType { Empty, Null, Boolean, Integer, Long, Double, String, Object, Array, Date };

class Value {
 public:
  struct NullTag {};

  Value() = default;
  static Value Null() { return Value(NullTag{}); }
  static Value Bool(bool b) { return Value(Storage(std::in_place_index<2>, b)); }
  static Value Int(std::int16_t i) { return Value(Storage(std::in_place_index<3>, i)); }
  static Value Long(std::int32_t i) { return Value(Storage(std::in_place_index<4>, i)); }
  static Value Double(double d) { return Value(Storage(std::in_place_index<5>, d)); }
  static Value Str(std::string s) { return Value(Storage(std::in_place_index<6>, std::move(s))); }
  static Value Obj(ObjectPtr o) { return Value(Storage(std::in_place_index<7>, std::move(o))); }
  static Value Nothing() { return Obj(nullptr); }
  static Value Arr(std::vector<Value> items);
  static Value Date(double days) { return Value(Storage(std::in_place_index<9>, DateTag{days})); }

  Value(const Value& other);
  Value& operator=(const Value& other);
  Value(Value&&) noexcept = default;
  Value& operator=(Value&&) noexcept = default;
  ~Value() = default;

  VType type() const { return static_cast<VType>(v_.index()); }
  bool isEmpty() const { return type() == VType::Empty; }
  bool isNull() const { return type() == VType::Null; }
  bool isObject() const { return type() == VType::Object; }
  bool isArray() const { return type() == VType::Array; }
  bool isString() const { return type() == VType::String; }
  bool isDate() const { return type() == VType::Date; }
  // Boolean, Integer, Long or Double.
  bool isNumber() const;

  bool boolean() const { return std::get<2>(v_); }
  std::int16_t integer() const { return std::get<3>(v_); }
  std::int32_t longValue() const { return std::get<4>(v_); }
  double doubleValue() const { return std::get<5>(v_); }
  const std::string& string() const { return std::get<6>(v_); }
  const ObjectPtr& object() const { return std::get<7>(v_); }
  Array& array() { return *std::get<8>(v_); }
  const Array& array() const { return *std::get<8>(v_); }
  double date() const { return std::get<9>(v_).days; }

 private:
  struct DateTag {
    double days;
  };
  using Storage = std::variant<std::monostate, NullTag, bool, std::int16_t, std::int32_t, double,
                               std::string, ObjectPtr, std::unique_ptr<Array>, DateTag>;
  explicit Value(NullTag) : v_(std::in_place_index<1>) {}
  explicit Value(Storage s) : v_(std::move(s)) {}
  Storage v_;
};

inline std::int32_t Array::Size(int d) const {
  return sizes.empty() ? static_cast<std::int32_t>(items.size()) : sizes[static_cast<size_t>(d)];
}

// How a member is reached; the same bits as the dispatch flags of an automation call.
enum InvokeKind : unsigned {
  kInvokeMethod = 1,
  kInvokePropertyGet = 2,
  kInvokePropertyPut = 4,
  kInvokePropertyPutRef = 8,
};

// What a failed call reports: a number (an HRESULT for component objects, a runtime error number for
// the language's own errors), a description and the source that raised it.
struct ErrorInfo {
  std::int32_t number = 0;
  std::string description;
  std::string source;
};

// A late-bound object as the interpreter sees it. Member names are matched without case. The
// member id 0 is the default member.
class Object {
 public:
  virtual ~Object() = default;
  // Finds the member's id; false when the object has no member of that name.
  virtual bool FindMember(std::string_view name, std::int32_t& id) = 0;
  // Calls the member. `args` are in call order; for a property put the last one is the new value.
  // `byRef` marks the arguments that are the caller's variables: the callee may change them and the
  // caller copies them back. On failure fills `error` and returns false.
  virtual bool Invoke(std::int32_t id, unsigned kind, std::span<Value> args,
                      std::span<const bool> byRef, Value& result, ErrorInfo& error) = 0;
  // The class name TypeName reports.
  virtual std::string TypeName() const { return "Object"; }
  // The items For Each walks, in order; false when the object is not a collection.
  virtual bool Enumerate(std::vector<Value>& items) {
    (void)items;
    return false;
  }
  // What "Is" compares: two wrappers of one underlying object answer the same identity.
  virtual const void* Identity() const { return this; }
};

}  // namespace vm::script
