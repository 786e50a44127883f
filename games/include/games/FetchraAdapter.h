#pragma once
// FetchraAdapter: binds a game's resource downloader library ("Fetchra.dll"
// in the game folder) by path, starts and ends its engine, queues files for
// one resource job and routes each completion back to the job that queued
// the file, through one process-wide table from request key to adapter.
//
// Built on the user-interface thread; Load, UpdateRes, UpdateFile and Unload
// run on the job's worker thread; completions arrive on the library's threads
// and reach the listener under the table lock, so once Unload has removed the
// adapter's keys no completion reaches its job.

#include <string>

#include "platform/WinTypes.h"

class IFetchraListener {
 public:
  // Any thread (the downloader's). True when the completion was queued.
  virtual bool OnDownloadResDone(int fid, int result) = 0;

 protected:
  ~IFetchraListener() = default;
};

class FetchraAdapter {
 public:
  static constexpr const char16_t* kLibraryName = u"Fetchra.dll";

  FetchraAdapter(const std::u16string& gameFolder, const std::u16string& libraryPath, IFetchraListener* listener);
  FetchraAdapter(const FetchraAdapter&) = delete;
  FetchraAdapter& operator=(const FetchraAdapter&) = delete;
  ~FetchraAdapter();  // unloads

  // Loads the library and starts its engine; true when loaded already.
  bool Load();
  bool InitDownloaderEx();
  // Register the key for this adapter and queue the file; false always, as
  // the library's answer is only logged.
  bool UpdateRes(const std::string& name, int key, int index, int fid);
  bool UpdateFile(const std::string& name, int key, int index);
  // Removes this adapter's keys, ends the engine and frees the library.
  bool Unload();
  bool IsLoaded() const { return m_module != nullptr; }

  using Callback = int (*)(int dlResult, int rid, const char* package, unsigned uid, unsigned fid, int, int, int, int,
                           int, int, int, int);
  // The completion the library calls; public so tests can deliver one.
  static int DownloadResCallback(int dlResult, int rid, const char* package, unsigned uid, unsigned fid, int, int,
                                 int, int, int, int, int, int);

 private:
  using InitFunc = void (*)(int, int, int, int, Callback, const char*);
  using UpdateResFunc = int (*)(int, const char*, unsigned, int);
  using UpdateFileFunc = int (*)(int, const char*, int, int, int);
  using DestroyFunc = int (*)();
  using VersionFunc = const char* (*)();

  void Register(int key);
  void ClearEntries();

  InitFunc m_init = nullptr;
  UpdateResFunc m_updateRes = nullptr;
  UpdateFileFunc m_updateFile = nullptr;
  DestroyFunc m_destroy = nullptr;
  VersionFunc m_version = nullptr;
  HMODULE m_module = nullptr;
  std::u16string m_libraryPath;
  std::u16string m_gameFolder;
  IFetchraListener* m_listener;  // the owning job; outlives the adapter
};

// The request key of a resource record: a 31-bit hash of the text the
// downloader builds for the request (packed resource or plain file).
int ResourceKey(bool plainFile, const std::string& name, unsigned fid);
