#pragma once
// Writes ZEPA patch files for the tests, from the format the applier reads.

#include <cstdint>
#include <string>
#include <vector>

namespace testpatch {

struct Edit {
  std::uint32_t keep;
  std::string bytes;
};

struct Record {
  std::string name;  // bytes as stored (GBK), "\" separators
  bool isNew = true;
  std::string result;           // the file after the record, for its MD5 and size
  std::string data;             // new file: the content; edits: their encoded form
  std::int64_t fileSize = -1;   // default: result.size()
  std::int64_t dataSize = -1;   // default: data.size()
};

Record NewFile(const std::string& name, const std::string& content);
Record EditFile(const std::string& name, const std::vector<Edit>& edits, const std::string& result);

struct Options {
  bool bzip2 = false;
  std::uint16_t headerSize = 28;
  std::uint32_t requiredVersion = 0;
  std::int64_t payloadSizeDelta = 0;  // lie about the payload size
  bool wrongMd5 = false;
};

std::string BuildPayload(const std::vector<Record>& records);
std::string Build(const std::vector<Record>& records, const Options& options = {});
// The payload already made (for hand-damaged payloads).
std::string BuildFromPayload(const std::string& payload, const Options& options = {});
std::string Bzip2(const std::string& data);

}  // namespace testpatch
