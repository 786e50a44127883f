/*
 * Unpacks one archive into a target folder through the 7-Zip library and reports the outcome as a
 * type and a code. ExtractArchive loads the library, opens the input stream, lets the extraction
 * callback take in the items, and at the end either commits or discards what arrived. The stop
 * flag from the job's options is shared with the input stream and asked again after the calls into
 * the library.
 */
#include "games/ArchiveExtraction.h"

#include <cerrno>
#include <cstdint>
#include <filesystem>

#include "games/ArchiveStreams.h"
#include "games/SevenZipLibrary.h"
#include "platform/Error.h"
#include "platform/FileSystem.h"
#include "platform/Text.h"

using namespace sevenzip;

namespace {

// Without a limit from the caller a package may unpack to this many times its
// own size: far above real game data, far below what a crafted package
// reaches (zeros pack a thousandfold and more). Small packages of text get
// the floor.
constexpr std::uint64_t kMaxUnpackRatio = 100;
constexpr std::uint64_t kMinOutputLimit = 64ull << 20;

// A 1 MiB archive may grow to 100 MiB; one of 100 KiB would get about 10 MiB and is raised to 64
// MiB. The division keeps the product from wrapping, and a size that cannot be read gives the
// floor.
std::uint64_t OutputLimit(const std::string& archive) {
  std::error_code ec;
  const std::uint64_t size = std::filesystem::file_size(archive, ec);
  if (ec) return kMinOutputLimit;
  const std::uint64_t ratio = size > UINT64_MAX / kMaxUnpackRatio ? UINT64_MAX : size * kMaxUnpackRatio;
  return ratio > kMinOutputLimit ? ratio : kMinOutputLimit;
}

}  // namespace

ArchiveExtractResult ExtractArchive(const ArchiveExtractJob& job) {
  ArchiveExtractResult result;
  auto fail = [&](int type, int code) {
    result.type = type;
    result.code = code;
    return result;
  };
  const std::u16string libraryPath =
      job.libraryPath.empty() ? SevenZipLibrary::PathBesideThisModule() : job.libraryPath;
  const SevenZipLibrary* lib = SevenZipLibrary::Load(platform::Utf8ToWide(platform::NativePath(libraryPath)));
  SevenZipRef<IInArchive> archive;
  if (lib) lib->CreateObject(job.format, IID_IInArchive, archive.OutVoid());
  // A missing library and a stop both answer 3 and 1; only libraryMissing tells them apart.
  if (!lib || !archive) {
    result.libraryMissing = true;
    return fail(3, 1);
  }

  const StopFlag* stop = job.options.stop;
  SevenZipRef<CInFileStream> input(new CInFileStream(platform::NativePath(job.archivePath), stop));
  if (!input->Open()) return fail(job.inputType, job.inputCode);

  SevenZipRef<CArchiveOpenCallback> openCallback(new CArchiveOpenCallback);
  if (archive->Open(input.Get(), nullptr, openCallback.Get()) != S_OK) {
    // A stop makes the stream's reads return E_ABORT, which can fail Open as well. Without this
    // test a stopped job would be reported as a bad archive.
    if (stop && stop->load() != 0) return fail(3, 1);
    return fail(1, 1);
  }

  CArchiveExtractCallback::Options options = job.options;
  options.target = platform::NativePath(job.targetFolder);
  if (options.maxOutputBytes == 0) options.maxOutputBytes = OutputLimit(platform::NativePath(job.archivePath));
  // Kept aside because the options are moved into the callback, while the result still needs the
  // number.
  const std::uint64_t outputLimit = options.maxOutputBytes;
  SevenZipRef<CArchiveExtractCallback> callback(new CArchiveExtractCallback(*lib, archive.Get(), std::move(options)));
  // A null index list with the count 0xFFFFFFFF selects all items, and the 0 asks for extraction
  // rather than a test run.
  HRESULT hr = archive->Extract(nullptr, 0xFFFFFFFFu, 0, callback.Get());
  archive->Close();

  // The stop comes before the callback's errors, since an aborted run may leave errors that are
  // only its consequence.
  if (stop && stop->load() != 0) {
    callback->Discard();
    return fail(3, 1);
  }
  if (callback->HasError()) {
    callback->Discard();
    if (callback->OutputExceeded()) result.outputLimit = outputLimit;
    return fail(callback->ErrorType(), callback->ErrorCode());
  }
  // A truncated archive may end the run without naming a bad item.
  if (hr != S_OK || !callback->AllItemsGood()) {
    callback->Discard();
    const auto& codes = job.options.codes;
    return fail(codes.badType, codes.badCode);
  }
  if (job.requireDeferred && !callback->SawDeferred()) {
    callback->Discard();
    return fail(1, ERROR_FILE_NOT_FOUND);
  }
  int error = 0;
  if (!callback->Commit(&error)) return fail(1, static_cast<int>(platform::ErrnoToWinError(error)));
  return result;
}
