#pragma once
// The library's small utility object: dated ANSI log files, and the string,
// path, file and URL helpers around them.
//
// One instance per library (ImTool()), made on first use and destroyed when
// the library unloads. It takes no lock: the library logs only on its
// caller's thread, and the caller uses the library from one thread at a time.
//
// On this system "a folder with a drive" is one that starts with a drive
// letter ("D:\x", read as "/x") or with "/"; "\" and "/" both separate.

#include <string>
#include <vector>

#include "StrBuf.h"

// Where a log record comes from.
struct CLogRecord {
  const char* file = nullptr;
  int line = -1;
  const char* tag = nullptr;  // "err" for failures, "im" for traces
  int level = 10;
};

// Formats the message and writes it, with the record's file and line, through
// the tool object. A record without a tag is dropped.
void LogFormat(const CLogRecord& record, const char* fmt, ...) __attribute__((format(printf, 2, 3)));

#define CORVAD_RECORD(tag) CLogRecord{__FILE_NAME__, __LINE__, tag, 10}
#define LOG_ERR(...) LogFormat(CORVAD_RECORD("err"), __VA_ARGS__)
#define LOG_IM(...) LogFormat(CORVAD_RECORD("im"), __VA_ARGS__)
// Check and log: `FAIL_IF(FAILED(hr)) return 0;`
#define FAIL_IF(expr) if ((expr) ? (LogFormat(CORVAD_RECORD("err"), "(%s) is true", #expr), true) : false)

using StrList = std::vector<std::string>;

class CImToolObj {
 public:
  static constexpr unsigned kInvalidAttributes = 0xFFFFFFFFu;
  static constexpr unsigned kAttrReadOnly = 0x1;
  static constexpr unsigned kAttrDirectory = 0x10;

  CImToolObj();
  virtual ~CImToolObj();
  CImToolObj(const CImToolObj&) = delete;
  CImToolObj& operator=(const CImToolObj&) = delete;

  virtual void Reserved0(void*, void*, void*) {}
  virtual void Reserved1(void*, void*, void*) {}
  virtual void DebugPrint(const char* fmt, ...) __attribute__((format(printf, 2, 3)));
  virtual void AssignN(const char* text, int n, CStrBuf* buffer);
  virtual const char* NextChar(const char* text);
  virtual int IsEmptyStr(const char* text);
  virtual const char* SafeStr(const char* text);
  virtual int IsAllSpaces(const char* text);
  virtual void WriteLog(const char* tag, const char* text, int level);
  virtual void DeleteOldLogs(const char* tag, int days);
  virtual int MatchListEntry(const char* text, const char* const* list, int ignoreCase, int n);
  virtual const char* FindFirstOf(const char* text, const char* const* list, const char* const* skip, int ignoreCase,
                                  int* index);
  virtual void Split(StrList* list, const char* text, const char* const* separators, int flags, int ignoreCase);
  virtual void Join(const StrList& list, CStrBuf* buffer);
  virtual int ParseUrl(const char* url, CStrBuf* host, int* port, CStrBuf* path);
  virtual int CreateDirs(const char* path);
  virtual int GetLongPath(const char* path, CStrBuf* buffer);
  virtual int GetShortPath(const char* path, CStrBuf* buffer);
  virtual int HasDrive(const char* path);
  // The caller's array holds `size` characters; 0 when the result does not fit.
  virtual int ResolveToBuffer(const char* relative, char* out, int size, int type);
  virtual const char* ResolvePath(const char* relative, CStrBuf* buffer, int type);
  virtual void DeleteFileForce(const char* path);
  virtual int IsDirAttr(unsigned attributes);
  virtual int IsDir(const char* path, unsigned* attributes);
  virtual int ExistsAttr(unsigned attributes);
  virtual int Exists(const char* path, unsigned* attributes);
  virtual int IsReadOnlyAttr(unsigned attributes);
  virtual int IsReadOnly(const char* path, unsigned* attributes);
  virtual int IsVistaOrLater();

  // The log settings the tool object of the library reads and writes.
  int m_logLevel = 100;
  CStrBuf m_logDir;

 private:
  std::string LogFolder();
  std::string HostFolder();

  const char m_empty[1] = {0};
  CStrBuf m_hostFolder;    // folder of the host executable, filled on first use
  CStrBuf m_hostShort;     // its short and long forms, on first use
  CStrBuf m_hostLong;
  int m_version = -1;      // major version, read once
  bool m_writing = false;  // a record is being written: records it raises are dropped
};

CImToolObj& ImTool();

// "\" and "/" become "/", and a drive letter is dropped.
std::string NativePath(const char* path);
