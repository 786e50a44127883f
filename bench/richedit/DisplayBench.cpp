// The message display with 1,000 messages (a name line and a body each, a
// quarter with a picture or a voice clip, every picture a file of its own):
// decoding the pictures, filling, the layout pass and the first paint, then
// 50 scroll steps with a paint each; the same rich text in the kit's plain
// rich edit alongside (the same paragraphs with their indents and spacing,
// the same pictures decoded from their files and drawn as objects, a voice
// clip as an object of its size), the two in turn (the first to go
// alternating). A cold run that fails fails its figure. Prints the times and the ratios (goals: first paint under
// 1 s every run, a scroll step under 16 ms). The first paint is reported cold
// (each a fresh process) and warm (later runs in one process) apart: the cold
// one pays for every new page it touches. Then 1,000 and 10,000 messages in
// turn, in the thread's CPU time: the fill and the layout pass at most 12
// times as costly at 10,000, the first paint of the view within 1.5 times;
// the scroll to the end, which the layout pass counts, is printed on its own
// too. The text engine's own document, filled with the same texts in a
// process of its own, is printed beside them as the reference for how far
// the fill can scale at all.

#include <benchmark/benchmark.h>

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QTextCursor>
#include <QTextDocument>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "BenchPictures.h"
#include "BenchTexts.h"
#include "ColdRuns.h"
#include "GoalLine.h"
#include "ThreadCpu.h"

#include "KitInternal.h"
#include "RatioReporter.h"
#include "uikit/RenderEngine.h"
#include "uikit/RichEditOle.h"
#include "richedit/ContentList.h"
#include "richedit/UIRichEditEx.h"
#include "uikit/ContainerUI.h"
#include "uikit/PaintManagerUI.h"

using namespace DuiLib;
namespace fs = std::filesystem;

namespace {

constexpr int kMessages = 1000;
constexpr int kSteps = 50;
constexpr int kWidth = 800;
constexpr int kHeight = 600;
constexpr int kRuns = 5;  // cold processes, and runs in this one (the first of them not warm)
constexpr double kFirstPaintGoalMs = 1000;
const char* const kColdFlag = "--display-cold-first-paint";
const char* const kColdPlainFlag = "--display-cold-plain-first-paint";
const char* const kEngineFillFlag = "--display-engine-fill";  // followed by the messages

// A picture message: every eighth message from the fourth on.
bool IsPicture(int i) { return i % 8 == 3; }
bool IsVoice(int i) { return i % 8 == 7; }

// The picture of message i: a file of its own, of its own size and content.
std::u16string Picture(int i) { return benchpictures::Picture(i).u16string(); }

// Decodes every picture of the history into the manager, as the background
// reader hands them to a display (a picture and its CxImage).
void DecodePicturesForDisplay(CPaintManagerUI& pm, int messages) {
  for (int i = 0; i < messages; ++i) {
    if (!IsPicture(i)) continue;
    const CDuiString path(Picture(i));
    pm.AddxImage(path);
    pm.AddImage(path);
  }
}

// Each message its own text: ten texts in turn would keep the shaping caches warm.
std::u16string Body(int i) { return benchtexts::MessageText(i); }

// Writes the history as a chat window does: content at the end, one record
// per name line and body, the two in one edit. Every history ends with
// messages 0 to 999, so the view at the end is the same at any length; a
// longer one has its others (1,000 on) above them.
void Fill(CRichEditExUI* display, int messages) {
  ITextDocument* doc = display->GetTextDocument();
  for (int n = 0; n < messages; ++n) {
    const int i = (n + kMessages) % messages;
    doc->Freeze(nullptr);
    const int kind = i % 2;
    ParaInfo name;
    name.kind = kind;
    name.msgKey = i + 1;
    name.nameLine = true;
    name.leftIndent = kind ? 80.f : 62.f;
    name.rightIndent = kind ? 62.f : 80.f;
    ContentList items{new ContentString(kind ? u"我\n" : u"阿杰\n")};
    const int start = display->GetTextLength();
    display->SetSel(start, start);
    display->ReplaceContent(items);
    name.firstPos = start;
    name.lastPos = display->GetTextLength() - 1;
    display->GetParaList().push_back(name);

    ParaInfo body = name;
    body.nameLine = false;
    body.contentFlag = 1;
    body.requestBubbleId = 1;
    body.bubbleSideMargin = 48;
    body.bubblePadding = RECT{14, 9, 14, 9};
    body.spaceAfter = 10;
    ContentList content;
    if (IsPicture(i)) {
      auto* image = new ContentImage;
      image->m_localPath = Picture(i);
      image->m_msgKey = i + 1;
      content.push_back(image);
    } else if (IsVoice(i)) {
      auto* voice = new ContentAudio;
      voice->m_msgKey = i + 1;
      voice->m_time = 3000;
      content.push_back(voice);
      body.voiceFlag = 1;
    } else {
      content.push_back(new ContentString(Body(i)));
    }
    content.push_back(new ContentString(u"\n"));
    const int bodyStart = display->GetTextLength();
    display->SetSel(bodyStart, bodyStart);
    display->ReplaceContent(content);
    body.firstPos = bodyStart;
    body.lastPos = display->GetTextLength() - 1;
    display->GetParaList().push_back(body);
    doc->Unfreeze(nullptr);
  }
}

// An object of the plain rich edit: a decoded picture drawn at its size, or
// (without one) a voice clip's box with its seconds.
class PlainObject : public IOleObject, public IViewObject2 {
 public:
  PlainObject(const TImageInfo* picture, SIZE size) : m_picture(picture), m_size(size) {}
  HRESULT QueryInterface(REFIID riid, void** ppv) override {
    if (riid == IID_IUnknown || riid == IID_IOleObject) {
      *ppv = static_cast<IOleObject*>(this);
    } else if (riid == IID_IViewObject || riid == IID_IViewObject2) {
      *ppv = static_cast<IViewObject2*>(this);
    } else {
      *ppv = nullptr;
      return E_NOINTERFACE;
    }
    AddRef();
    return S_OK;
  }
  ULONG AddRef() override { return ++m_refs; }
  ULONG Release() override {
    const ULONG n = --m_refs;
    if (n == 0) delete this;
    return n;
  }
  HRESULT SetClientSite(IOleClientSite*) override { return S_OK; }
  HRESULT GetClientSite(IOleClientSite**) override { return E_NOTIMPL; }
  HRESULT SetHostNames(LPCOLESTR, LPCOLESTR) override { return S_OK; }
  HRESULT Close(DWORD) override { return S_OK; }
  HRESULT SetMoniker(DWORD, IMoniker*) override { return E_NOTIMPL; }
  HRESULT GetMoniker(DWORD, DWORD, IMoniker**) override { return E_NOTIMPL; }
  HRESULT InitFromData(IDataObject*, BOOL, DWORD) override { return E_NOTIMPL; }
  HRESULT GetClipboardData(DWORD, IDataObject**) override { return E_NOTIMPL; }
  HRESULT DoVerb(LONG, LPMSG, IOleClientSite*, LONG, HWND, LPCRECT) override { return S_OK; }
  HRESULT EnumVerbs(IEnumOLEVERB**) override { return E_NOTIMPL; }
  HRESULT Update() override { return E_NOTIMPL; }
  HRESULT IsUpToDate() override { return E_NOTIMPL; }
  HRESULT GetUserClassID(CLSID* c) override {
    *c = CLSID_NULL;
    return S_OK;
  }
  HRESULT GetUserType(DWORD, LPOLESTR*) override { return E_NOTIMPL; }
  HRESULT SetExtent(DWORD, SIZEL*) override { return E_NOTIMPL; }
  HRESULT GetExtent(DWORD, SIZEL* s) override {
    s->cx = m_size.cx * 2540 / 96;
    s->cy = m_size.cy * 2540 / 96;
    return S_OK;
  }
  HRESULT Advise(IAdviseSink*, DWORD*) override { return E_NOTIMPL; }
  HRESULT Unadvise(DWORD) override { return E_NOTIMPL; }
  HRESULT EnumAdvise(IEnumSTATDATA**) override { return E_NOTIMPL; }
  HRESULT GetMiscStatus(DWORD, DWORD*) override { return E_NOTIMPL; }
  HRESULT SetColorScheme(LOGPALETTE*) override { return E_NOTIMPL; }
  HRESULT Draw(DWORD, LONG index, void*, DVTARGETDEVICE*, HDC, HDC hdc, LPCRECTL bounds, LPCRECTL,
               BOOL (*)(ULONG_PTR), ULONG_PTR) override {
    if (index != -1 || !bounds) return S_FALSE;
    const RECT rc{bounds->left, bounds->top, bounds->right, bounds->bottom};
    if (m_picture) {
      CRenderEngine::DrawImage(hdc, m_picture->hBitmap, rc, rc, RECT{0, 0, m_picture->nX, m_picture->nY},
                               RECT{0, 0, 0, 0}, m_picture->bAlpha);
      return S_OK;
    }
    QPainter* painter = kit::PainterOf(hdc);
    const QRect box(rc.left, rc.top, rc.right - rc.left, rc.bottom - rc.top);
    painter->setPen(QColor(0x9A, 0xA8, 0xBA));
    painter->setBrush(QColor(0xE8, 0xF1, 0xFB));
    painter->drawRoundedRect(box.adjusted(0, 0, -1, -1), 4, 4);
    painter->drawText(box.adjusted(28, 0, -4, 0), Qt::AlignVCenter | Qt::AlignLeft, QStringLiteral("3\""));
    return S_OK;
  }
  HRESULT GetColorSet(DWORD, LONG, void*, DVTARGETDEVICE*, HDC, LOGPALETTE**) override { return E_NOTIMPL; }
  HRESULT Freeze(DWORD, LONG, void*, DWORD*) override { return E_NOTIMPL; }
  HRESULT Unfreeze(DWORD) override { return E_NOTIMPL; }
  HRESULT SetAdvise(DWORD, DWORD, IAdviseSink*) override { return E_NOTIMPL; }
  HRESULT GetAdvise(DWORD*, DWORD*, IAdviseSink**) override { return E_NOTIMPL; }
  HRESULT GetExtent(DWORD, LONG, DVTARGETDEVICE*, LPSIZEL) override { return E_NOTIMPL; }

 private:
  virtual ~PlainObject() = default;
  ULONG m_refs = 1;
  const TImageInfo* m_picture;  // the paint manager's, which outlives the edit
  SIZE m_size;
};

// A voice clip's size in the display (its large form).
constexpr SIZE kVoiceSize{94, 23};

bool InsertPlainObject(CRichEditUI* plain, const TImageInfo* picture, SIZE size) {
  auto* object = new PlainObject(picture, size);
  REOBJECT re{};
  re.cbStruct = sizeof(re);
  re.cp = static_cast<LONG>(REO_CP_SELECTION);
  re.poleobj = object;
  re.dvaspect = DVASPECT_CONTENT;
  re.dwFlags = REO_BELOWBASELINE;
  const HRESULT hr = plain->GetRichEditOle()->InsertObject(&re);
  object->Release();  // the edit holds its own reference
  return SUCCEEDED(hr);
}

// Points of the text object model from the display's pixels (96 per inch).
float Points(float pixels) { return pixels * 72 / 96; }

// Formats the paragraph written from `start` to the end as the display lays
// out the message's side: its indents, and for a body its spacing after.
void FormatParagraph(CRichEditUI* plain, long start, int kind, bool nameLine) {
  ITextRange* range = nullptr;
  if (FAILED(plain->GetTextDocument()->Range(start, plain->GetTextLength(), &range)) || !range) return;
  range->SetIndents(0, Points(kind ? 80.f : 62.f), Points(kind ? 62.f : 80.f));
  // Text put in after a name line takes its colour: the body sets its own.
  range->SetForeColor(nameLine ? (kind ? 0x00A06020 : 0x00206AA0) : 0x00202020);
  if (!nameLine) range->SetSpaceAfter(Points(10));
  range->Release();
}

void AppendText(CRichEditUI* plain, const std::u16string& text) {
  const long end = plain->GetTextLength();
  plain->SetSel(end, end);
  plain->ReplaceSel(text.c_str(), false);
}

// The plain rich edit's fill of the same history: the same name lines and
// bodies as paragraphs, the same pictures decoded from their files.
bool FillPlain(CRichEditUI* plain, CPaintManagerUI& pm, int messages) {
  ITextDocument* document = plain->GetTextDocument();
  LONG frozen = 0;
  document->Freeze(&frozen);
  bool whole = true;
  for (int i = 0; i < messages; ++i) {
    const int kind = i % 2;
    long start = plain->GetTextLength();
    AppendText(plain, kind ? u"我\r" : u"阿杰\r");
    FormatParagraph(plain, start, kind, true);
    start = plain->GetTextLength();
    plain->SetSel(start, start);
    if (IsPicture(i)) {
      const TImageInfo* picture = pm.AddImage(CDuiString(Picture(i)));
      whole = whole && picture && InsertPlainObject(plain, picture, SIZE{picture->nX, picture->nY});
    } else if (IsVoice(i)) {
      whole = InsertPlainObject(plain, nullptr, kVoiceSize) && whole;
    } else {
      AppendText(plain, Body(i));
    }
    AppendText(plain, u"\r");
    FormatParagraph(plain, start, kind, false);
  }
  document->Unfreeze(&frozen);
  return whole;
}

// A paint manager without a window holding one control, painted into an image.
struct Stage {
  explicit Stage(CRichEditUI* edit) : control(edit) {
    auto* root = new CVerticalLayoutUI;
    root->Add(edit);
    pm.AttachDialog(root);
    pm.SetClientSizeForTesting(SIZE{kWidth, kHeight});
    pm.UpdateLayout();
    // The controls leave the background as it is: a clean one for the pictures.
    image.fill(Qt::white);
  }
  void Paint() {
    QPainter painter(&image);
    kit::PaintDC dc{&painter, &pm};
    pm.Paint(kit::ToHDC(&dc), RECT{0, 0, kWidth, kHeight});
  }
  CPaintManagerUI pm;
  CRichEditUI* control;
  QImage image{kWidth, kHeight, QImage::Format_ARGB32_Premultiplied};
};

double g_decodeOurs = 0, g_fillOurs = 0, g_layoutOurs = 0, g_paintOurs = 0, g_stepOurs = 0, g_stepPlain = 0;
// The same parts of the last FirstPaint in the thread's CPU time.
double g_cpuFill = 0, g_cpuLayout = 0, g_cpuPaint = 0;
double g_scrollOurs = 0, g_cpuScroll = 0;  // the scroll to the end, also counted in the layout
double g_warmParts[4] = {0, 0, 0, 0};  // decode, fill, layout and its scroll of the last warm run of 1,000
std::vector<double> g_firstOurs, g_firstPlain;  // one per run in this process

template <class Clock = std::chrono::steady_clock>
double Ms(typename Clock::time_point since) {
  return std::chrono::duration<double, std::milli>(Clock::now() - since).count();
}

// Decodes the pictures, fills a new display, lays it out and paints it once;
// the display is left at the end for scrolling.
double FirstPaint(CRichEditExUI* display, Stage& stage, int messages = kMessages) {
  using benchcpu::ThreadCpuMs;
  const auto start = std::chrono::steady_clock::now();
  DecodePicturesForDisplay(stage.pm, messages);
  g_decodeOurs = Ms(start);
  const double cpuFill = ThreadCpuMs();
  Fill(display, messages);
  g_fillOurs = Ms(start) - g_decodeOurs;
  const double cpuLayout = ThreadCpuMs();
  display->UpdateLayout();
  const auto scroll = std::chrono::steady_clock::now();
  const double cpuScroll = ThreadCpuMs();
  // The scroll to the end finishes what the text layout left for later:
  // it counts with the layout pass, in wall time as in thread CPU.
  display->EndDown();
  g_scrollOurs = Ms(scroll);
  g_layoutOurs = Ms(start) - g_decodeOurs - g_fillOurs;
  const double cpuPaint = ThreadCpuMs();
  stage.Paint();
  const double cpuEnd = ThreadCpuMs();
  const double ms = Ms(start);
  g_paintOurs = ms - g_decodeOurs - g_fillOurs - g_layoutOurs;
  g_cpuFill = cpuLayout - cpuFill;
  g_cpuLayout = cpuPaint - cpuLayout;
  g_cpuScroll = cpuPaint - cpuScroll;
  g_cpuPaint = cpuEnd - cpuPaint;
  // A picture still loading was not drawn: the run did not do the work.
  return display->IsImageLoadPending() ? -1 : ms;
}

double ColdFirstPaint() {
  auto* display = new CRichEditExUI;
  display->SetReadOnly(true);
  Stage stage(display);
  return FirstPaint(display, stage);
}

// The plain rich edit's fill (its pictures decoded) and first paint of the
// same history; negative when a picture or object could not be put in.
double PlainFirstPaint(CRichEditUI* plain, Stage& stage, int messages = kMessages) {
  const auto start = std::chrono::steady_clock::now();
  if (!FillPlain(plain, stage.pm, messages)) return -1;
  plain->EndDown();
  stage.Paint();
  return Ms(start);
}

double ColdPlainFirstPaint() {
  auto* plain = new CRichEditUI;
  plain->SetReadOnly(true);
  Stage stage(plain);
  return PlainFirstPaint(plain, stage);
}

// Per-step time of `kSteps` page-ups, each with a paint.
template <class Edit>
double ScrollSteps(Edit* edit, Stage& stage) {
  const auto scroll = std::chrono::steady_clock::now();
  for (int i = 0; i < kSteps; ++i) {
    edit->PageUp();
    stage.Paint();
  }
  return Ms(scroll) / kSteps;
}

// RICHEDIT_DISPLAY_BENCH_SHOTS names a folder for each side's first paint.
void SaveShot(const Stage& stage, const char* side) {
  if (const char* folder = std::getenv("RICHEDIT_DISPLAY_BENCH_SHOTS"))
    stage.image.save(QString::asprintf("%s/display-%s.png", folder, side));
}

void RunOurs() {
  auto* display = new CRichEditExUI;
  display->SetReadOnly(true);
  Stage stage(display);
  g_firstOurs.push_back(FirstPaint(display, stage));
  g_warmParts[0] = g_decodeOurs;
  g_warmParts[1] = g_fillOurs;
  g_warmParts[2] = g_layoutOurs;
  g_warmParts[3] = g_scrollOurs;
  SaveShot(stage, "ours");
  g_stepOurs = ScrollSteps(display, stage);
}

void RunPlain() {
  auto* plain = new CRichEditUI;
  plain->SetReadOnly(true);
  Stage stage(plain);
  g_firstPlain.push_back(PlainFirstPaint(plain, stage));
  SaveShot(stage, "plain");
  g_stepPlain = ScrollSteps(plain, stage);
}

// Ours and the plain edit in turn, the first to go alternating, so that
// neither the run before nor a drift of the machine favours one of them.
void BM_DisplayOursAndPlainInTurn(benchmark::State& state) {
  for (int i = 0; i < kMessages; ++i)
    if (IsPicture(i)) Picture(i);  // made once per machine, before any run
  for (auto _ : state) benchcold::InTurn(kRuns, RunOurs, RunPlain);
}

// One iteration: the pairs inside it are the figures.
BENCHMARK(BM_DisplayOursAndPlainInTurn)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

// 1,000 and ten times as many messages, in turn, the larger history ending
// with the smaller: what one message costs the fill and the layout must not
// grow with the messages shown before it, and the first paint of the view at
// the end, the same messages in both, must not grow at all.
// Timed in the thread's CPU (wall time beside it), pictures decoded before
// the fill.
constexpr int kScaleSmall = 1000, kScaleLarge = 10000;
// A 10,000-message run reads far more memory than a 1,000-message one, and
// a busy machine's other programs slow it unevenly: five pairs, not three,
// keep one such slowdown from moving the median.
constexpr int kScalePairs = 5;
constexpr double kScaleGoal = 12;       // fill or layout of 10,000 / of 1,000, at most
constexpr double kFirstPaintGoal = 1.5;  // first paint at 10,000 / at 1,000, at most
// Per size ([0] 1,000, [1] 10,000), one per run: -1 for a failed run.
struct ScaleRuns {
  std::vector<double> fill, layout, scroll, paint;  // thread CPU; the layout's includes the scroll
  std::vector<double> fillWall, layoutWall, scrollWall, paintWall;
};
ScaleRuns g_scale[2];
ScaleRuns g_scaleWarmUp[2];  // the first pair, not counted

// The text engine alone, as a reference for the fill's growth: the same
// texts, a name paragraph and a body paragraph a message, one edit each, in
// a document laid out at the view's width. Each figure is a process of its
// own (EngineFillAlone), so no display's pages, caches or heap are alive
// beside it.
double EngineFill(int messages) {
  QTextDocument doc;
  doc.documentLayout();  // made now: without one, nothing is laid out as it is written
  doc.setTextWidth(kWidth);
  QTextCursor cursor(&doc);
  const double start = benchcpu::ThreadCpuMs();
  for (int n = 0; n < messages; ++n) {
    const int i = (n + kMessages) % messages;
    cursor.movePosition(QTextCursor::End);
    cursor.beginEditBlock();
    cursor.insertText(i % 2 ? QStringLiteral("我") : QStringLiteral("阿杰"));
    cursor.insertBlock();
    cursor.insertText(QString::fromStdU16String(Body(i)));
    cursor.insertBlock();
    cursor.endEditBlock();
  }
  return benchcpu::ThreadCpuMs() - start;
}

// One fill of the engine's document in this fresh process, after an untimed
// one of the same size already gone: that one loads the fonts and grows the
// heap, as the display's uncounted first pair does for its runs.
double EngineFillAlone(int messages) {
  EngineFill(messages);
  return EngineFill(messages);
}

void RunAtScale(int index, int messages) {
  auto* display = new CRichEditExUI;
  display->SetReadOnly(true);
  Stage stage(display);
  const bool done = FirstPaint(display, stage, messages) >= 0;
  ScaleRuns& r = g_scale[index];
  r.fill.push_back(done ? g_cpuFill : -1);
  r.layout.push_back(done ? g_cpuLayout : -1);
  r.scroll.push_back(done ? g_cpuScroll : -1);
  r.paint.push_back(done ? g_cpuPaint : -1);
  r.fillWall.push_back(g_fillOurs);
  r.layoutWall.push_back(g_layoutOurs);
  r.scrollWall.push_back(g_scrollOurs);
  r.paintWall.push_back(g_paintOurs);
}

void BM_DisplayFillScaling(benchmark::State& state) {
  for (int i = 0; i < kScaleLarge; ++i)
    if (IsPicture(i)) Picture(i);
  // A first pair, not counted: the first run of 10,000 grows the heap to
  // its size, once for the process, and was the slowest of every series
  // (by half again on a busy machine), weighing on the median.
  RunAtScale(0, kScaleSmall);
  RunAtScale(1, kScaleLarge);
  g_scaleWarmUp[0] = g_scale[0];
  g_scaleWarmUp[1] = g_scale[1];
  g_scale[0] = g_scale[1] = ScaleRuns{};
  for (auto _ : state)
    benchcold::InTurn(kScalePairs, [] { RunAtScale(0, kScaleSmall); }, [] { RunAtScale(1, kScaleLarge); });
}
BENCHMARK(BM_DisplayFillScaling)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

// The runs after the first in this process.
std::vector<double> Warm(const std::vector<double>& runs) {
  return runs.size() > 1 ? std::vector<double>(runs.begin() + 1, runs.end()) : runs;
}

// Prints a cold figure, or fails the process when the run failed.
int ColdExit(double ms) {
  if (ms < 0) {
    std::fprintf(stderr, "the cold run failed\n");
    return 1;
  }
  benchcold::PrintColdMs(ms);
  return 0;
}

bool AllDone(const std::vector<double>& runs) {
  return !runs.empty() && std::all_of(runs.begin(), runs.end(), [](double ms) { return ms >= 0; });
}

// The medians of one part at both sizes in thread CPU, the wall times beside
// them, and each run; false when a run failed.
bool PrintScaleFigure(const char* what, std::vector<double> ScaleRuns::*cpuRuns,
                      std::vector<double> ScaleRuns::*wallRuns) {
  using benchcold::Median;
  const std::vector<double> cpu[2] = {g_scale[0].*cpuRuns, g_scale[1].*cpuRuns};
  const std::vector<double> wall[2] = {g_scale[0].*wallRuns, g_scale[1].*wallRuns};
  if (!AllDone(cpu[0]) || !AllDone(cpu[1]) || Median(cpu[0]) <= 0) {
    std::printf("%s: a run failed (a picture not drawn)\n", what);
    return false;
  }
  std::printf("%s, medians of %d: %d messages %.1f ms thread CPU (%.1f ms wall), %d messages %.1f ms thread CPU "
              "(%.1f ms wall)\n",
              what, kScalePairs, kScaleSmall, Median(cpu[0]), Median(wall[0]), kScaleLarge, Median(cpu[1]),
              Median(wall[1]));
  for (int k = 0; k < 2; ++k) {
    std::printf("  each run of %d, thread CPU ms:", k ? kScaleLarge : kScaleSmall);
    for (double ms : cpu[k]) std::printf(" %.1f", ms);
    std::printf("\n");
  }
  return true;
}

// The ratio of two medians of thread CPU against its goal.
void PrintScaleGoal(const char* what, std::vector<double> ScaleRuns::*cpuRuns, std::vector<double> ScaleRuns::*wallRuns,
                    double limit) {
  using benchcold::Median;
  const std::string name = std::string("message display ") + what + ", thread CPU, median of " +
                           std::to_string(kScalePairs) + " in turn, 10,000 messages / 1,000";
  if (!PrintScaleFigure(what, cpuRuns, wallRuns)) {
    PrintGoalNoResult(name, "", "<=", limit);
    return;
  }
  PrintGoal(name, Median(g_scale[1].*cpuRuns) / Median(g_scale[0].*cpuRuns), "", "<=", limit);
}

// The first pair, left out of the medians, so that what it paid shows.
void PrintScaleWarmUp() {
  std::printf("uncounted warm-up pair (the first in the process, in none of the medians), thread CPU ms (wall):\n");
  for (int k = 0; k < 2; ++k) {
    const ScaleRuns& r = g_scaleWarmUp[k];
    const int messages = k ? kScaleLarge : kScaleSmall;
    if (!AllDone(r.fill)) {
      std::printf("  %d messages: the run failed (a picture not drawn)\n", messages);
      continue;
    }
    std::printf("  %d messages: fill %.1f (%.1f), layout pass %.1f (%.1f) of which the scroll to the end %.1f "
                "(%.1f), first paint %.1f (%.1f)\n",
                messages, r.fill[0], r.fillWall[0], r.layout[0], r.layoutWall[0], r.scroll[0], r.scrollWall[0],
                r.paint[0], r.paintWall[0]);
  }
}

// The engine's reference: fresh processes in turn, `pairs` of each size.
void PrintEngineReference(const benchcold::ColdPair& engine) {
  using benchcold::Median;
  const char* what = "reference, the text engine alone (the same texts, two paragraphs a message, one edit each), "
                     "fill, thread CPU";
  if (!engine.Complete() || Median(engine.a.ms) <= 0) {
    std::printf("%s: %d of %d runs of %d and %d of %d of %d messages failed\n", what, engine.a.failed, kScalePairs,
                kScaleSmall, engine.b.failed, kScalePairs, kScaleLarge);
    return;
  }
  std::printf("%s, medians of %d, each a process of its own after an untimed fill of its size: %d messages %.1f ms, "
              "%d messages %.1f ms, ratio %.1f\n",
              what, kScalePairs, kScaleSmall, Median(engine.a.ms), kScaleLarge, Median(engine.b.ms),
              Median(engine.b.ms) / Median(engine.a.ms));
  const std::vector<double>* runs[2] = {&engine.a.ms, &engine.b.ms};
  for (int k = 0; k < 2; ++k) {
    std::printf("  each run of %d, thread CPU ms:", k ? kScaleLarge : kScaleSmall);
    for (double ms : *runs[k]) std::printf(" %.1f", ms);
    std::printf("\n");
  }
}

void PrintScaleGoals(const benchcold::ColdPair& engine) {
  PrintScaleWarmUp();
  PrintScaleGoal("fill (messages written, pictures decoded before)", &ScaleRuns::fill, &ScaleRuns::fillWall,
                 kScaleGoal);
  PrintScaleGoal("layout pass (with the scroll to the end)", &ScaleRuns::layout, &ScaleRuns::layoutWall, kScaleGoal);
  if (PrintScaleFigure("the scroll to the end alone (counted in the layout pass above)", &ScaleRuns::scroll,
                       &ScaleRuns::scrollWall))
    std::printf("  ratio %.1f\n", benchcold::Median(g_scale[1].scroll) / benchcold::Median(g_scale[0].scroll));
  PrintScaleGoal("first paint of the 800x600 view at the end, after the layout", &ScaleRuns::paint,
                 &ScaleRuns::paintWall, kFirstPaintGoal);
  PrintEngineReference(engine);
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  if (benchcold::IsColdRun(argc, argv, kColdFlag)) return ColdExit(ColdFirstPaint());
  if (benchcold::IsColdRun(argc, argv, kColdPlainFlag)) return ColdExit(ColdPlainFirstPaint());
  if (argc > 2 && std::string(argv[1]) == kEngineFillFlag) return ColdExit(EngineFillAlone(std::atoi(argv[2])));
  // --display-fill N: one fill, layout and first paint of N messages (for a profiler).
  if (argc > 2 && std::string(argv[1]) == "--display-fill") {
    const int messages = std::atoi(argv[2]);
    for (int i = 0; i < messages; ++i)
      if (IsPicture(i)) Picture(i);
    auto* display = new CRichEditExUI;
    display->SetReadOnly(true);
    Stage stage(display);
    const double ms = FirstPaint(display, stage, messages);
    std::printf("%d messages: all %.1f ms; decode %.1f, fill %.1f, layout %.1f (of which the scroll to the end %.1f), "
                "first paint %.1f (thread CPU: fill %.1f, layout %.1f (scroll %.1f), first paint %.1f)\n",
                messages, ms, g_decodeOurs, g_fillOurs, g_layoutOurs, g_scrollOurs, g_paintOurs, g_cpuFill,
                g_cpuLayout, g_cpuScroll, g_cpuPaint);
    return ms < 0;
  }
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  using benchcold::Median;
  using benchcold::Worst;
  const benchcold::ColdPair coldPair = benchcold::ColdRunsInTurn(kColdFlag, kColdPlainFlag, kRuns);
  const std::vector<double>& cold = coldPair.a.ms;
  const std::vector<double>& coldPlain = coldPair.b.ms;
  const std::string firstPaint = "message display of 1,000 messages, fill, layout and first paint";
  // The goal holds for every run, so the worst one carries it.
  if (coldPair.Complete()) {
    std::printf("\nfill, layout and first paint, cold (fresh processes in turn, medians of %zu each): ours %.1f ms "
                "(worst %.1f ms), plain rich edit %.1f ms\n",
                cold.size(), Median(cold), Worst(cold), Median(coldPlain));
    PrintGoal(firstPaint + ", cold, worst of " + std::to_string(cold.size()) + " fresh processes", Worst(cold), "ms",
              "<", kFirstPaintGoalMs);
    std::printf("ratio = our time / plain time (cold): first paint %.2f\n", Median(cold) / Median(coldPlain));
  } else {
    std::printf("\nfill, layout and first paint, cold: %d of %d of our runs and %d of %d plain runs failed\n",
                coldPair.a.failed, kRuns, coldPair.b.failed, kRuns);
    PrintGoalNoResult(firstPaint + ", cold, worst of fresh processes", "ms", "<", kFirstPaintGoalMs);
  }
  if (AllDone(g_firstOurs) && AllDone(g_firstPlain)) {
    const std::vector<double> warmOurs = Warm(g_firstOurs), warmPlain = Warm(g_firstPlain);
    std::printf("fill, layout and first paint, warm (median of %zu): ours %.1f ms, plain rich edit %.1f ms\n",
                warmOurs.size(), Median(warmOurs), Median(warmPlain));
    PrintGoal(firstPaint + ", warm, worst of " + std::to_string(warmOurs.size()), Worst(warmOurs), "ms", "<",
              kFirstPaintGoalMs);
    std::printf("  of which decoding the pictures %.1f ms, filling %.1f ms, the layout pass %.1f ms (the scroll to "
                "the end %.1f ms of it) (the last warm run)\n",
                g_warmParts[0], g_warmParts[1], g_warmParts[2], g_warmParts[3]);
    if (Median(warmPlain) > 0 && g_stepPlain > 0)
      std::printf("ratio = our time / plain time (warm): first paint %.2f, scroll step %.2f\n",
                  Median(warmOurs) / Median(warmPlain), g_stepOurs / g_stepPlain);
  } else {
    std::printf("fill, layout and first paint, warm: a run failed (a picture not drawn or not put in)\n");
    PrintGoalNoResult(firstPaint + ", warm, worst", "ms", "<", kFirstPaintGoalMs);
  }
  std::printf("scroll step with paint: ours %.2f ms, plain rich edit %.2f ms\n", g_stepOurs, g_stepPlain);
  PrintGoal("message display scroll step with paint", g_stepOurs, "ms", "<", 16);
  const std::string engineArgs = std::string(kEngineFillFlag) + " ";
  const benchcold::ColdPair engine = benchcold::ColdRunsInTurn(
      engineArgs + std::to_string(kScaleSmall), engineArgs + std::to_string(kScaleLarge), kScalePairs);
  PrintScaleGoals(engine);
  benchmark::Shutdown();
  return 0;
}
