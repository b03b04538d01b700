/*
 * Helpers for storage-core tests: a temporary folder removed with its files, table creation and
 * record appends through a TDataFile, whole-file byte reads and writes, a seed and long-test
 * switch from the environment, and a forked runner that kills a child at a chosen write.
 * CreateTable must run before AppendSmallRecord, which fills descriptors 2 and 3 of a
 * SmallDefinition-shaped table.
 */
#include "tests/engine/core/test_table.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <stdexcept>

namespace jw::test {

ScratchDir::ScratchDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "jw-core-XXXXXX").string();
  // mkdtemp replaces the XXXXXX inside the buffer, so pattern holds the created path afterwards.
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

ScratchDir::~ScratchDir() {
  // Errors are swallowed so the destructor never throws.
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

FieldDescriptor Field(const std::string& name, uint8_t type, uint8_t size, uint8_t sub_type,
                      uint8_t decimals) {
  FieldDescriptor f;
  f.Name = name;
  f.Type = type;
  f.Size = size;
  f.SubType = sub_type;
  f.Decimals = decimals;
  return f;
}

std::vector<FieldDescriptor> SmallDefinition() {
  return {Field("ID", kFldInteger, 0, kSubTypeAutoInc), Field("NAME", kFldString, 20),
          Field("VALUE", kFldInteger)};
}

void CreateTable(TDataFile& file, const std::string& name,
                 const std::vector<FieldDescriptor>& fields, bool encrypted,
                 const std::string& password) {
  file.SetName(name);
  file.InitHeader(0, 0, fields, 0, "test table", password, encrypted, 0, 0);
  file.WriteHeader(true, false);
  file.WriteFieldDescs();
}

int32_t AppendSmallRecord(TDataFile& file, const std::string& text, int32_t value) {
  TRecord* record = file.AllocRecord();
  record->InitNew(true);
  uint8_t* bytes = record->Bytes();
  const FieldDescriptor& name = file.FieldDesc(2);
  // Each field starts with a byte set to 1 ahead of its value; the text copy is cut to the field's
  // Size, so 25 characters into NAME (20) store 20.
  bytes[name.Offset] = 1;
  std::memcpy(bytes + name.Offset + 1, text.data(), std::min<size_t>(text.size(), name.Size));
  const FieldDescriptor& number = file.FieldDesc(3);
  bytes[number.Offset] = 1;
  PutInt32(bytes + number.Offset + 1, value);
  record->SetModified(true);
  // The number is read before ReleaseRecord gives the record back.
  const int32_t n = record->RecordNumber();
  file.ReleaseRecord(record);
  return n;
}

std::vector<uint8_t> ReadWholeFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  // A missing or unreadable file yields an empty vector.
  if (!in) return {};
  std::vector<uint8_t> bytes(static_cast<size_t>(in.tellg()));
  in.seekg(0);
  in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return bytes;
}

void WriteWholeFile(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
}

uint32_t TestSeed() {
  const char* fixed = std::getenv("JW_SEED");
  // strtoul parses base 10; a non-numeric JW_SEED gives 0, not a random seed.
  return fixed != nullptr ? static_cast<uint32_t>(std::strtoul(fixed, nullptr, 10))
                          : std::random_device{}();
}

ChildEnd KillAtWrite(int64_t kill_at, const std::function<void()>& action) {
  const pid_t pid = fork();
  if (pid == 0) {
    OsFileFaults faults;
    faults.kill_write_at = kill_at;
    int code = 0;
    {
      TScopedOsFileFaults scope(faults);
      try {
        action();
      } catch (...) {
        code = 1;
      }
    }
    // _exit skips static destructors and stdio flushing copied from the parent.
    _exit(code);
  }
  int status = 0;
  if (pid < 0 || waitpid(pid, &status, 0) != pid) return ChildEnd::Failed;
  // Only a death by SIGKILL counts as Killed; any other signal falls through to Failed.
  if (WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) return ChildEnd::Killed;
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? ChildEnd::Finished : ChildEnd::Failed;
}

bool LongTests() {
  const char* value = std::getenv("JW_LONG_TESTS");
  // Only the exact value "1" turns long tests on.
  return value != nullptr && std::strcmp(value, "1") == 0;
}

}  // namespace jw::test
