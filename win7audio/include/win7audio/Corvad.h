#pragma once
// The audio control library as a host sees it: load the library, call its one
// export GetWin7Tool, and work through the interfaces below. Text is narrow
// (ANSI). Failures come back as 0, 0.0 or null, never as exceptions.
//
// The library takes no lock: a host calls it from one thread at a time, and
// creates and finally releases each volume control on the same thread. Every
// object handed out is reference counted and ends with Release; none may be
// deleted by the host.

#include "platform/WinTypes.h"

// The host's receiver of recorded sound. OnData runs on the recorder's capture
// thread, must return promptly and must not Stop or Release that recorder.
class IBGRecorderSink {
 public:
  // 16-bit little-endian PCM, channels interleaved.
  virtual void OnData(const void* data, int bytes) = 0;

 protected:
  ~IBGRecorderSink() = default;
};

// Records what an endpoint plays (loopback).
class IBGRecorder {
 public:
  virtual void Release() = 0;
  virtual void SetSink(IBGRecorderSink* sink) = 0;  // may be null; not owned
  virtual IBGRecorderSink* GetSink() = 0;
  virtual int Start() = 0;  // 1 when recording
  virtual void Stop() = 0;  // after it returns the sink is not called again
  virtual int IsValid() = 0;
  virtual int GetSampleRate() = 0;
  virtual int GetChannels() = 0;
  virtual int GetBitsPerSample() = 0;  // 16 for float endpoints, delivered converted

 protected:
  ~IBGRecorder() = default;
};

// The default speakers (type 1) or microphone (type 2).
class IVolCtrl {
 public:
  virtual void Release() = 0;
  virtual int GetType() = 0;
  virtual float GetVolume() = 0;         // 0.0 to 1.0
  virtual int SetVolume(float level) = 0;
  virtual int GetMute() = 0;
  virtual int SetMute(int mute) = 0;
  virtual int SetMicBoostVolume(float steps) = 0;  // whole steps above the lowest boost
  virtual float GetMicBoostVolume() = 0;
  virtual float GetMicBoostStepCount() = 0;
  virtual IBGRecorder* CreateBGRecorder() = 0;  // records what this endpoint plays
  virtual LONG AddRef() = 0;

 protected:
  ~IVolCtrl() = default;
};

class ICorvad {
 public:
  // 1 speakers, 2 microphone; with a reference for the caller, or null.
  virtual IVolCtrl* GetVolCtrl(int type) = 0;
  // Records of level >= the threshold are written; the library's are level 10
  // and the threshold starts at 100, so nothing is logged until it is lowered.
  virtual void SetLogLevel(int level) = 0;
  virtual int GetLogLevel() = 0;
  // Null or empty: beside the host executable. A relative folder is taken
  // relative to the host executable's folder.
  virtual void SetLogDir(const char* folder) = 0;
  virtual const char* GetLogDir() = 0;  // never null

 protected:
  ~ICorvad() = default;
};

extern "C" ICorvad* GetWin7Tool();
using GetWin7ToolFunc = ICorvad* (*)();
