/*
 * Wraps each closure with its owner's token in a reference-counted task for callOnMainThread.
 */
#include "UiPost.h"

#include "runtime/MainThread.h"

namespace messra {
namespace {

struct Task : CRefThreadSafeBase<Task> {
  virtual ~Task() = default;
  std::shared_ptr<bool> alive;
  std::function<void()> fn;
};

void Run(const CRefPtr<Task>& task) {
  // The token is read when the task runs, not when it is posted; with a null token the closure
  // always runs.
  if (!task->alive || *task->alive) task->fn();
}

}  // namespace

void PostToUi(const std::shared_ptr<bool>& alive, std::function<void()> fn) {
  CRefPtr<Task> task(new Task);
  task->alive = alive;
  task->fn = std::move(fn);
  callOnMainThread(&Run, task);
}

}  // namespace messra
