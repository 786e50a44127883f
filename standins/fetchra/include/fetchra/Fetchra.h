#pragma once
// The exports of a game's resource downloader, as the game library binds them
// by name. Text is narrow (the ANSI code page). Files are fetched from the
// game's resource server, [Download] DLServerUrl of <game folder>/update.ini,
// as <server>/<name>, and stored under the game folder; names that would leave
// the game folder fail with -2. Completions run on the downloader's threads.

extern "C" {

// Thirteen 32-bit arguments; only the first five carry meaning. dlResult is 200
// for a file that arrived, the HTTP status for a refused one and -1 for a
// transfer that failed. fid is the request key (see UpdateRes).
using FetchraCallback = int (*)(int dlResult, int rid, const char* package, unsigned uid, unsigned fid, int, int, int,
                                int, int, int, int, int);

const char* GetFetchraVersion();
// Starts `threads` workers; a second call without DestroyResDownloader is ignored.
void InitDownloaderEx(int autoReleaseBuffer, int maxBuffSize, int globalBufferSize, int threads,
                      FetchraCallback callback, const char* gameFolder);
// Queues a packed resource; its key hashes "Prepare Download-ResourceFromFLSfile---<package>&<uid>---".
int UpdateRes(int rid, const char* package, unsigned uid, int priority);
// Queues a plain file; its key hashes ",pFileName,rangeStart,rangeEnd_<name>&0&end****".
int UpdateFile(int rid, const char* name, int priority, int, int);
// Ends every transfer and worker; queued files are dropped without completion.
int DestroyResDownloader();

}
