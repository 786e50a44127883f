// Pins our declarations of 7-Zip's interfaces against the real library: if a
// slot, an id or a property type were wrong, these calls would misbehave.

#include "games/SevenZip.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstddef>
#include <cstdlib>
#include <fstream>
#include <iterator>

#include "TestHelpers.h"
#include "games/ArchiveStreams.h"
#include "games/SevenZipLibrary.h"

using namespace sevenzip;
namespace fs = std::filesystem;

namespace {

// A null result means the library could not be loaded. The fixture's SetUp stops on it, so test
// bodies can use the pointer unchecked.
const SevenZipLibrary* Library() { return SevenZipLibrary::Load(SevenZipLibrary::PathBesideThisModule()); }

// An input stream that counts its references, to check the library hands them all back.
class CountingStream final : public IInStream {
 public:
  // Needs a readable file: the archive must be written before the stream is made.
  explicit CountingStream(const fs::path& path) : m_file(std::fopen(path.c_str(), "rb")) {}
  ~CountingStream() {
    if (m_file) std::fclose(m_file);
  }
  // The same object answers for all three ids of its inheritance chain. The caller gets a
  // reference of its own and must release it; for another id the out pointer is set to null.
  HRESULT QueryInterface(const GUID& iid, void** out) override {
    if (iid == IID_IUnknown || iid == IID_ISequentialInStream || iid == IID_IInStream) {
      *out = static_cast<IInStream*>(this);
      AddRef();
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  std::uint32_t AddRef() override { return ++refs; }
  // Reaching zero does not delete the object, unlike the usual COM rule, because the test reads
  // refs after the library has let go and then deletes the stream itself.
  std::uint32_t Release() override { return --refs; }
  // The end of the file is not an error: the call still returns S_OK, with fewer bytes than asked
  // for or none in processed, which the caller may leave null.
  HRESULT Read(void* data, UInt32 size, UInt32* processed) override {
    size_t got = std::fread(data, 1, size, m_file);
    if (processed) *processed = static_cast<UInt32>(got);
    return S_OK;
  }
  // The origin serves as the index into kWhence, so 0, 1 and 2 must stay in the order start,
  // current, end. For example, offset -32 with origin 2 lands 32 bytes before the end.
  HRESULT Seek(Int64 offset, UInt32 origin, UInt64* newPosition) override {
    static const int kWhence[] = {SEEK_SET, SEEK_CUR, SEEK_END};
    if (origin > 2 || fseeko(m_file, offset, kWhence[origin]) != 0) return E_FAIL;
    if (newPosition) *newPosition = static_cast<UInt64>(ftello(m_file));
    return S_OK;
  }
  // Starts at 1 for the test's own reference, so balanced AddRef and Release calls by the library
  // bring it back to 1.
  std::atomic<std::uint32_t> refs{1};

 private:
  std::FILE* m_file;
};

class SevenZipTest : public ::testing::Test {
 protected:
  // A fatal assertion here keeps the test body from running, so lib is not null inside the tests.
  void SetUp() override {
    lib = Library();
    ASSERT_NE(lib, nullptr) << "7z.so is not beside the test program";
  }
  const SevenZipLibrary* lib = nullptr;
  testutil::TempDir dir;
};

}  // namespace

// Calls and structures cross a binary boundary, so both sides must agree on every size and offset.
// The value sits at byte 8, after the 2-byte type and its padding; a 64-bit long for HRESULT or a
// 2-byte wchar_t would break the match.
TEST(SevenZipLayoutTest, TypesHaveTheLibrarysSizes) {
  EXPECT_EQ(sizeof(HRESULT), 4u);
  EXPECT_EQ(sizeof(UInt64), 8u);
  EXPECT_EQ(sizeof(wchar_t), 4u);
  EXPECT_EQ(offsetof(PROPVARIANT, vt), 0u);
  EXPECT_EQ(offsetof(PROPVARIANT, uhVal), 8u);
  EXPECT_EQ(offsetof(PROPVARIANT, bstrVal), 8u);
  // {23170F69-40C1-278A-0000-000600600000}
  const GUID inArchive{0x23170F69u, 0x40C1u, 0x278Au, {0, 0, 0, 6, 0, 0x60, 0, 0}};
  // The last two groups of the written id become eight single bytes in reading order:
  // 0000-000600600000 gives 0, 0, 0, 6, 0, 0x60, 0, 0.
  EXPECT_EQ(IID_IInArchive, inArchive);
  // {23170F69-40C1-278A-1000-000110070000} and ...-000110010000
  const GUID format7z{0x23170F69u, 0x40C1u, 0x278Au, {0x10, 0, 0, 1, 0x10, 7, 0, 0}};
  // The two format ids differ in one byte, the sixth of the last eight: 7 for 7z and 1 for zip.
  const GUID formatZip{0x23170F69u, 0x40C1u, 0x278Au, {0x10, 0, 0, 1, 0x10, 1, 0, 0}};
  EXPECT_EQ(CLSID_Format7z, format7z);
  EXPECT_EQ(CLSID_FormatZip, formatZip);
}

TEST_F(SevenZipTest, CreatesHandlersForOurFormatsAndRefusesUnknownIds) {
  for (const GUID& format : {CLSID_Format7z, CLSID_FormatZip}) {
    SevenZipRef<IInArchive> archive;
    EXPECT_EQ(lib->CreateObject(format, IID_IInArchive, archive.OutVoid()), S_OK);
    EXPECT_TRUE(archive);
  }
  // Both halves of the request count: a known format with an interface it isn't created for fails,
  // and so does an unknown format with the right interface. Either way the reference must stay
  // empty, or its destructor would release a bad pointer.
  SevenZipRef<IUnknown> unknown;
  EXPECT_NE(lib->CreateObject(CLSID_Format7z, IID_IUnknown, unknown.OutVoid()), S_OK);
  EXPECT_FALSE(unknown);
  const GUID noFormat{0x12345678u, 1, 2, {3, 4, 5, 6, 7, 8, 9, 10}};
  SevenZipRef<IInArchive> none;
  EXPECT_NE(lib->CreateObject(noFormat, IID_IInArchive, none.OutVoid()), S_OK);
  EXPECT_FALSE(none);
}

TEST_F(SevenZipTest, OpensListsAndReadsPropertiesThroughEverySlot) {
  testutil::WriteFile(dir / "src/a.txt", "hello");
  testutil::WriteFile(dir / "src/sub/b.bin", std::string(3000, 'x'));
  fs::create_directories(dir / "src/empty");
  // U+1F600 lies outside the BMP: the library stores it as one 32-bit unit.
  testutil::WriteFile(dir / "src/\xF0\x9F\x98\x80.txt", "smile");
  // The archive goes one level above src, so it does not pack itself. Packing "." from inside src
  // makes the stored paths relative, such as sub/b.bin.
  ASSERT_EQ(testutil::Run("7z a -t7z ../pack.7z .", dir / "src"), 0);

  // Held by a plain pointer, not a SevenZipRef, because it must outlive the block below: the count
  // is checked once the archive and the callback are gone.
  auto* stream = new CountingStream(dir / "pack.7z");
  {
    SevenZipRef<IInArchive> archive;
    ASSERT_EQ(lib->CreateObject(CLSID_Format7z, IID_IInArchive, archive.OutVoid()), S_OK);
    SevenZipRef<CArchiveOpenCallback> openCallback(new CArchiveOpenCallback);
    ASSERT_EQ(archive->Open(stream, nullptr, openCallback.Get()), S_OK);
    UInt32 count = 0;
    ASSERT_EQ(archive->GetNumberOfItems(&count), S_OK);
    // Three files and the two folders sub and empty; the packed root itself is not an item.
    ASSERT_EQ(count, 5u);

    std::map<std::u16string, std::pair<bool, std::uint64_t>> items;
    for (UInt32 i = 0; i < count; ++i) {
      // The variant starts zeroed and is cleared through the library after each read, since a path
      // is a string from the library's own allocator.
      PROPVARIANT raw{};
      ASSERT_EQ(archive->GetProperty(i, kpidPath, &raw), S_OK);
      EXPECT_EQ(raw.vt, VT_BSTR);
      lib->ClearVariant(&raw);
      raw = PROPVARIANT{};
      ASSERT_EQ(archive->GetProperty(i, kpidIsDir, &raw), S_OK);
      EXPECT_EQ(raw.vt, VT_BOOL);
      lib->ClearVariant(&raw);
      raw = PROPVARIANT{};
      ASSERT_EQ(archive->GetProperty(i, kpidAttrib, &raw), S_OK);
      EXPECT_EQ(raw.vt, VT_UI4);
      lib->ClearVariant(&raw);

      // The raw reads above pin the type of each property; the helpers now turn the same
      // properties into plain values that can be compared.
      std::u16string path;
      bool isDir = false;
      std::uint64_t size = 0;
      ASSERT_TRUE(GetItemPath(*lib, archive.Get(), i, &path, false));
      ASSERT_TRUE(GetItemBool(*lib, archive.Get(), i, kpidIsDir, &isDir));
      ASSERT_TRUE(GetItemUInt64(*lib, archive.Get(), i, kpidSize, &size));
      // Keyed by path, so the test does not depend on the order in which the library lists the
      // items.
      items[path] = {isDir, size};
    }
    std::map<std::u16string, std::pair<bool, std::uint64_t>> expected{
        {u"a.txt", {false, 5}},
        {u"sub/b.bin", {false, 3000}},
        {u"sub", {true, 0}},
        {u"empty", {true, 0}},
        {u"\U0001F600.txt", {false, 5}},
    };
    EXPECT_EQ(items, expected);

    // The slots after Extract answer too: property tables, then archive-level ones.
    UInt32 props = 0, archiveProps = 0;
    EXPECT_EQ(archive->GetNumberOfProperties(&props), S_OK);
    EXPECT_GT(props, 0u);
    BSTR name = nullptr;
    PROPID id = 0;
    VARTYPE type = 0;
    // Index 0 exists because the count was above zero. The name belongs to the caller afterwards
    // and goes back through FreeString.
    EXPECT_EQ(archive->GetPropertyInfo(0, &name, &id, &type), S_OK);
    lib->FreeString(name);
    EXPECT_EQ(archive->GetNumberOfArchiveProperties(&archiveProps), S_OK);
    PROPVARIANT physSize{};
    EXPECT_EQ(archive->GetArchiveProperty(44 /* physical size */, &physSize), S_OK);
    EXPECT_EQ(physSize.vt, VT_UI8);
    // Nothing comes before or after the archive in this file, so its physical size equals the
    // file's size.
    EXPECT_EQ(physSize.uhVal, fs::file_size(dir / "pack.7z"));
    lib->ClearVariant(&physSize);
    EXPECT_EQ(archive->Close(), S_OK);
  }
  // The 1 left is the test's own reference; leaving the block released the archive and whatever it
  // held.
  EXPECT_EQ(stream->refs.load(), 1u) << "the library kept a reference to our stream";
  stream->Release();
  delete stream;
}

// Here wchar_t has 32 bits, so U+1F600 is one unit in the library's text and becomes the pair D83D
// DE00 in UTF-16: three characters turn into four units. A null text reads as empty.
TEST_F(SevenZipTest, LibraryTextsJoinSurrogatesAndAllocationsComeBack) {
  EXPECT_EQ(FromLibraryText(L"a\U0001F600b"), u"a\U0001F600b");
  EXPECT_EQ(FromLibraryText(nullptr), u"");
  BSTR text = lib->AllocString(L"pass");
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(std::wstring(text), L"pass");
  lib->FreeString(text);
}

// Started by a bare name from another folder, the program still looks for the library beside itself.
TEST(SevenZipLoadTest, TheLibraryIsLookedForBesideTheProgramStartedByABareName) {
  // This test runs in two processes. The child finds the variable set, writes the path it worked
  // out and returns before reaching the fork, so it starts no further child.
  if (const char* out = std::getenv("SEVENZIP_PATH_OUT")) {  // the child's side
    std::FILE* f = std::fopen(out, "w");
    ASSERT_NE(f, nullptr);
    std::fputs(fs::path(SevenZipLibrary::PathBesideThisModule()).c_str(), f);
    std::fclose(f);
    return;
  }
  // Resolved to a full path before the fork, because the child changes its folder and execv does
  // no search along PATH.
  const fs::path self = fs::read_symlink("/proc/self/exe");
  const fs::path dir = fs::temp_directory_path() / ("sevenzip-path-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  const fs::path out = dir / "path.txt";
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // Exit code 3 marks a failed chdir and 4 a failed execv, which returns only on failure. Using
    // _exit keeps the child from running the exit handlers and flushing the buffers it copied from
    // the parent.
    if (::chdir(dir.c_str()) != 0) ::_exit(3);
    ::setenv("SEVENZIP_PATH_OUT", out.c_str(), 1);
    // With a bare name as argv[0] and dir as the current folder, a path built from either would
    // point to dir/7z.so, not to the folder of the program.
    const std::string name = self.filename().string();
    const char* argv[] = {name.c_str(), "--gtest_filter=SevenZipLoadTest.TheLibraryIsLookedForBesideTheProgramStartedByABareName",
                          nullptr};
    ::execv(self.c_str(), const_cast<char* const*>(argv));
    ::_exit(4);
  }
  int status = 0;
  // The child must have ended before its output file is read, or the text could be incomplete.
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  std::ifstream in(out);
  std::string got((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  fs::remove_all(dir);
  EXPECT_EQ(got, (self.parent_path() / "7z.so").string());
}

// An absent file and a file that is no shared object take different ways to fail, yet both must
// end in null rather than an exception.
TEST(SevenZipLoadTest, MissingLibraryIsNull) {
  EXPECT_EQ(SevenZipLibrary::Load(u"/nonexistent/7z.so"), nullptr);
  testutil::TempDir dir;
  testutil::WriteFile(dir / "7z.so", "not a library");
  EXPECT_EQ(SevenZipLibrary::Load((dir / "7z.so").u16string()), nullptr);
}
