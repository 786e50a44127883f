/*
 * Builds patch packages in memory, with options that make them wrong on purpose. NewFile and
 * EditFile make records, BuildPayload lays them end to end, and BuildFromPayload puts the header
 * in front and compresses the payload if asked; Build joins the last two steps. Numbers are stored
 * low byte first. The MD5 and size in the header describe the payload before compression.
 */
#include "PatchWriterHelper.h"

#include <bzlib.h>
#include <openssl/evp.h>

#include <cstring>
#include <stdexcept>

namespace testpatch {
namespace {

std::string Md5(const std::string& data) {
  unsigned char digest[16];
  unsigned length = 16;
  EVP_Digest(data.data(), data.size(), digest, &length, EVP_md5(), nullptr);
  return std::string(reinterpret_cast<char*>(digest), 16);
}

void PutU16(std::string& out, std::uint16_t v) {
  out.push_back(static_cast<char>(v & 0xFF));
  out.push_back(static_cast<char>(v >> 8));
}
void PutU32(std::string& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

}  // namespace

Record NewFile(const std::string& name, const std::string& content) {
  Record r;
  r.name = name;
  r.isNew = true;
  r.result = content;
  r.data = content;
  return r;
}

// Each edit becomes two 4-byte numbers and its bytes, so {2, "AB"} takes 10. The result is only
// hashed, never compared with the edits, so a test can pass one that does not match.
Record EditFile(const std::string& name, const std::vector<Edit>& edits, const std::string& result) {
  Record r;
  r.name = name;
  r.isNew = false;
  r.result = result;
  for (const auto& e : edits) {
    PutU32(r.data, e.keep);
    PutU32(r.data, static_cast<std::uint32_t>(e.bytes.size()));
    r.data += e.bytes;
  }
  return r;
}

std::string BuildPayload(const std::vector<Record>& records) {
  std::string payload;
  for (const auto& r : records) {
    // The 300 bytes are 260 of name, padded with zeros, 16 of edit mark, 16 of MD5 and 8 of sizes.
    std::string head(300, '\0');
    std::memcpy(head.data(), r.name.data(), std::min<size_t>(r.name.size(), 260));
    if (!r.isNew) head.replace(260, 16, std::string(16, '\x11'));  // any non-zero value marks an edit
    head.replace(276, 16, Md5(r.result));
    std::string sizes;
    PutU32(sizes, static_cast<std::uint32_t>(r.fileSize >= 0 ? r.fileSize : static_cast<std::int64_t>(r.result.size())));
    PutU32(sizes, static_cast<std::uint32_t>(r.dataSize >= 0 ? r.dataSize : static_cast<std::int64_t>(r.data.size())));
    head.replace(292, 8, sizes);
    payload += head;
    payload += r.data;
  }
  return payload;
}

std::string Bzip2(const std::string& data) {
  // Room for the worst case bzip2 documents: the input plus one percent plus 600 bytes.
  std::string out(data.size() + data.size() / 100 + 600, '\0');
  unsigned length = static_cast<unsigned>(out.size());
  if (BZ2_bzBuffToBuffCompress(out.data(), &length, const_cast<char*>(data.data()),
                               static_cast<unsigned>(data.size()), 9, 0, 0) != BZ_OK)
    throw std::runtime_error("bzip2 failed");
  out.resize(length);
  return out;
}

std::string BuildFromPayload(const std::string& payload, const Options& options) {
  std::string out = "ZEPA";
  PutU16(out, 1);
  PutU16(out, options.headerSize);
  std::string head;
  PutU32(head, options.requiredVersion);
  PutU16(head, options.bzip2 ? 1 : 0);
  std::string md5 = Md5(payload);
  if (options.wrongMd5) md5[0] = static_cast<char>(md5[0] ^ 1);
  head += md5;
  PutU16(head, 0);
  PutU32(head, static_cast<std::uint32_t>(static_cast<std::int64_t>(payload.size()) + options.payloadSizeDelta));
  // The header size counts from after its own field: 4 + 2 + 16 + 2 + 4 = 28. A smaller value
  // changes only the number, not the bytes written.
  if (options.headerSize > 28) head += std::string(options.headerSize - 28u, '\x5A');
  out += head;
  out += options.bzip2 ? Bzip2(payload) : payload;
  return out;
}

std::string Build(const std::vector<Record>& records, const Options& options) {
  return BuildFromPayload(BuildPayload(records), options);
}

}  // namespace testpatch
