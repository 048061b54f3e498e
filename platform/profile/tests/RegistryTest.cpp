/*
 * Drives the registry store through RegKey and RegBatch and checks what the calling thread, other
 * threads and other processes see of it. A change replaces the store file as a whole, so the tests
 * compare values read back, the text of the file and its inode. A helper program works on the same
 * store as a second process. Tests share one store unless they point VELD_HKCU_DIR or
 * VELD_HKLM_DIR at another folder, which is why several delete their own tree first. The batch
 * tests check that changes stay out of the file until the outer batch commits, and that they go in
 * together or not at all.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/syscall.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>
#include <vector>

#include "platform/profile/Registry.h"
#include "platform/sys/Files.h"
#include "platform/sys/Folders.h"
#include "platform/sys/Process.h"
#include "platform/testing/Eventually.h"
#include "platform/testing/FileSizeLimit.h"
#include "platform/testing/HermeticFolders.h"
#include "platform/testing/ScopedVariable.h"
#include "platform/testing/ThreadWaits.h"

namespace {

using vm::profile::Hive;
using vm::profile::RegBatch;
using vm::profile::RegKey;
using vm::profile::RegType;

// Runs the helper and waits for it. The -1 for a run that gave no exit code differs from the
// helper's own 0, 1 and 2, so it can't be taken for an answer.
int Helper(std::initializer_list<std::string> args) {
  return vm::sys::RunProcess(vm::sys::ProgramFolder() / "vm_profile_test_helper", args).value_or(-1);
}

TEST(Registry, MissingKeysAndValuesReadAsAbsent) {
  EXPECT_FALSE(RegKey::Open(Hive::CurrentUser, "Software\\Zelvane\\Nothing"));
  EXPECT_FALSE(RegKey::Exists(Hive::LocalMachine, "Software\\Rure\\1"));
  auto key = RegKey::Create(Hive::CurrentUser, "Software\\Zelvane\\VXLServer");
  ASSERT_TRUE(key);
  EXPECT_FALSE(key->GetDword("PCI Logging"));
  EXPECT_FALSE(key->GetString("PCI Logging"));
  // The empty name is the key's unnamed value, which a new key doesn't have.
  EXPECT_FALSE(key->GetValue(""));
  // Deleting a value that is not there reports false.
  EXPECT_FALSE(key->DeleteValue("PCI Logging"));
}

TEST(Registry, TypedValuesRoundTripWithCaseInsensitiveNames) {
  // Clears what an earlier run may have left, since the count of values below must be exact. The
  // result is ignored: it is false when there was nothing to delete.
  RegKey::DeleteTree(Hive::LocalMachine, "Software\\Rure\\3");
  // Leading, doubled and trailing backslashes are dropped, so this names the same key as
  // "Software\\Rure\\3".
  auto key = RegKey::Create(Hive::LocalMachine, "\\Software\\Rure\\\\3\\");
  ASSERT_TRUE(key);
  EXPECT_EQ(key->Path(), "Software\\Rure\\3");
  // A zero byte, a line feed and a quote are among the bytes that a text file can't simply hold as
  // they are.
  const std::vector<uint8_t> resolution = {0x00, 0xFF, 0x10, '\n', '"'};
  ASSERT_TRUE(key->SetDword("Timeout", 0xDEADBEEF));
  ASSERT_TRUE(key->SetString("Text", "line 1\nline \"2\" \\ ü\t"));
  ASSERT_TRUE(key->SetBinary("Resolution", resolution));
  ASSERT_TRUE(key->SetValue({"Big", RegType::Qword, std::string("\x01\x02\x03\x04\x05\x06\x07\x08", 8)}));

  // A second handle to the same key, opened with another spelling; both are used below to show
  // that neither holds values of its own.
  auto again = RegKey::Open(Hive::LocalMachine, "SOFTWARE\\rure\\3");
  ASSERT_TRUE(again);
  EXPECT_EQ(again->GetDword("timeout"), 0xDEADBEEFu);
  EXPECT_EQ(again->GetString("TEXT"), "line 1\nline \"2\" \\ ü\t");
  const auto binary = again->GetValue("resolution");
  ASSERT_TRUE(binary);
  EXPECT_EQ(binary->type, RegType::Binary);
  EXPECT_EQ(std::vector<uint8_t>(binary->data.begin(), binary->data.end()), resolution);
  EXPECT_EQ(again->GetValue("big")->data.size(), 8u);
  EXPECT_FALSE(again->GetDword("Text"));  // another type reads as absent for a typed read
  EXPECT_FALSE(again->GetString("Timeout"));

  ASSERT_TRUE(again->SetDword("TIMEOUT", 5));  // replaces, keeps the first spelling and place
  // Read through the first handle after a write through the second: still four values, so setting
  // TIMEOUT replaced Timeout and added no fifth.
  const auto values = key->Values();
  ASSERT_EQ(values.size(), 4u);
  EXPECT_EQ(values[0].name, "Timeout");
  EXPECT_EQ(values[1].name, "Text");
  EXPECT_EQ(values[2].name, "Resolution");
  EXPECT_EQ(key->GetDword("Timeout"), 5u);
  EXPECT_TRUE(key->DeleteValue("text"));
  EXPECT_EQ(key->Values().size(), 3u);
  EXPECT_TRUE(key->Flush());
}

TEST(Registry, AValueSetAsItIsLeavesTheStoreUntouched) {
  RegKey::DeleteTree(Hive::LocalMachine, "Software\\Rure\\Same");
  auto key = RegKey::Create(Hive::LocalMachine, "Software\\Rure\\Same");
  ASSERT_TRUE(key);
  const std::vector<uint8_t> bytes = {1, 2, 3, 4};
  ASSERT_TRUE(key->SetBinary("State", bytes));
  const auto store = RegKey::StoreFile(Hive::LocalMachine);
  // A write replaces the store (a new file renamed over it): one not written keeps its inode.
  auto id = [&] {
    struct stat info {};
    return ::stat(store.c_str(), &info) == 0 ? info.st_ino : 0;
  };
  const auto before = id();
  ASSERT_NE(before, 0u);
  // True means that the value is now as asked, not that something was written; the name is matched
  // without regard to case.
  EXPECT_TRUE(key->SetBinary("STATE", bytes));
  EXPECT_EQ(id(), before);
  // The same bytes as another type, and other bytes, are written.
  EXPECT_TRUE(key->SetString("State", std::string("\x01\x02\x03\x04")));
  EXPECT_EQ(key->GetValue("State")->type, RegType::String);
  // The inode after the change of type is the new reference for the next write.
  const auto afterType = id();
  EXPECT_NE(afterType, before);
  EXPECT_TRUE(key->SetString("State", "other"));
  EXPECT_NE(id(), afterType);
  EXPECT_EQ(key->GetString("State"), "other");
  RegKey::DeleteTree(Hive::LocalMachine, "Software\\Rure\\Same");
}

TEST(Registry, SubKeysEnumerateAndDelete) {
  RegKey::DeleteTree(Hive::CurrentUser, "Software\\Enum");
  auto root = RegKey::Create(Hive::CurrentUser, "Software\\Enum\\Compiler");
  ASSERT_TRUE(root);
  // Creates the missing parent Controllers along with the key 12.
  ASSERT_TRUE(root->CreateSubKey("Controllers\\12"));
  ASSERT_TRUE(root->CreateSubKey("Controllers\\3"));
  // Keys are ordered by their lower-case path, and a blank sorts before a backslash, so "Compiler
  // X" comes between "Compiler" and "Compiler\\Controllers". Listing or deleting the tree of
  // Compiler must step over it, neither stopping there nor taking it along.
  ASSERT_TRUE(RegKey::Create(Hive::CurrentUser, "Software\\Enum\\Compiler X"));  // sorts between
  ASSERT_TRUE(root->SetString("13", "{class}"));
  // Direct children alone are listed: neither the deeper 12 and 3 nor the value named 13 appears.
  EXPECT_EQ(root->SubKeys(), std::vector<std::string>{"Controllers"});
  auto controllers = root->OpenSubKey("controllers");
  ASSERT_TRUE(controllers);
  // Names are ordered as text, so "12" comes before "3".
  EXPECT_EQ(controllers->SubKeys(), (std::vector<std::string>{"12", "3"}));
  EXPECT_EQ(RegKey::Open(Hive::CurrentUser, "Software\\Enum")->SubKeys(),
            (std::vector<std::string>{"Compiler", "Compiler X"}));

  // Delete refuses a key that still has subkeys; DeleteTree is the call that takes them along.
  EXPECT_FALSE(RegKey::Delete(Hive::CurrentUser, "Software\\Enum\\Compiler\\Controllers"));
  EXPECT_TRUE(RegKey::Delete(Hive::CurrentUser, "Software\\Enum\\Compiler\\Controllers\\3"));
  // This handle is opened now so that it can outlive its key, which the tree deletion below
  // removes.
  auto twelve = controllers->OpenSubKey("12");
  ASSERT_TRUE(twelve);
  EXPECT_TRUE(RegKey::DeleteTree(Hive::CurrentUser, "Software\\Enum\\Compiler"));
  EXPECT_FALSE(RegKey::Exists(Hive::CurrentUser, "Software\\Enum\\Compiler\\Controllers\\12"));
  EXPECT_TRUE(RegKey::Exists(Hive::CurrentUser, "Software\\Enum\\Compiler X"));
  // The write through the old handle must fail and not bring the deleted key back.
  EXPECT_FALSE(twelve->SetDword("Maximum number of tasks", 4));  // its key is gone
  EXPECT_FALSE(RegKey::DeleteTree(Hive::CurrentUser, "Software\\Enum\\Compiler"));
}

TEST(Registry, HivesAreSeparateAndTheClassesRootIsInTheMachineHive) {
  // The same path and name in both hives with different numbers, so that a mix-up of the two files
  // would show.
  ASSERT_TRUE(RegKey::Create(Hive::CurrentUser, "Software\\Same")->SetDword("v", 1));
  ASSERT_TRUE(RegKey::Create(Hive::LocalMachine, "Software\\Same")->SetDword("v", 2));
  EXPECT_EQ(RegKey::Open(Hive::CurrentUser, "Software\\Same")->GetDword("v"), 1u);
  EXPECT_EQ(RegKey::Open(Hive::LocalMachine, "Software\\Same")->GetDword("v"), 2u);
  // The classes root is a view into the machine hive: CLSID\\{X} is the key
  // Software\\Classes\\CLSID\\{X} there.
  ASSERT_TRUE(RegKey::Create(Hive::ClassesRoot, "CLSID\\{X}")->SetString("", "Thing"));
  EXPECT_EQ(RegKey::Open(Hive::LocalMachine, "Software\\Classes\\CLSID\\{X}")->GetString(""), "Thing");
  EXPECT_TRUE(std::filesystem::exists(vm::sys::HkcuFolder() / "registry.hive"));
  EXPECT_TRUE(std::filesystem::exists(vm::sys::HklmFolder() / "registry.hive"));
}

TEST(Registry, AValueWrittenByOneProcessIsReadByAnother) {
  auto key = RegKey::Create(Hive::CurrentUser, "Software\\Zelvane\\Pendr");
  ASSERT_TRUE(key);
  ASSERT_TRUE(key->SetString("Bootloader Speed", "57600"));
  EXPECT_EQ(Helper({"get", "cu", "Software\\Zelvane\\Pendr", "bootloader speed", "57600"}), 0);
  // The exit code 1 shows that the helper really compares, so the 0 above means something.
  EXPECT_EQ(Helper({"get", "cu", "Software\\Zelvane\\Pendr", "bootloader speed", "9600"}), 1);
  // The other direction: the helper creates key and value, and this process must notice that the
  // file has changed.
  ASSERT_EQ(Helper({"set", "lm", "Software\\Zelvane\\Simvanta", "Port", "COM 3"}), 0);
  EXPECT_EQ(RegKey::Open(Hive::LocalMachine, "Software\\Zelvane\\Simvanta")->GetString("Port"), "COM 3");
}

// The store's text escapes quotes, backslashes and control characters: each text reads back as
// written in the other process, which decodes the file this one wrote and the other way round.
TEST(Registry, EscapedTextsReadBackInTheOtherProcess) {
  // The texts place escapes at the start, at the end, next to each other and alone, and one text
  // is empty, so the plain runs between escapes have all these borders.
  const char* const texts[] = {
      "plain",
      "\"quoted\"",
      "a\\b\\\\c",
      "\\",
      "line 1\nline 2\r\t\x7f",
      "\x01 at the start and at the end \x1f",
      "runs \"between\" escapes \\ ü \"",
      "",
  };
  // The key path contains quotes too, so paths go through the same escaping as names and values.
  RegKey::DeleteTree(Hive::CurrentUser, "Software\\Escapes \"here\"");
  auto key = RegKey::Create(Hive::CurrentUser, "Software\\Escapes \"here\"");
  ASSERT_TRUE(key);
  int n = 0;
  for (const char* text : texts) {
    // The text is part of the name as well, which puts names to the same test. The number keeps
    // the names distinct.
    const std::string name = "name \"" + std::to_string(n++) + "\" \\ " + text;
    ASSERT_TRUE(key->SetString(name, text)) << name;
    EXPECT_EQ(Helper({"get", "cu", key->Path(), name, text}), 0) << name;
    const std::string theirs = name + " theirs";
    // Now the helper encodes and this process decodes.
    ASSERT_EQ(Helper({"set", "cu", key->Path(), theirs, text}), 0) << theirs;
    EXPECT_EQ(RegKey::Open(Hive::CurrentUser, key->Path())->GetString(theirs), text) << theirs;
  }
  // Two values for each text, one from either process: 8 texts make 16. A name that came back
  // altered would have replaced or added one.
  EXPECT_EQ(key->Values().size(), 2 * std::size(texts));
}

// A change made after another process's starts from what that process wrote.
TEST(Registry, AChangeMadeAfterAnotherProcessWroteKeepsWhatItWrote) {
  RegKey::DeleteTree(Hive::LocalMachine, "Software\\Turns");
  auto key = RegKey::Create(Hive::LocalMachine, "Software\\Turns");
  ASSERT_TRUE(key);
  ASSERT_TRUE(key->SetString("Ours", "1"));
  // This process has already read and written the hive. If its next change started from that older
  // state, writing it back would drop "Theirs".
  ASSERT_EQ(Helper({"set", "lm", "Software\\Turns", "Theirs", "2"}), 0);
  ASSERT_TRUE(key->SetString("Ours again", "3"));
  // Checked from the other process first, which has to find its value in the file, and then from
  // this one.
  EXPECT_EQ(Helper({"get", "lm", "Software\\Turns", "Theirs", "2"}), 0);
  EXPECT_EQ(key->GetString("Ours"), "1");
  EXPECT_EQ(key->GetString("Theirs"), "2");
  EXPECT_EQ(key->GetString("Ours again"), "3");
  RegKey::DeleteTree(Hive::LocalMachine, "Software\\Turns");
}

TEST(Registry, ProcessesWritingAtOnceLoseNothing) {
  RegKey::DeleteTree(Hive::CurrentUser, "Software\\Busy");
  std::vector<vm::sys::Process> writers;
  // Each process writes under its own prefix, P0_0 to P3_14, so none replaces the value of
  // another. The key is not created first: whichever process comes first does it.
  for (int p = 0; p < 4; ++p) {
    auto process = vm::sys::Process::Start(vm::sys::ProgramFolder() / "vm_profile_test_helper",
                                           {"many", "cu", "Software\\Busy", "P" + std::to_string(p) + "_", "15"});
    ASSERT_TRUE(process);
    writers.push_back(std::move(*process));
  }
  // The helper stops with 2 at the first failed write, so 0 means that its 15 writes were reported
  // as done. The count below, 4 times 15, shows that they were also kept.
  for (auto& writer : writers) EXPECT_EQ(writer.Wait(), 0);
  EXPECT_EQ(RegKey::Open(Hive::CurrentUser, "Software\\Busy")->Values().size(), 60u);
}

TEST(Registry, AnUnreadableHiveFileIsNeverOverwritten) {
  // The folder is put back at the end for the tests that follow. The variable must be set
  // beforehand, because a std::string can't be made from a null pointer.
  const auto saved = std::string(std::getenv("VELD_HKLM_DIR"));
  const auto folder = vm::sys::CreateTempFolder("hklm");
  ASSERT_TRUE(folder);
  setenv("VELD_HKLM_DIR", folder->c_str(), 1);
  std::ofstream(*folder / "registry.hive") << "something else\n";
  EXPECT_FALSE(RegKey::Create(Hive::LocalMachine, "Software\\X"));
  // The empty path names the root key; even that does not exist while the file can't be decoded.
  EXPECT_FALSE(RegKey::Exists(Hive::LocalMachine, ""));
  EXPECT_EQ(vm::sys::ReadFileContent(*folder / "registry.hive"), "something else\n");
  setenv("VELD_HKLM_DIR", saved.c_str(), 1);
}

TEST(Registry, TheStoreTellsWhetherItsFileCanBeWritten) {
  const auto saved = std::string(std::getenv("VELD_HKLM_DIR"));
  const auto folder = vm::sys::CreateTempFolder("hklm");
  ASSERT_TRUE(folder);
  std::ofstream(*folder / "plain") << "a file, not a folder\n";
  struct Case {
    const char* name;
    std::filesystem::path root;
    const char* content;  // of the hive file; null: none
    bool writable;
  };
  // A folder that doesn't exist yet counts as writable, because the store can create it. The last
  // path runs through a regular file, where no folder can be made.
  const Case cases[] = {
      {"fresh", *folder / "fresh", nullptr, true},
      {"a hive", *folder / "kept", "", true},
      {"not a hive", *folder / "garbage", "something else\n", false},
      {"below a file", *folder / "plain" / "registry", nullptr, false},
  };
  for (const Case& c : cases) {
    setenv("VELD_HKLM_DIR", c.root.c_str(), 1);
    // Asked through the classes root on purpose: it must give the same file as the machine hive.
    const auto file = RegKey::StoreFile(Hive::ClassesRoot);
    EXPECT_EQ(file, c.root / "registry.hive") << c.name;
    EXPECT_EQ(RegKey::StoreFile(Hive::LocalMachine), file) << c.name;
    if (c.content != nullptr) {
      // Empty content stands for a real hive, which is made through RegKey so that its text is
      // valid; other content is written as it stands.
      if (*c.content == 0) ASSERT_TRUE(RegKey::Create(Hive::ClassesRoot, "CLSID\\{K}")->SetString("", "kept")) << c.name;
      else {
        std::filesystem::create_directories(c.root);
        std::ofstream(file) << c.content;
      }
    }
    // Stays empty when there is no file yet, and the comparison after the question is then
    // skipped.
    const auto before = vm::sys::ReadFileContent(file);
    EXPECT_EQ(RegKey::StoreWritable(Hive::ClassesRoot), c.writable) << c.name;
    // Asking changes nothing that was there.
    if (before) EXPECT_EQ(vm::sys::ReadFileContent(file), before) << c.name;
  }
  setenv("VELD_HKLM_DIR", saved.c_str(), 1);
}

std::string StoreText(Hive hive) { return vm::sys::ReadFileContent(RegKey::StoreFile(hive)).value_or("<none>"); }

// Changes of every kind, some of which undo or repeat others, on keys that are there and keys that
// are not; true when each did what it should.
bool MixedChanges() {
  // Font is set twice and Tab is set again to the 4 it has, so a batch has to keep the last value
  // and cope with a change that changes nothing.
  auto tools = RegKey::Create(Hive::CurrentUser, "Software\\Zelvane\\Tools\\Editor");
  if (!tools || !tools->SetString("Font", "Mono 10") || !tools->SetDword("Tab", 4) ||
      !tools->SetString("Font", "Mono 12") || !tools->SetDword("Tab", 4)) {
    return false;
  }
  const uint8_t bytes[] = {0, 1, 0x7F, 0xFF};
  // Needs the key Old from SeedStore: it is opened, not created, and its value Stale has to be
  // there to be deleted.
  auto old = RegKey::Open(Hive::CurrentUser, "software\\ZELVANE\\old");
  if (!old || !old->SetBinary("Bytes", bytes) || !old->DeleteValue("Stale") ||
      !old->SetValue({"Multi", vm::profile::RegType::MultiString, std::string("a\0b\0", 4)})) {
    return false;
  }
  // The tree goes and a key of the same name comes back with another child. The check at the end
  // wants Again and not Below, so the deletion must not be lost nor applied after the creation.
  if (!RegKey::DeleteTree(Hive::CurrentUser, "Software\\Zelvane\\Gone") ||
      !RegKey::Create(Hive::CurrentUser, "Software\\Zelvane\\Gone\\Again") ||
      !RegKey::Delete(Hive::CurrentUser, "Software\\Zelvane\\Empty")) {
    return false;
  }
  auto sub = tools->CreateSubKey("Colours");
  // These reads go through the same thread, so inside a batch they must already see its changes.
  return sub && sub->SetString("", "dark") && RegKey::Exists(Hive::CurrentUser, "Software\\Zelvane\\Gone\\Again") &&
         !RegKey::Exists(Hive::CurrentUser, "Software\\Zelvane\\Gone\\Below") &&
         tools->GetString("Font") == "Mono 12";
}

// The store that MixedChanges starts from.
void SeedStore() {
  // Each piece serves one change: Stale is deleted while Kept stays, Gone has a child for the tree
  // deletion, and Empty has none, so that the plain Delete succeeds.
  auto old = RegKey::Create(Hive::CurrentUser, "Software\\Zelvane\\Old");
  ASSERT_TRUE(old && old->SetString("Stale", "x") && old->SetString("Kept", "y"));
  ASSERT_TRUE(RegKey::Create(Hive::CurrentUser, "Software\\Zelvane\\Gone\\Below"));
  ASSERT_TRUE(RegKey::Create(Hive::CurrentUser, "Software\\Zelvane\\Empty"));
}

// The same seed and the same changes run twice in separate folders, first one write at a time and
// then in a batch; the two files must be equal byte for byte.
TEST(RegistryBatch, WritesWhatTheChangesOneAtATimeWrite) {
  std::string oneAtATime;
  {
    vm::testing::ScopedVariable user("VELD_HKCU_DIR", vm::testing::MakeTempFolder("hkcu").string());
    SeedStore();
    ASSERT_TRUE(MixedChanges());
    oneAtATime = StoreText(Hive::CurrentUser);
  }
  vm::testing::ScopedVariable user("VELD_HKCU_DIR", vm::testing::MakeTempFolder("hkcu").string());
  SeedStore();
  const std::string before = StoreText(Hive::CurrentUser);
  // Declared after the variable that selects the folder, so the batch is destroyed first, while
  // its folder is still the current one.
  RegBatch batch(Hive::CurrentUser);
  ASSERT_TRUE(batch.Held());
  ASSERT_TRUE(MixedChanges());
  // The file, and every other process, has none of it yet; this thread reads its own changes.
  EXPECT_EQ(StoreText(Hive::CurrentUser), before);
  // Exit code 2 means that the helper could not open the key. That it answers at all shows that a
  // reader does not wait for the batch's lock.
  EXPECT_EQ(Helper({"get", "cu", "Software\\Zelvane\\Tools\\Editor\\Colours", "", "dark"}), 2);
  EXPECT_EQ(RegKey::Open(Hive::CurrentUser, "Software\\Zelvane\\Tools\\Editor\\Colours")->GetString(""), "dark");
  ASSERT_TRUE(batch.Commit());
  EXPECT_EQ(StoreText(Hive::CurrentUser), oneAtATime);
  EXPECT_EQ(Helper({"get", "cu", "Software\\Zelvane\\Tools\\Editor\\Colours", "", "dark"}), 0);
}

// A batch that ends without its changes written: dropped, or its file not replaced (the disk fills
// up), or a batch that joined it dropped. The file and what every process reads are as before.
TEST(RegistryBatch, ABatchThatIsNotWrittenLeavesTheStoreAsItWas) {
  struct Case {
    const char* name;
    std::function<bool(RegBatch& batch)> end;  // ends the batch after the changes; what Commit answers
  };
  const Case cases[] = {
      {"dropped", [](RegBatch&) { return false; }},
      {"the disk full",
       [](RegBatch& batch) {
         // The limit is the present size of the store, so a longer text can't be written in full.
         // Commit has to report this and leave the old file in place.
         vm::testing::FileSizeLimit full(StoreText(Hive::CurrentUser).size());
         EXPECT_TRUE(full.Held());
         return batch.Commit();
       }},
      {"a joined batch dropped",
       [](RegBatch& batch) {
         {
           // The inner batch joins the outer one and ends without Commit. Its changes are already
           // in the shared hive and can't be taken out singly, so the outer Commit must fail and
           // write nothing.
           RegBatch inner(Hive::CurrentUser);
           EXPECT_TRUE(inner.Held());
           EXPECT_TRUE(RegKey::Create(Hive::CurrentUser, "Software\\Zelvane\\Inner"));
         }
         return batch.Commit();
       }},
  };
  for (const Case& c : cases) {
    vm::testing::ScopedVariable user("VELD_HKCU_DIR", vm::testing::MakeTempFolder("hkcu").string());
    SeedStore();
    const std::string before = StoreText(Hive::CurrentUser);
    {
      // The block ends the batch before the checks, so the reads below come from the file and not
      // from the hive of the batch.
      RegBatch batch(Hive::CurrentUser);
      ASSERT_TRUE(batch.Held()) << c.name;
      ASSERT_TRUE(MixedChanges()) << c.name;
      EXPECT_FALSE(c.end(batch)) << c.name;
    }
    EXPECT_EQ(StoreText(Hive::CurrentUser), before) << c.name;
    EXPECT_EQ(RegKey::Open(Hive::CurrentUser, "Software\\Zelvane\\Old")->GetString("Stale"), "x") << c.name;
    // Tools comes from MixedChanges and Inner from the joined batch; neither may appear in any of
    // the three cases.
    EXPECT_FALSE(RegKey::Exists(Hive::CurrentUser, "Software\\Zelvane\\Tools")) << c.name;
    EXPECT_FALSE(RegKey::Exists(Hive::CurrentUser, "Software\\Zelvane\\Inner")) << c.name;
    // The store takes changes again.
    EXPECT_TRUE(RegKey::Create(Hive::CurrentUser, "Software\\Zelvane\\After")) << c.name;
  }
}

TEST(RegistryBatch, AJoinedBatchIsWrittenByTheOuterOne) {
  RegKey::DeleteTree(Hive::CurrentUser, "Software\\Joined");
  // Taken after the deletion, so it is the text that must stay in place until the outer batch
  // commits.
  const std::string before = StoreText(Hive::CurrentUser);
  RegBatch outer(Hive::CurrentUser);
  ASSERT_TRUE(RegKey::Create(Hive::CurrentUser, "Software\\Joined\\Outer"));
  {
    RegBatch inner(Hive::CurrentUser);
    ASSERT_TRUE(inner.Held());
    ASSERT_TRUE(RegKey::Create(Hive::CurrentUser, "Software\\Joined\\Inner"));
    // True here means that the outer batch may go on; nothing has reached the file yet, as the
    // comparison below shows.
    EXPECT_TRUE(inner.Commit());
  }
  EXPECT_EQ(StoreText(Hive::CurrentUser), before);
  ASSERT_TRUE(outer.Commit());
  EXPECT_EQ(RegKey::Open(Hive::CurrentUser, "Software\\Joined")->SubKeys(), (std::vector<std::string>{"Inner", "Outer"}));
}

// A store whose file is not a hive: the batch is not held, its changes fail and nothing is written.
TEST(RegistryBatch, AnUnreadableStoreRefusesTheBatchsChanges) {
  const auto folder = vm::testing::MakeTempFolder("hklm");
  vm::testing::ScopedVariable machine("VELD_HKLM_DIR", folder.string());
  std::ofstream(folder / "registry.hive") << "something else\n";
  // A store that can't be read shows in Held and in the failing calls. The batch still covers this
  // thread, so the change below is refused and does not go round it to the file.
  RegBatch batch(Hive::LocalMachine);
  EXPECT_FALSE(batch.Held());
  EXPECT_FALSE(RegKey::Create(Hive::LocalMachine, "Software\\X"));
  EXPECT_FALSE(batch.Commit());
  EXPECT_EQ(vm::sys::ReadFileContent(folder / "registry.hive"), "something else\n");
}

// Another process's change and another thread's wait for the batch, and all three are kept.
TEST(RegistryBatch, OthersChangesWaitForTheBatchAndAreKept) {
  RegKey::DeleteTree(Hive::CurrentUser, "Software\\Shared");
  auto shared = RegKey::Create(Hive::CurrentUser, "Software\\Shared");
  ASSERT_TRUE(shared);
  const std::string before = StoreText(Hive::CurrentUser);
  std::optional<vm::sys::Process> process;
  // Shared between the two threads, hence atomic; 0 means that the thread has not started yet.
  std::atomic<pid_t> threadId{0};
  std::atomic<bool> threadWrote{false};
  std::thread thread;
  {
    // The batch must hold the lock before the process and the thread start, so that both have to
    // queue behind it.
    RegBatch batch(Hive::CurrentUser);
    ASSERT_TRUE(shared->SetString("Ours", "1"));
    process = vm::sys::Process::Start(vm::sys::ProgramFolder() / "vm_profile_test_helper",
                                      {"set", "cu", "Software\\Shared", "Theirs", "2"});
    ASSERT_TRUE(process);
    // The thread object lives outside the block because it can be joined only after the batch has
    // ended: a join in here would wait for a thread that is itself waiting for the lock.
    thread = std::thread([&] {
      threadId = vm::testing::CurrentThreadId();
      threadWrote = shared->SetString("Thread's", "3");
    });
    // Waits until both writers sleep in the flock call. Without this the unchanged file below
    // would prove little, as they might not have reached their write yet.
    EXPECT_TRUE(vm::testing::Eventually([&] {
      return vm::testing::ProcessSleepsIn(process->Pid(), SYS_flock) && threadId != 0 &&
             vm::testing::ThreadSleepsIn(threadId, SYS_flock);
    }));
    EXPECT_EQ(StoreText(Hive::CurrentUser), before);
    EXPECT_TRUE(batch.Commit());
  }
  // The lock is free after the block, so both writers can finish, in whichever order they get it.
  EXPECT_EQ(process->Wait(), 0);
  thread.join();
  EXPECT_TRUE(threadWrote);
  // Each writer must read the hive after it gets the lock. Had one kept the state from before its
  // wait, its write would have dropped "Ours" or the value of the other.
  EXPECT_EQ(shared->GetString("Ours"), "1");
  EXPECT_EQ(shared->GetString("Theirs"), "2");
  EXPECT_EQ(shared->GetString("Thread's"), "3");
}

}  // namespace
