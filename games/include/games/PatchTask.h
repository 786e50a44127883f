#pragma once
// Applies one downloaded package to a game folder on a worker thread: a ZEPA
// patch file (verified whole against its MD5 before any file is written, then
// applied record by record) or, with kFullPackage, a 7-Zip archive extracted
// over the folder. The owner (the game update module) fills the record, starts
// it, and hears back only through the two callbacks, called on the worker.
//
// ZEPA file, little-endian:
//   0  "ZEPA"            4  format version u16 = 1   6  header size u16 >= 28
//   8  required version u32 (a*1000000 + b*1000 + c)  12 flags u16 (bit 0: bzip2)
//   14 payload MD5 [16]  30 reserved u16              32 payload size u32
//   8 + header size: payload = records, each a 300-byte head
//     {name[260] in the code page, old MD5[16] (zero: new file), new MD5[16],
//      file size u32, data size u32} and data: a new file whole, or for an
//     existing file edits {u32 keep, u32 length, length bytes}.
//
// Ownership: the owner keeps the record alive and untouched while the worker
// runs, except for setting the stop flag; it ends a worker with StopPatchTask.

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>

#include "games/ArchiveStreams.h"
#include "platform/WinTypes.h"
#include "runtime/ProtoValue.h"

struct PatchTask {
  enum Flags : std::uint32_t {
    kCheckVersion = 1,  // the game's ini must hold the patch's required version
    kCheckHash = 2,     // every written file must match its record's MD5
    kFullPackage = 4,   // the package is a 7-Zip archive
    kNoSync = 8,        // written files are not forced to disk (fuzzing and tests only)
  };

  PatchTask() = default;
  PatchTask(const PatchTask&) = delete;
  PatchTask& operator=(const PatchTask&) = delete;
  ~PatchTask();  // stops and joins a running worker

  std::u16string patchFile;
  int codePage = 936;  // of the names inside ZEPA files
  std::u16string targetFolder;
  std::uint32_t flags = 0;
  std::u16string iniFile;     // "update.ini", needed with kCheckVersion
  std::u16string iniSection;  // "Setting"
  std::u16string iniKey;      // "Version"
  HWND window = nullptr;      // the owner's helper window, for the callbacks
  // Both are called on the worker thread; done exactly once per start.
  std::function<void(PatchTask* task, int percent)> progress;
  std::function<void(PatchTask* task, int type, int code)> done;
  // The file a failure concerns; cleared on success.
  std::u16string message;
  // Relative names written under a temporary name and moved into place only
  // after every record succeeded (wide texts). Kept across runs, so it guards
  // every package of an update.
  ProtoValue replaceLast{ProtoValue::ArrayType};
  // Filled by the worker: {"orig_name", "new_name"} per redirected file.
  ProtoValue movedFiles{ProtoValue::ArrayType};
  StopFlag stop{0};
  // Path of 7-Zip's library; empty: beside the game library.
  std::u16string sevenZipPath;

  // Worker state: written by StartPatchTask and the worker only.
  std::thread thread;
  std::atomic<bool> running{false};
};

// (type, code) as a 64-bit result, type in the high half:
// (3, -1) a worker still runs or the record is incomplete; (2, errno) the
// thread did not start; 0 started.
std::uint64_t StartPatchTask(PatchTask* task);
// Sets the stop flag and waits for the worker (no time limit).
void StopPatchTask(PatchTask* task);
// Waits for a worker that has reported done; does not stop it.
void JoinPatchTask(PatchTask* task);
// Removes what a killed extraction into targetFolder left, as listed beside
// its package in patchFolder; only while no extraction into it runs.
void RemoveExtractionLeftovers(const std::u16string& targetFolder, const std::u16string& patchFolder);
