// Sequence numbers and the contexts of requests waiting for their answers.

#include <atomic>
#include <deque>
#include <mutex>
#include <random>
#include <utility>

#include "utilon/CommonUtilsEx.h"

namespace CommonUtils {

namespace {

// Bounds the memory held for requests that never get an answer: with 256 contexts waiting, a new
// sequence number pushes out the oldest.
constexpr std::size_t kMaxContexts = 256;

struct Contexts {
  std::mutex lock;
  std::deque<std::pair<unsigned int, ProtoValue>> kept;  // guarded by lock, oldest first
};

// Built on the first call, which C++ makes thread-safe, so no start-up order matters.
Contexts& KeptContexts() {
  static Contexts contexts;
  return contexts;
}

}  // namespace

int get_random_period(int low, int high) {
  if (low > high) std::swap(low, high);
  // One engine per thread, since an engine changes with every draw and has no lock.
  thread_local std::mt19937 engine{std::random_device{}()};
  return std::uniform_int_distribution<int>(low, high)(engine);
}

unsigned int GenClientId() {
  static std::atomic<unsigned int> next{1};
  unsigned int id = next.fetch_add(1);
  while (id == 0) id = next.fetch_add(1);  // wrapped around
  return id;
}

void PushProtoValue(unsigned int seq, const ProtoValue& value) {
  ProtoValue kept = value;
  // Only a null value or an object takes the member; a text, for example, is kept as it came.
  if (kept.type() == ProtoValue::NullType || kept.type() == ProtoValue::ObjectType) kept[u"ui32ClientId"] = seq;
  Contexts& contexts = KeptContexts();
  std::lock_guard<std::mutex> hold(contexts.lock);
  // Dropping an older entry with the same number keeps each number unique, so PopProtoValue may
  // stop at its first match.
  for (auto it = contexts.kept.begin(); it != contexts.kept.end(); ++it) {
    if (it->first == seq) {
      contexts.kept.erase(it);
      break;
    }
  }
  // Checked after the erase, so replacing an entry in a full queue costs no other request its
  // context.
  if (contexts.kept.size() >= kMaxContexts) contexts.kept.pop_front();
  contexts.kept.emplace_back(seq, std::move(kept));
}

// Hands a context out once; a number unknown, already taken or pushed out gives a null value.
ProtoValue PopProtoValue(unsigned int seq) {
  Contexts& contexts = KeptContexts();
  std::lock_guard<std::mutex> hold(contexts.lock);
  for (auto it = contexts.kept.begin(); it != contexts.kept.end(); ++it) {
    if (it->first != seq) continue;
    ProtoValue value = std::move(it->second);
    contexts.kept.erase(it);
    return value;
  }
  return ProtoValue();
}

}  // namespace CommonUtils
