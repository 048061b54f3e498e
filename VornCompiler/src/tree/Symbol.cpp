// Named nodes, scopes and their hashed tables.
#include "VornCompiler/Symbol.h"

#include <cctype>

#include "VornCompiler/Compiler.h"
#include "VornCompiler/Declarations.h"
#include "VornCompiler/Expression.h"

namespace vm::compiler {

namespace {
// Folds just the ASCII letters A to Z, whatever the locale; bytes of 128 and above pass unchanged.
unsigned char LowerByte(char c) {
  const auto u = static_cast<unsigned char>(c);
  return u >= 'A' && u <= 'Z' ? static_cast<unsigned char>(u - 'A' + 'a') : u;
}
}  // namespace

// The sum wraps at 32 bits. "A" and "a" both give 5381 * 33 + 97 = 177670, and an empty name gives
// 5381.
uint32_t NameHash(std::string_view name) {
  uint32_t hash = 5381;
  for (const char c : name) hash = hash * 33u + LowerByte(c);
  return hash;
}

std::string NameKey(std::string_view name) {
  std::string key(name);
  for (char& c : key) c = static_cast<char>(LowerByte(c));
  return key;
}

// Uses the same folding as NameHash, so equal names have equal hashes. Find relies on this, and a
// change to one function must be made in the other.
bool SameName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (LowerByte(a[i]) != LowerByte(b[i])) return false;
  }
  return true;
}

// --- CSymbol ---------------------------------------------------------------------------------

CSymbol::CSymbol(CNode* parent, int32_t line, int32_t kind, std::string name) : CNode(parent, line), kind_(kind) {
  SetName(std::move(name));
}

CSymbol::CSymbol(const CSymbol& other)
    : CNode(other, CopyLinks{}),
      name_(textpool::Share(other.name_)),
      kind_(other.kind_),
      column_(other.column_),
      hash_(other.hash_) {}

CSymbol::~CSymbol() { textpool::Give(name_); }

const std::string& CSymbol::Name() const {
  static const std::string kEmpty;
  return name_ != nullptr ? name_->text : kEmpty;
}

// The new text is taken before the old one is given back, so that renaming a symbol to its present
// name does not let go of the text in between. The hash selects the bucket, so take a symbol out
// of its scope's table before renaming it.
uint32_t CSymbol::SetName(std::string name) {
  CPooledText* taken = textpool::Take(name);
  textpool::Give(name_);
  name_ = taken;
  hash_ = NameHash(name);
  return hash_;
}

void CSymbol::Print(std::ostream& out, CCompiler& printer, bool) const {
  const int32_t k = Kind();
  if (!IsNamedDeclaration(k) && k != kind::VmlApi) return;
  // Stays the symbol itself when an alias has no primary entry in the list, so its own name is
  // printed.
  const CSymbol* shown = this;
  if (k == kind::VmlApi && static_cast<const CVmlApi*>(this)->IsAlias()) {
    // An alias is written as its primary entry: the first non-alias command of the same identifier
    // among the leading system nodes of the list that declares it.
    const auto* alias = static_cast<const CVmlApi*>(this);
    const CNodeList* list = Parent() != nullptr ? Parent()->Body() : nullptr;
    for (const CNode* n = list != nullptr ? list->Head() : nullptr; n != nullptr && (n->Flags() & nodeflag::System) != 0;
         n = n->Next()) {
      if (n->Kind() != kind::VmlApi) continue;
      const auto* entry = static_cast<const CVmlApi*>(n);
      if (entry->Identifier() == alias->Identifier() && !entry->IsAlias()) {
        shown = entry;
        break;
      }
    }
  }
  if ((k == kind::Event || k == kind::VmlApi) && printer.Option(opt::ApplyConversions) != 0 &&
      printer.Option(opt::VmlUppercase) != 0) {
    // toupper is undefined for negative values, hence the cast to unsigned char.
    for (const char c : shown->Name()) out << static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  } else {
    out << shown->Name();
  }
}

// --- CScope ----------------------------------------------------------------------------------

CScope::CScope(CNode* parent, int32_t line, int32_t kind, std::string name)
    : CSymbol(parent, line, kind, std::move(name)), CNodeList(this) {}

CScope::~CScope() = default;

const std::string& CScope::NameOf(const CLeaf& leaf) { return leaf.Text(); }

void CScope::CreateBuckets(int32_t count) {
  auto buckets = std::make_unique<CGrowArray<Bucket>>();
  buckets->Reserve(count);
  for (int32_t i = 0; i < count; ++i) buckets->Add(Bucket{});
  buckets_ = std::move(buckets);
}

// Enters the symbol for lookup without checking for duplicates; of two entries with one name, Find
// returns the earlier. The symbol is not linked into the node list here.
void CScope::Insert(CSymbol* symbol, const CCompiler& compiler) {
  if (symbol == nullptr) return;
  // A scope that searches its list must get a table first. The new symbol may already be linked
  // there, so it is passed as the exception and is not entered twice.
  if (Listed()) EnterListed(symbol, compiler);
  if (BucketCount() == 0) {
    CreateBuckets(std::max(1, compiler.Option(opt::HashInitialSize)));
  } else if (symbolCount_ / BucketCount() >= compiler.Option(opt::HashResizeThreshold)) {
    Rehash(compiler);
  }
  (*buckets_)[static_cast<int32_t>(symbol->Hash() % static_cast<uint32_t>(BucketCount()))].Add(symbol);
  ++symbolCount_;
}

// Compares pointers, not names, so another symbol of the same name stays. The symbol's hash must
// be the one it was entered with, or the wrong bucket is searched.
void CScope::Remove(const CSymbol* symbol, const CCompiler& compiler) {
  if (symbol == nullptr || symbolCount_ == 0) return;
  // A scope searching its list enters it into a table first: its entries are the list's first.
  if (Listed()) EnterListed(nullptr, compiler);
  if (BucketCount() == 0) return;
  Bucket& bucket = (*buckets_)[static_cast<int32_t>(symbol->Hash() % static_cast<uint32_t>(BucketCount()))];
  for (int32_t i = 0; i < bucket.Count(); ++i) {
    if (bucket[i] != symbol) continue;
    bucket.RemoveAt(i);
    --symbolCount_;
    return;
  }
}

// Entries must be placed again because the bucket depends on the count: hash 50 is in bucket 2 of
// 16 but in bucket 18 of 32. Symbols with equal hashes come from one old bucket in order, so the
// first entry of a name is still found first.
void CScope::Rehash(const CCompiler& compiler) {
  const int32_t n = GrownBucketCount(BucketCount(), compiler.Option(opt::HashResizeThreshold),
                                     compiler.Option(opt::HashMaximumSize));
  if (n == BucketCount()) return;
  const std::unique_ptr<CGrowArray<Bucket>> old = std::move(buckets_);
  CreateBuckets(n);
  for (const Bucket& bucket : *old) {
    for (CSymbol* entry : bucket) (*buckets_)[static_cast<int32_t>(entry->Hash() % static_cast<uint32_t>(n))].Add(entry);
  }
}

// Unlike ForgetEntries, this also runs Clear() and leaves a new table of the initial size.
void CScope::ResetTable(const CCompiler& compiler) {
  Clear();
  symbolCount_ = 0;
  CreateBuckets(std::max(1, compiler.Option(opt::HashInitialSize)));
}

// Leaves the node list alone. The release functions call it after removing nodes, so that the
// table keeps no pointers to them, and then either search the list or enter the remaining symbols
// again.
void CScope::ForgetEntries() {
  if (buckets_ != nullptr) buckets_->Clear();
  symbolCount_ = 0;
}

// Gives up the table if the list consists of named declarations and has at most kListedEntries of
// them. On false nothing has changed, and the caller has to fill the table itself.
bool CScope::FindInOwnList() {
  int32_t count = 0;
  for (const CNode* n = Head(); n != nullptr; n = n->Next()) {
    if (!IsNamedDeclaration(n->Kind()) || ++count > kListedEntries) return false;
  }
  buckets_.reset();
  symbolCount_ = count;
  return true;
}

// The entries are the first named declarations of the list: whatever was linked after them
// (a body read again) is entered by its reader, a temporary linked among them by its maker.
void CScope::EnterListed(const CSymbol* except, const CCompiler& compiler) {
  // Insert counts the entries again, so the old count is saved as the limit and the member starts
  // from zero.
  const int32_t count = symbolCount_;
  symbolCount_ = 0;
  int32_t entered = 0;
  for (CNode* n = Head(); n != nullptr && entered < count; n = n->Next()) {
    // The exception does not use up the limit. With a count of 3 and a new X linked as A, X, B, C,
    // the loop enters A, B and C, and the caller then adds X.
    if (n == except || !IsNamedDeclaration(n->Kind())) continue;
    Insert(static_cast<CSymbol*>(n), compiler);
    ++entered;
  }
}

// Returns the symbol that the name stands for, which can be a different node from the entry, or
// null if the entry does not answer to the name.
CSymbol* CScope::Match(CSymbol* entry, std::string_view name) const {
  const int32_t k = entry->Kind();
  switch (k) {
    case kind::Startup:
      // Compares with the fixed word and ignores the entry's stored name.
      return SameName(name, "startup") ? entry : nullptr;
    case kind::VmlApi: {
      if (!SameName(entry->Name(), name)) return nullptr;
      const auto* command = static_cast<const CVmlApi*>(entry);
      if (!command->IsAbbreviation()) return entry;
      if ((entry->Flags() & nodeflag::NoAbbreviation) != 0) return nullptr;
      // An abbreviation stands for the command directly before it with the same identifier, so the
      // order of the list matters. Without such a neighbour it stands for itself.
      CNode* before = entry->Previous();
      if (before != nullptr && before->Kind() == kind::VmlApi &&
          static_cast<const CVmlApi*>(before)->Identifier() == command->Identifier()) {
        return static_cast<CSymbol*>(before);
      }
      return entry;
    }
    default:
      if ((k >= 3 && k <= 6) || k == kind::Label || k == kind::Task || k == kind::Event || k == kind::Subroutine ||
          k == kind::Function || (k >= 40 && k <= 43)) {
        return SameName(entry->Name(), name) ? entry : nullptr;
      }
      return nullptr;
  }
}

// The hash must be NameHash(name), since it selects the bucket and rules out entries before their
// text is compared.
CSymbol* CScope::Find(std::string_view name, uint32_t hash) const {
  if (Listed()) {
    // The entries in the order a table enters them: the first entry of a name is found first.
    int32_t seen = 0;
    for (CNode* n = Head(); n != nullptr && seen < symbolCount_; n = n->Next()) {
      if (!IsNamedDeclaration(n->Kind())) continue;
      ++seen;
      auto* entry = static_cast<CSymbol*>(n);
      if (entry->Hash() != hash) continue;
      if (CSymbol* found = Match(entry, name); found != nullptr) return found;
    }
    return nullptr;
  }
  if (BucketCount() == 0) return nullptr;
  const Bucket& bucket = (*buckets_)[static_cast<int32_t>(hash % static_cast<uint32_t>(BucketCount()))];
  for (CSymbol* entry : bucket) {
    // Names that match have the same hash (the Startup module's name is always "Startup").
    if (entry->Hash() != hash) continue;
    // Different names can share a hash, so Match still decides. After a refusal the search goes
    // on, and a later entry of that name can be found.
    if (CSymbol* found = Match(entry, name); found != nullptr) return found;
  }
  return nullptr;
}

}  // namespace vm::compiler
