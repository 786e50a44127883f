#pragma once
// Posting the worker's events to the user-interface thread (not exported).
// Each event holds a reference to its transfer until it has been delivered;
// delivery reads the transfer's listener there and drops the event when the
// listener is gone.

#include <curl/curl.h>

#include "runtime/RefPtr.h"
#include "runtime/http/CurlHttp.h"

namespace curl_events {

// Any thread.
void PostDone(const CRefPtr<CCurlBase>& transfer, CURLcode result);
void PostProgress(const CRefPtr<CCurlBase>& transfer, unsigned int bytes);
void PostSendProgress(const CRefPtr<CCurlBase>& transfer, unsigned int bytes);
void PostHeader(const CRefPtr<CCurlBase>& transfer, int status);
void PostRemoved(const CRefPtr<CCurlBase>& transfer);
void PostAdded(const CRefPtr<CCurlBase>& transfer);

}  // namespace curl_events
