/*
 * Answers codec lookups by position and by id from a fixed list, expanded on first use into the
 * exported structure. Both lookups copy a row out, so callers cannot change the shared table,
 * which stays constant after it is built.
 */
#include "CodecTable.h"

#include <cstring>

namespace {

// Order here is the order GetCodecByIndex reports. Packets last 20 ms, except AAC with 1024
// samples at 48000 Hz, about 21.3 ms.
constexpr CodecRecord kRows[] = {
    {7, 97, "iLBC", 8000, 160, 15200, "ilbc 8khz 15.2kbps"},
    {40, 121, "G722_1/16000", 16000, 320, 24000, "g.722.1 16khz 24kbps"},
    {41, 121, "G722_1/16000", 16000, 320, 32000, "g.722.1 16khz 32kbps"},
    {42, 122, "G722_1/32000", 32000, 640, 24000, "g.722.1 32khz 24kbps"},
    {43, 122, "G722_1/32000", 32000, 640, 32000, "g.722.1 32khz 32kbps"},
    {44, 122, "G722_1/32000", 32000, 640, 48000, "g.722.1 32khz 48kbps"},
    {35, 125, "AAC", 48000, 1024, 64000, "AAC LC 48khz 64kbps"},
    {45, 35, "SILK/8", 8000, 160, 22000, "silk 8khz 22kbps"},
    {46, 36, "SILK/12", 12000, 240, 28000, "silk 12khz 28kbps"},
    {47, 37, "SILK/16", 16000, 320, 36000, "silk 16khz 36kbps"},
    {48, 38, "SILK/24", 24000, 480, 46000, "silk 24khz 46kbps"},
};

struct Table {
  AUDIO_CodecInst rows[100];
  int count = 0;
  Table() {
    std::memset(rows, 0, sizeof rows);
    for (const CodecRecord& r : kRows) rows[count++] = ToCodecInst(r);
  }
};

const Table& TheTable() {
  static const Table table;  // filled once, on first use
  return table;
}

}  // namespace

// Copying at most size - 1 characters into zeroed fields leaves a terminator even when a text is
// cut.
AUDIO_CodecInst ToCodecInst(const CodecRecord& record) {
  AUDIO_CodecInst c;
  std::memset(&c, 0, sizeof c);
  c.id = record.id;
  c.payloadType = record.payloadType;
  std::strncpy(c.name, record.name, sizeof c.name - 1);
  c.clockRate = record.clockRate;
  c.samplesPerPacket = record.samplesPerPacket;
  c.bitRate = record.bitRate;
  std::strncpy(c.description, record.description, sizeof c.description - 1);
  return c;
}

int GetCodecCount() { return TheTable().count; }

bool GetCodecByIndex(int index, AUDIO_CodecInst* out) {
  const Table& t = TheTable();
  if (!out || index < 0 || index >= t.count) return false;
  *out = t.rows[index];
  return true;
}

// Ids are unique in the rows, so the first match is the answer. A null `out` gives false even for
// a known id.
bool GetCodecByID(int id, AUDIO_CodecInst* out) {
  const Table& t = TheTable();
  for (int i = 0; i < t.count; ++i)
    if (t.rows[i].id == id) {
      if (out) *out = t.rows[i];
      return out != nullptr;
    }
  return false;
}
