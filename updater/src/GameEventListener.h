/*
 * Carries an update run's version result, per-file download and patch progress, and final outcome
 * to a listener; errType and errCode both zero mean success.
 */
#pragma once
// What the self-update module tells its listener (the progress window). Every
// call comes on the user-interface thread.

#include <cstdint>
#include <string>

class IGameEventListener {
 public:
  virtual void onUpdateLatestVersionGot(int errType, int errCode, const std::u16string& version, void* userData) = 0;
  virtual void onUpdateDownloadNew(const std::u16string& fileName, int index, int count) = 0;
  virtual void onUpdateDownloadCurProgress(std::uint64_t total, std::uint64_t complete, std::uint64_t speed) = 0;
  virtual void onUpdateDownloadDone(int errType, int errCode, const std::u16string& message) = 0;
  virtual void onUpdatePatchNew(const std::u16string& fileName, int index, int count) = 0;
  virtual void onUpdatePatchCurProgress(int percent) = 0;
  virtual void onUpdatePatchDone(int errType, int errCode, const std::u16string& message) = 0;
  virtual void onUpdateWorkDone(int errType, int errCode) = 0;

 protected:
  // Protected and not virtual, so code holding only this interface cannot delete the listener; its
  // lifetime stays with the implementing class.
  ~IGameEventListener() = default;
};
