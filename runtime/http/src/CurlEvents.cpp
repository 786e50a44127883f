/*
 * Carries transfer events from the worker to the main thread in two halves: a Post function queues
 * the matching Run function through callOnMainThread, and the Run function calls the listener.
 * Nothing is returned to the poster, so a dropped event goes unnoticed there.
 */
#include "CurlEvents.h"

#include "runtime/MainThread.h"

namespace curl_events {
namespace {

void RunDone(const CRefPtr<CCurlBase>& t, CURLcode result) {
  // The listener is looked up at delivery, not at posting, so one destroyed in between is found to
  // be null and is not called. A null transfer is dropped the same way.
  if (CurlListener* l = t ? t->GetListener() : nullptr) l->OnCurlDone(t.get(), result);
}
void RunProgress(const CRefPtr<CCurlBase>& t, unsigned int bytes) {
  if (CurlListener* l = t ? t->GetListener() : nullptr) l->OnCurlProgress(t.get(), bytes);
}
void RunSendProgress(const CRefPtr<CCurlBase>& t, unsigned int bytes) {
  if (CurlListener* l = t ? t->GetListener() : nullptr) l->OnCurlSendProgress(t.get(), bytes);
}
void RunHeader(const CRefPtr<CCurlBase>& t, int status) {
  if (CurlListener* l = t ? t->GetListener() : nullptr) l->OnCurlHeader(t.get(), status);
}
void RunRemoved(const CRefPtr<CCurlBase>& t, int value) {
  if (CurlListener* l = t ? t->GetListener() : nullptr) l->OnCurlRemoved(t.get(), value);
}
void RunAdded(const CRefPtr<CCurlBase>& t, int value) {
  if (CurlListener* l = t ? t->GetListener() : nullptr) l->OnCurlAdded(t.get(), value);
}

}  // namespace

void PostDone(const CRefPtr<CCurlBase>& transfer, CURLcode result) { callOnMainThread(&RunDone, transfer, result); }
void PostProgress(const CRefPtr<CCurlBase>& transfer, unsigned int bytes) {
  callOnMainThread(&RunProgress, transfer, bytes);
}
void PostSendProgress(const CRefPtr<CCurlBase>& transfer, unsigned int bytes) {
  callOnMainThread(&RunSendProgress, transfer, bytes);
}
void PostHeader(const CRefPtr<CCurlBase>& transfer, int status) { callOnMainThread(&RunHeader, transfer, status); }
// Removed and added events have no data of their own, so listeners receive 0 for the value.
void PostRemoved(const CRefPtr<CCurlBase>& transfer) { callOnMainThread(&RunRemoved, transfer, 0); }
void PostAdded(const CRefPtr<CCurlBase>& transfer) { callOnMainThread(&RunAdded, transfer, 0); }

}  // namespace curl_events
