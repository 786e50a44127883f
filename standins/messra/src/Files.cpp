// Files: pictures go up through an upload slot (XEP-0363) and an HTTP PUT on libcurl (the runtime's
// HTTP layer knows GET and POST only); downloads use the runtime's resumable download into a
// temporary file that takes the target's name once complete.

#include <curl/curl.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "Net.h"
#include "Talk.h"
#include "TalkShared.h"
#include "TalkUi.h"
#include "UiPost.h"
#include "messra/IMDefine.h"
#include "platform/FileSystem.h"
#include "runtime/http/HttpDownloadFile.h"
#include "setvara/TVPathMgr.h"

namespace messra {

namespace {

namespace fs = std::filesystem;
using talk::U8;

// 10 MiB, or 10485760 bytes. A file of just this size still passes, as UploadImg refuses only
// larger ones. Since the whole file is read into memory, this also bounds the buffer of an upload.
constexpr std::uintmax_t kMaxUpload = 10 * 1024 * 1024;

// Goes by the extension alone, in any case: "A.JPG" gives image/jpeg. The content is not looked
// at. UploadImg uses the result both for the slot request and for the PUT header, so the two
// agree.
std::string ContentType(const std::string& path) {
  std::string ext = fs::path(path).extension().string();
  for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (ext == ".png") return "image/png";
  if (ext == ".jpg" || ext == ".jpeg") return "image/jpeg";
  if (ext == ".gif") return "image/gif";
  if (ext == ".bmp") return "image/bmp";
  return "application/octet-stream";
}

// Read position in a borrowed string, which must outlive the transfer that reads it.
struct Body {
  const std::string* bytes;
  std::size_t at = 0;
};

// libcurl's read callback: copies the next part of the body and moves on. With 100000 bytes and a
// buffer of 65536 it gives 65536, then 34464, then 0, which means the end.
std::size_t ReadBody(char* out, std::size_t size, std::size_t n, void* user) {
  auto* b = static_cast<Body*>(user);
  const std::size_t take = std::min(size * n, b->bytes->size() - b->at);
  std::memcpy(out, b->bytes->data() + b->at, take);
  b->at += take;
  return take;
}

// Claims the whole chunk as handled, since a smaller count makes libcurl fail the transfer.
// Without a write callback the answer's body would go to stdout.
std::size_t Discard(char*, std::size_t size, std::size_t n, void*) { return size * n; }

// The PUT of an upload slot; true on a 2xx answer.
bool Put(const std::string& url, const std::vector<std::string>& slotHeaders, const std::string& bytes,
         const std::string& type, const std::string& caFile) {
  CURL* curl = curl_easy_init();
  if (!curl) return false;
  Body body{&bytes};
  // libcurl does not copy this list, so it is freed only after the transfer has run.
  curl_slist* headers = curl_slist_append(nullptr, ("Content-Type: " + type).c_str());
  for (const std::string& h : slotHeaders) headers = curl_slist_append(headers, h.c_str());
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  // The address comes from the upload slot, so other schemes libcurl may know, such as file, are
  // refused.
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(curl, CURLOPT_UPLOAD, 1L);
  curl_easy_setopt(curl, CURLOPT_READFUNCTION, &ReadBody);
  curl_easy_setopt(curl, CURLOPT_READDATA, &body);
  curl_easy_setopt(curl, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(bytes.size()));
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &Discard);
  // Keeps libcurl from using signals for its timeouts, which do not mix with transfers on several
  // threads.
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, 20L);
  // Gives up when the rate stays below 1 byte a second for 60 seconds. There is no limit on the
  // total time, so a slow upload that still moves can finish.
  curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, 60L);
  if (!caFile.empty()) curl_easy_setopt(curl, CURLOPT_CAINFO, caFile.c_str());
  const CURLcode rc = curl_easy_perform(curl);
  // Stays 0 when no answer came. The status is checked besides the curl code because an answer
  // such as 403 still counts as CURLE_OK here.
  long status = 0;
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
  curl_slist_free_all(headers);
  curl_easy_cleanup(curl);
  return rc == CURLE_OK && status >= 200 && status < 300;
}

// Only `s` is lowered, and only its ASCII letters, so `prefix` must be given in lower case.
bool StartsWithNoCase(const std::u16string& s, const std::u16string& prefix) {
  if (s.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    char16_t c = s[i];
    if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
    if (c != prefix[i]) return false;
  }
  return true;
}

// A download target must lie inside the application's own folders and name no parent folder.
bool AllowedTarget(const std::u16string& path) {
  if (path.empty()) return false;
  const fs::path p(platform::NativePath(path));
  if (!p.is_absolute()) return false;
  // Looked for before the path is normalised, since normalising would resolve the ".." parts and
  // hide them.
  for (const fs::path& part : p)
    if (part == "..") return false;
  const std::string target = p.lexically_normal().string();
  for (const std::u16string& root : {CTVPathMgr::Instance().GetCommonAppDataPath(), CTVPathMgr::Instance().GetAppPath()}) {
    if (root.empty()) continue;
    // Trailing slashes go, so that the character right after the root can be tested as a separator
    // below.
    std::string r = fs::path(platform::NativePath(root)).lexically_normal().string();
    while (r.size() > 1 && r.back() == '/') r.pop_back();
    // The slash test stops a mere name prefix from matching: root /data/app takes /data/app/a.png
    // but not /data/app2/a.png, nor the root folder itself.
    if (target.size() > r.size() && target.compare(0, r.size(), r) == 0 && target[r.size()] == '/') return true;
  }
  return false;
}

// "scheme://host:port" of an http(s) address, host in lower case; empty for anything else.
std::string OriginOf(const std::string& url) {
  CURLU* parsed = curl_url();
  std::string origin;
  // Start as null so that the frees below are harmless for parts that were never fetched.
  char *scheme = nullptr, *host = nullptr, *port = nullptr;
  if (parsed && curl_url_set(parsed, CURLUPART_URL, url.c_str(), 0) == CURLUE_OK &&
      curl_url_get(parsed, CURLUPART_SCHEME, &scheme, 0) == CURLUE_OK &&
      curl_url_get(parsed, CURLUPART_HOST, &host, 0) == CURLUE_OK &&
      curl_url_get(parsed, CURLUPART_PORT, &port, CURLU_DEFAULT_PORT) == CURLUE_OK &&
      (std::string(scheme) == "http" || std::string(scheme) == "https")) {
    std::string lower = host;
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    // The port is filled in even when the address leaves it out (443 for https), so an address
    // with the default port spelled out compares equal to one without it.
    origin = std::string(scheme) + "://" + lower + ":" + port;
  }
  curl_free(scheme);
  curl_free(host);
  curl_free(port);
  curl_url_cleanup(parsed);
  return origin;
}

// Remembers the file service from an upload slot's download address. UI thread.
void LearnFileService(TalkUi& ui, const std::string& get) {
  const std::string origin = OriginOf(get);
  // An address that does not parse leaves the origin learnt earlier in place.
  if (!origin.empty()) ui.fileService = origin;
}

// One running download; deleted when it reports.
struct Download {
  // Checked before `session` is used, since the download can outlast the session.
  std::shared_ptr<bool> alive;  // the session's
  MessraSession* session = nullptr;
  CHttpDownloadFile http;
  // Bytes go to `temp`; `path` is the name the finished file takes.
  std::u16string url, path, temp;
  unsigned int calltype = 0;
  ProtoValue userdata;
  bool progress = false;
};

void OnDownloadProgress(void* user, std::uint64_t total, std::uint64_t done, unsigned int) {
  auto* d = static_cast<Download*>(user);
  // Silent unless the caller asked for progress. The flag is read before the session pointer is
  // touched.
  if (!d->progress || !*d->alive) return;
  ProtoValue data(ProtoValue::ObjectType);
  data[u"calltype"] = d->calltype;
  data[u"userdata"] = d->userdata;
  data[u"totalSize"] = static_cast<std::uint64_t>(total);
  data[u"completeSize"] = static_cast<std::uint64_t>(done);
  d->session->impl().Raise(IMEVT_DOWNLOAD_PROGRESS, 0, 0, data);
}

// Raises the completion event, 0 meaning success, with the caller's calltype and userdata handed
// back so that it can match the answer to its request. Once the session is gone nothing is raised.
void Report(Download* d, unsigned int result) {
  if (*d->alive) {
    ProtoValue data(ProtoValue::ObjectType);
    data[u"calltype"] = d->calltype;
    data[u"userdata"] = d->userdata;
    data[u"strUrl"] = d->url;
    data[u"strFilePath"] = d->path;
    d->session->impl().Raise(IMEVT_DOWNLOAD_COMPLETE, result, 0, data);
  }
}

void OnDownloadDone(void* user, int errorType, int code) {
  auto* d = static_cast<Download*>(user);
  // Ends as 0 only on success. A failure passes its code on, and one with code 0 becomes 1: code
  // 404 gives 404, code 0 gives 1.
  unsigned int result = 0;
  if (errorType != 0) {
    // The part stays for the next attempt to continue.
    result = code ? static_cast<unsigned int>(code) : 1u;
  } else {
    std::error_code ec;
    // Both names lie in the same folder, so the target never shows a half-written file. A failed
    // rename is reported as 1 through `ec` instead of throwing into the runtime.
    fs::rename(platform::NativePath(d->temp), platform::NativePath(d->path), ec);
    if (ec) result = 1;
  }
  Report(d, result);
  // The runtime allows the done callback to destroy the download; do it after it returns.
  PostToUi(nullptr, [d] { delete d; });
}

}  // namespace

}  // namespace messra

using messra::talk::U8;

// False means refused on the spot, with no event. True means only that the upload was started: its
// outcome comes as IMEVT_UPLOAD_IMG_RESULT. The work goes from the network thread (slot) to the UI
// thread (registering the transfer), then to the transfer itself, and back to the UI thread for
// the event.
bool IMMain::UploadImg(const std::u16string& path, std::uint8_t, std::uint32_t, unsigned int calltype,
                       const ProtoValue& userdata) {
  if (!m_session->Data().m_bOnline || path.empty()) return false;
  const std::string native = platform::NativePath(path);
  std::error_code ec;
  const std::uintmax_t size = std::filesystem::file_size(native, ec);
  if (ec || size == 0 || size > messra::kMaxUpload) return false;
  std::ifstream in(native, std::ios::binary);
  // Shared, so the nested callbacks pass one buffer along instead of copying the picture at each
  // step.
  auto bytes = std::make_shared<std::string>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // Catches a read that failed or a file that changed size after the check above. The slot is
  // requested for exactly this many bytes.
  if (bytes->size() != size) return false;
  const std::string name = std::filesystem::path(native).filename().string();
  const std::string type = messra::ContentType(native);
  // Copied now, so the transfer needs nothing from the session while it runs.
  const std::string caFile = m_session->options().caFile;
  MessraSession* session = m_session;
  const std::shared_ptr<bool> alive = messra::UiOf(*session).alive;
  // Can be called from the network thread or the transfer: it touches the session only inside the
  // posted call.
  auto report = [session, alive, calltype, userdata](unsigned int result, const std::string& url) {
    messra::PostToUi(alive, [session, calltype, userdata, result, url] {
      // Done before the event is raised, so a handler that asks for a download from the file
      // service already finds its origin known.
      if (result == 0) messra::LearnFileService(messra::UiOf(*session), url);
      ProtoValue data(ProtoValue::ObjectType);
      data[u"calltype"] = calltype;
      data[u"strUrl"] = messra::talk::W(url, 4096);
      data[u"userdata"] = userdata;
      session->impl().Raise(IMEVT_UPLOAD_IMG_RESULT, result, 0, data);
    });
  };
  m_session->impl().OnNet([=](messra::Net& net) {
    net.talk().RequestUploadSlot(name, bytes->size(), type, [=](const std::string& put, const std::string& get,
                                                                const std::vector<std::string>& headers) {
      // A slot without both addresses is of no use and is reported as failure 1.
      if (put.empty() || get.empty()) return report(1, "");
      // The PUT runs beside the network thread; the session waits for it when it goes.
      messra::PostToUi(alive, [=] {
        messra::UiOf(*session).transfers.emplace_back([=] {
          const bool ok = messra::Put(put, headers, *bytes, type, caFile);
          // Reports the download address, not the one of the PUT, since that is where the picture
          // can be fetched.
          report(ok ? 0 : 1, ok ? get : std::string());
        });
      });
    });
  });
  return true;
}

bool IMMain::DownloadFile(const std::u16string& url, const std::u16string& path, std::uint64_t size,
                          unsigned int calltype, const ProtoValue& userdata) {
  {
    // Recorded ahead of the checks, so refused requests show up as well.
    ProtoValue request(ProtoValue::ObjectType);
    request[u"strUrl"] = url;
    request[u"strPath"] = path;
    request[u"ui32CallType"] = calltype;
    request[u"objUserData"] = userdata;
    messra::RecordRequest("DownloadFile", request);
  }
  if (!messra::StartsWithNoCase(url, u"http://") && !messra::StartsWithNoCase(url, u"https://")) return false;
  if (!messra::AllowedTarget(path)) return false;
  CHttpDownloadFile::InitGlobalDownload();
  auto* d = new messra::Download;
  d->alive = messra::UiOf(*m_session).alive;
  d->session = m_session;
  d->url = url;
  d->path = path;
  d->temp = path + u".download";
  d->calltype = calltype;
  d->userdata = userdata;
  // An integer counts as on unless it is 0. A value of another type counts as on by being there,
  // and a missing one as off.
  d->progress = userdata[u"callProgress"].isInt() ? userdata[u"callProgress"].integer() != 0
                                                  : userdata.has_member(u"callProgress");
  std::error_code ec;
  std::filesystem::create_directories(std::filesystem::path(platform::NativePath(path)).parent_path(), ec);
  // Once started, OnDownloadDone owns `d` and deletes it. Only a refused start leaves that to this
  // method.
  if (!d->http.DownloadFile(url, d->temp, size, &messra::OnDownloadDone, &messra::OnDownloadProgress, d)) {
    delete d;
    return false;
  }
  return true;
}

// Downloads only from the origin of the server's own file service. While that origin is unknown,
// the request is queued and a single slot request is made to learn it.
bool IMMain::DownloadFromFileService(const std::u16string& url, const std::u16string& path, std::uint64_t size,
                                     unsigned int calltype, const ProtoValue& userdata) {
  messra::TalkUi& ui = messra::UiOf(*m_session);
  const std::string origin = messra::OriginOf(U8(url));
  if (origin.empty() || !messra::AllowedTarget(path)) return false;
  // With the origin known the answer is immediate, and an address elsewhere gets false and no
  // event.
  if (!ui.fileService.empty()) return origin == ui.fileService && DownloadFile(url, path, size, calltype, userdata);

  MessraSession* session = m_session;
  // The caller has already been told true by the time this runs, so a refusal must reach it as a
  // completion event with result 1.
  ui.waitingForFileService.push_back([session, origin, url, path, size, calltype, userdata] {
    messra::TalkUi& ui = messra::UiOf(*session);
    if (!ui.fileService.empty() && origin == ui.fileService &&
        session->Main().DownloadFile(url, path, size, calltype, userdata))
      return;
    ProtoValue data(ProtoValue::ObjectType);
    data[u"calltype"] = calltype;
    data[u"userdata"] = userdata;
    data[u"strUrl"] = url;
    data[u"strFilePath"] = path;
    session->impl().Raise(IMEVT_DOWNLOAD_COMPLETE, 1, 0, data);
  });
  // One probe serves all that wait: three downloads asked for in a row queue three entries but
  // request one slot.
  if (ui.askingFileService) return true;
  ui.askingFileService = true;
  const std::shared_ptr<bool> alive = ui.alive;
  auto learnt = [session, alive](const std::string& get) {
    messra::PostToUi(alive, [session, get] {
      messra::TalkUi& ui = messra::UiOf(*session);
      messra::LearnFileService(ui, get);
      // Cleared even when nothing was learnt. The waiting downloads then fail, and the next
      // request probes again.
      ui.askingFileService = false;
      std::vector<std::function<void()>> waiting;
      // Emptied before the entries run, because they raise events whose handlers may queue further
      // downloads, which would change the list under the loop.
      waiting.swap(ui.waitingForFileService);
      for (auto& download : waiting) download();
    });
  };
  // A slot only names addresses; nothing is stored until a PUT, and none follows.
  m_session->impl().OnNet([learnt](messra::Net& net) {
    net.talk().RequestUploadSlot("probe.png", 1, "image/png",
                                 [learnt](const std::string&, const std::string& get, const std::vector<std::string>&) {
                                   learnt(get);
                                 });
  });
  return true;
}
