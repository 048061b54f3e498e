#pragma once
// Named nodes and the scopes that hold them. A scope owns its declaration list and keeps a hash
// table over the names entered in it; the table only refers. Names compare without regard to
// letter case. Lookup walks the chain of enclosing scope owners; nothing here reports: a failed
// lookup is null and the caller reports.
#include <cstdint>
#include <istream>
#include <memory>
#include <ostream>
#include <string>
#include <string_view>
#include <unordered_map>

#include "VornCompiler/Containers.h"
#include "VornCompiler/Node.h"
#include "VornCompiler/TextPool.h"

namespace vm::compiler {

class CLeaf;
class CExpression;

// The case-insensitive name hash: 5381, then hash × 33 + the lower-cased byte, 32-bit unsigned.
uint32_t NameHash(std::string_view name);
// Equality of names ignoring the case of A-Z.
bool SameName(std::string_view a, std::string_view b);
// The name as SameName compares it: ASCII capitals lowered; equal keys are the same name.
std::string NameKey(std::string_view name);

class CSymbol : public CNode {
 public:
  CSymbol(CNode* parent, int32_t line, int32_t kind, std::string name = {});
  ~CSymbol() override;

  int32_t Kind() const override { return kind_; }
  bool IsDeclaration() const override { return true; }
  void Print(std::ostream& out, CCompiler& printer, bool full) const override;

  // Stores the name and its hash; returns the hash.
  uint32_t SetName(std::string name);
  const std::string& Name() const;
  uint32_t Hash() const { return hash_; }
  int32_t Column() const { return column_; }
  void SetColumn(int32_t column) { column_ = column; }
  void SetKind(int32_t kind) { kind_ = kind; }

 protected:
  // Takes the copied node's links, line, flags, error count, trailing comment, name, kind,
  // column and hash; the copier relinks the copy.
  CSymbol(const CSymbol& other);

 private:
  // A use of the pooled name (a large program declares the same few local names in each of its
  // routines); null for the empty name.
  CPooledText* name_ = nullptr;
  int32_t kind_;
  int32_t column_ = 0;
  uint32_t hash_ = 0;
};

// A symbol that owns declarations and a table over their names.
class CScope : public CSymbol, public CNodeList {
 public:
  CScope(CNode* parent, int32_t line, int32_t kind, std::string name = {});
  ~CScope() override;

  CNodeList* Body() override { return this; }

  // Enters the symbol (no duplicate check: a second entry of a name is found after the first).
  // The first insertion creates the buckets ("Hash table initial size"); an insertion that finds
  // the load at the threshold rehashes first.
  void Insert(CSymbol* symbol, const CCompiler& compiler);
  // The first entry that matches the name, or null.
  CSymbol* Find(const CLeaf& name) const { return Find(std::string_view(NameOf(name))); }
  CSymbol* Find(std::string_view name) const { return Find(name, NameHash(name)); }
  // The same, with the name's hash worked out already (a lookup along the scopes hashes once).
  CSymbol* Find(std::string_view name, uint32_t hash) const;
  // Takes the symbol's entry out of the table (the declaration list is its owner's to change).
  void Remove(const CSymbol* symbol, const CCompiler& compiler);
  // Empties the declaration list and starts a new table of the initial size.
  void ResetTable(const CCompiler& compiler);
  // Forgets every entry and keeps the declaration list: its owner enters again what stays.
  void ForgetEntries();
  // Forgets every entry and lets go of the table: Find walks the declaration list instead, which
  // must hold only named declarations, at most kListedEntries of them (false, nothing changed,
  // otherwise). A settled Sub keeps its parameters alone, and a program has tens of thousands of
  // such Subs. The next insertion makes the table again, entering the list first.
  bool FindInOwnList();
  static constexpr int32_t kListedEntries = 8;

  int32_t BucketCount() const { return buckets_ != nullptr ? buckets_->Count() : 0; }
  int32_t SymbolCount() const { return symbolCount_; }

 private:
  using Bucket = CTreeList<CSymbol*, containers_detail::kListIndex>;
  static const std::string& NameOf(const CLeaf& leaf);
  void CreateBuckets(int32_t count);
  void Rehash(const CCompiler& compiler);
  CSymbol* Match(CSymbol* entry, std::string_view name) const;
  // Enters the declarations of the list into a new table (FindInOwnList undone), but `except`.
  void EnterListed(const CSymbol* except, const CCompiler& compiler);

  // No table, and entries: the declaration list is searched (a table has buckets from its first
  // entry on).
  bool Listed() const { return symbolCount_ > 0 && BucketCount() == 0; }

  int32_t symbolCount_ = 0;
  // Null without a table: a settled Sub, of which a long program keeps tens of thousands, carries
  // a pointer where an empty array took three words.
  std::unique_ptr<CGrowArray<Bucket>> buckets_;
};

// The declaration a name means at the context node: the nearest scope owner above the context,
// then (with `outer`) each enclosing one in turn. Null when nothing matches.
CSymbol* Lookup(const CNode* context, const CLeaf& name, bool outer);
CSymbol* Lookup(const CNode* context, std::string_view name, bool outer);
// The declaration a name expression means, following member access, module qualification, ->,
// calls, indexes and IIf; null for anything else.
CSymbol* Resolve(const CNode* context, const CExpression* expression, bool outer);
// What the operations of one expression resolve to, from one context, looked up outward: a walk
// that resolves every level of a tall chain (a.b.c..., a(1).b(2)..., M::N::x) keeps them, so that
// each level is resolved once and not again for each level above it.
using CResolutions = std::unordered_map<const CExpression*, CSymbol*>;
// Resolve outward, taking what `known` holds and adding every operation it resolves to it.
CSymbol* Resolve(const CNode* context, const CExpression* expression, CResolutions& known);
// The declared spelling of a name as seen from the context, or the text itself.
std::string LookupSpelling(const CNode* context, std::string_view text);
// The innermost module containing the line; null outside the module's lines.
CNode* FindModuleAt(CNode* module, int32_t line);
// Modules among the node's descendants (counted through modules), and the one at an index in
// depth-first pre-order (null outside).
int32_t ModuleCount(const CNode* node);
CNode* ModuleAt(const CNode* node, int32_t index);

// The name tables of the symbol-table file. A write outside the table writes nothing; a read
// takes one word (at most 15 characters) and gives the first entry equal to it ignoring case, or
// the table size.
inline constexpr int32_t kSymbolClassCount = 16;
inline constexpr int32_t kTypeCount = 12;
inline constexpr int32_t kDefaultParameterKindCount = 7;
std::ostream& WriteSymbolClass(std::ostream& out, int32_t index);
std::ostream& WriteType(std::ostream& out, int32_t index);
std::ostream& WriteDefaultParameterKind(std::ostream& out, int32_t index);
std::istream& ReadSymbolClass(std::istream& in, int32_t& index);
std::istream& ReadType(std::istream& in, int32_t& index);

}  // namespace vm::compiler
