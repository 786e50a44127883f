/*
 * Checks windows from creation to destruction: message order, stored data, class registration,
 * thread ownership, parent and owner links, and class names. Windows of the test class pass their
 * messages to the Handler whose address was given at creation. They keep only that address, so a
 * handler must outlive its window. Recorder is such a handler and logs the messages a test then
 * compares. Creation and destruction call the handler before they return, so the log can be read
 * right after them.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <latch>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "WindowTestSupport.h"
#include "platform/Error.h"
#include "platform/Window.h"

using testsupport::Handler;
using testsupport::MakeWindow;

namespace {

// Logs lifecycle messages and answers the two creation messages with preset results. The handler
// captures this, so a copied or moved Recorder would still write to the old object. Set the
// results before creating the window, because both messages arrive during creation.
struct Recorder {
  std::vector<std::string> events;
  LPVOID createParam = nullptr;
  LRESULT ncCreateResult = TRUE;
  LRESULT createResult = 0;
  Handler handler = [this](HWND w, UINT m, WPARAM wp, LPARAM lp) -> LRESULT {
    switch (m) {
      case WM_NCCREATE:
        events.push_back("nccreate");
        // During WM_NCCREATE, lp points to the creation data, which includes the caller's last
        // argument.
        createParam = reinterpret_cast<CREATESTRUCTW*>(lp)->lpCreateParams;
        return ncCreateResult;
      case WM_CREATE:
        // IsWindow is asked inside the handler, so a handle that is not yet valid, or no longer
        // valid, changes the logged name and fails the comparison.
        events.push_back(IsWindow(w) ? "create" : "create-not-a-window");
        return createResult;
      case WM_DESTROY: events.push_back(IsWindow(w) ? "destroy" : "destroy-not-a-window"); return 0;
      case WM_NCDESTROY: events.push_back("ncdestroy"); return 0;
    }
    // WM_CLOSE also ends up here, and the default handling destroys the window.
    return DefWindowProcW(w, m, wp, lp);
  };
};

}  // namespace

TEST(Windows, LifecycleMessagesInOrder) {
  // A refusal in WM_CREATE still brings both destroy messages, while one in WM_NCCREATE brings
  // only ncdestroy, as create was never sent.
  struct Case {
    const char* name;
    LRESULT ncCreate, create;
    bool created;
    std::vector<std::string> events;
  } cases[] = {
      {"normal", TRUE, 0, true, {"nccreate", "create", "destroy", "ncdestroy"}},
      {"WM_CREATE refuses", TRUE, -1, false, {"nccreate", "create", "destroy", "ncdestroy"}},
      {"WM_NCCREATE refuses", FALSE, 0, false, {"nccreate", "ncdestroy"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Recorder rec;
    rec.ncCreateResult = c.ncCreate;
    rec.createResult = c.create;
    HWND hwnd = MakeWindow(&rec.handler);
    EXPECT_EQ(hwnd != nullptr, c.created);
    // Holds for the refused rows too, since WM_NCCREATE is sent in each of them.
    EXPECT_EQ(rec.createParam, &rec.handler) << "lpCreateParams carries CreateWindowExW's last argument";
    if (hwnd) {
      EXPECT_TRUE(IsWindow(hwnd));
      EXPECT_LE(reinterpret_cast<ULONG_PTR>(hwnd), 0xFFFFFFFFu) << "handles fit in 32 bits";
      EXPECT_TRUE(DestroyWindow(hwnd));
      EXPECT_FALSE(IsWindow(hwnd));
      EXPECT_FALSE(DestroyWindow(hwnd));
    }
    // Compared last so that the messages from DestroyWindow are included; in the refused rows they
    // came from the failed creation.
    EXPECT_EQ(rec.events, c.events);
  }
}

TEST(Windows, CloseDestroysThroughDefWindowProc) {
  Recorder rec;
  HWND hwnd = MakeWindow(&rec.handler);
  // Sent, not posted: the procedure has finished when this returns, so the window is already gone
  // without a message loop.
  SendMessageW(hwnd, WM_CLOSE, 0, 0);
  EXPECT_FALSE(IsWindow(hwnd));
}

TEST(Windows, PostsToDestroyedWindowFailAndQueuedOnesAreDropped) {
  Recorder rec;
  HWND hwnd = MakeWindow(&rec.handler);
  EXPECT_TRUE(PostMessageW(hwnd, WM_USER, 0, 0));
  DestroyWindow(hwnd);
  MSG msg;
  // No window or message filter is given, so an empty result means the WM_USER queued above went
  // away with its window.
  EXPECT_FALSE(PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE));
  EXPECT_FALSE(PostMessageW(hwnd, WM_USER, 0, 0));
  EXPECT_FALSE(IsWindow(nullptr));
}

namespace {
LRESULT Subclass(HWND w, UINT m, WPARAM wp, LPARAM lp) {
  // Adding 1000 to the inner result shows that both procedures ran: the handler's 7 becomes 1007.
  if (m == WM_USER) return 1000 + CallWindowProcW(testsupport::ForwardingProc, w, m, wp, lp);
  return CallWindowProcW(testsupport::ForwardingProc, w, m, wp, lp);
}
}  // namespace

TEST(Windows, UserDataWndProcAndExtraBytes) {
  Handler h = [](HWND w, UINT m, WPARAM wp, LPARAM lp) -> LRESULT {
    return m == WM_USER ? 7 : DefWindowProcW(w, m, wp, lp);
  };
  HWND hwnd = MakeWindow(&h);
  EXPECT_EQ(GetWindowLongPtrW(hwnd, GWL_USERDATA), reinterpret_cast<LONG_PTR>(&h));
  // The call returns the previous value, here the procedure the class was registered with.
  EXPECT_EQ(SetWindowLongPtrW(hwnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&Subclass)),
            reinterpret_cast<LONG_PTR>(&testsupport::ForwardingProc));
  EXPECT_EQ(SendMessageW(hwnd, WM_USER, 0, 0), 1007);
  EXPECT_EQ(GetWindowLongPtrW(hwnd, 0), 0) << "the test class has no extra bytes";
  DestroyWindow(hwnd);

  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = DefWindowProcW;
  // Room for two values. Offsets are in bytes, so sizeof(LONG_PTR) is the second one and twice
  // that lies just past the end.
  wc.cbWndExtra = 2 * sizeof(LONG_PTR);
  wc.lpszClassName = u"WithExtraBytes";
  ASSERT_NE(RegisterClassExW(&wc), 0);
  HWND extra = CreateWindowExW(0, u"WithExtraBytes", nullptr, 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
  ASSERT_TRUE(extra);
  // The result is the old value, so this also shows that extra bytes start as zero.
  EXPECT_EQ(SetWindowLongPtrW(extra, sizeof(LONG_PTR), 42), 0);
  EXPECT_EQ(GetWindowLongPtrW(extra, sizeof(LONG_PTR)), 42);
  EXPECT_EQ(GetWindowLongPtrW(extra, 2 * sizeof(LONG_PTR)), 0) << "past the end";
  DestroyWindow(extra);
  // Only after the window is destroyed, since a class in use cannot be unregistered.
  UnregisterClassW(u"WithExtraBytes", nullptr);
}

TEST(Windows, ClassRegistration) {
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = DefWindowProcW;
  wc.lpszClassName = u"Registered::cls";
  const ATOM atom = RegisterClassExW(&wc);
  ASSERT_NE(atom, 0);
  wc.lpszClassName = u"REGISTERED::CLS";
  EXPECT_EQ(RegisterClassExW(&wc), 0) << "names compare without case";

  // The atom takes the place of the class name.
  HWND byAtom = CreateWindowExW(0, MAKEINTATOM(atom), nullptr, 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
  ASSERT_TRUE(byAtom);
  EXPECT_FALSE(UnregisterClassW(u"registered::cls", nullptr)) << "a window still uses it";
  DestroyWindow(byAtom);
  EXPECT_TRUE(UnregisterClassW(u"registered::cls", nullptr));
  EXPECT_FALSE(UnregisterClassW(u"registered::cls", nullptr));
  EXPECT_EQ(CreateWindowExW(0, u"Registered::cls", nullptr, 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr),
            nullptr);
}

TEST(Windows, OnlyTheOwnerThreadDestroys) {
  Recorder rec;
  HWND hwnd = MakeWindow(&rec.handler);
  // Starts as TRUE so that the expected FALSE has to come from the other thread's call.
  BOOL fromOther = TRUE;
  std::thread([&] { fromOther = DestroyWindow(hwnd); }).join();
  EXPECT_FALSE(fromOther);
  EXPECT_TRUE(IsWindow(hwnd));
  DWORD pid = 0;
  EXPECT_NE(GetWindowThreadProcessId(hwnd, &pid), 0u);
  EXPECT_EQ(pid, static_cast<DWORD>(getpid()));
  EXPECT_TRUE(DestroyWindow(hwnd));
}

TEST(Windows, ChildrenGoWithTheirParent) {
  Recorder parentRec, childRec;
  HWND parent = MakeWindow(&parentRec.handler);
  HWND child = CreateWindowExW(0, testsupport::TestClass(), u"", 0, 0, 0, 0, 0, parent, nullptr, nullptr,
                               &childRec.handler);
  ASSERT_TRUE(child);
  EXPECT_EQ(GetParent(child), parent);
  DestroyWindow(parent);
  EXPECT_FALSE(IsWindow(child));
  // The child was never destroyed directly, yet its log must end with the final message.
  EXPECT_EQ(childRec.events.back(), "ncdestroy");
}

TEST(Windows, ThreadsCreatingAtOnceGetDistinctHandles) {
  // Threads of one process share the handle table's file lock, so this checks
  // that they still never claim the same slot.
  constexpr int kThreads = 4, kEach = 50;
  // start lets the threads begin together. made counts one more than the threads because the test
  // arrives on it too. checked keeps the threads alive until their windows have been tested.
  std::latch start(kThreads), made(kThreads + 1), checked(1);
  // Sized in advance, so each thread appends only to its own list and no lock is needed. The test
  // reads the lists only after made has opened.
  std::vector<std::vector<HWND>> handles(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      start.arrive_and_wait();
      for (int i = 0; i < kEach; ++i) handles[t].push_back(MakeWindow(nullptr));
      made.count_down();
      checked.wait();  // a thread's windows end with it
    });
  }
  made.arrive_and_wait();
  std::set<HWND> distinct;
  for (const auto& list : handles) {
    for (HWND h : list) {
      // EXPECT, not ASSERT: leaving early would skip the release and the joins, and destroying a
      // running std::thread ends the program.
      EXPECT_TRUE(IsWindow(h));
      distinct.insert(h);
    }
  }
  // Must come before the joins, since the threads wait for it before they end.
  checked.count_down();
  for (auto& th : threads) th.join();
  // The set drops duplicates, so 4 * 50 = 200 entries mean that no handle was given out twice.
  EXPECT_EQ(distinct.size(), static_cast<size_t>(kThreads * kEach));
}

TEST(Windows, OwnerParentAndAncestorsFollowHowEachWindowWasCreated) {
  // top owns popup; child is popup's WS_CHILD; tip is owned by child.
  auto make = [](HWND parentOrOwner, DWORD style) {
    // The same argument becomes the owner of a WS_POPUP window but the parent of a WS_CHILD one.
    return CreateWindowExW(0, testsupport::TestClass(), u"", style, 0, 0, 0, 0, parentOrOwner, nullptr, nullptr,
                           nullptr);
  };
  HWND top = make(nullptr, WS_POPUP);
  HWND popup = make(top, WS_POPUP);
  HWND child = make(popup, WS_CHILD);
  HWND tip = make(child, WS_POPUP);
  HWND message = MakeWindow(nullptr);
  ASSERT_TRUE(top && popup && child && tip && message);
  // GA_ROOT climbs parents only, while GA_ROOTOWNER follows owners as well. For tip the root is
  // tip itself, but the root owner is found through child and popup up to top.
  struct Case {
    const char* name;
    HWND window;
    HWND owner, parent, root, rootOwner;
  } cases[] = {
      {"top", top, nullptr, nullptr, top, top},
      {"owned popup", popup, top, nullptr, popup, top},
      {"child", child, nullptr, popup, popup, top},
      {"owned by a child", tip, child, nullptr, tip, top},
      {"message window", message, nullptr, nullptr, message, message},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(GetWindow(c.window, GW_OWNER), c.owner);
    EXPECT_EQ(GetAncestor(c.window, GA_PARENT), c.parent);
    EXPECT_EQ(GetAncestor(c.window, GA_ROOT), c.root);
    EXPECT_EQ(GetAncestor(c.window, GA_ROOTOWNER), c.rootOwner);
  }
  // Owned windows go with their owner, as children with their parent.
  DestroyWindow(top);
  EXPECT_FALSE(IsWindow(popup) || IsWindow(child) || IsWindow(tip));
  // top was destroyed directly and tip only through the chain; both must be unknown afterwards.
  for (HWND gone : {top, tip}) {
    SetLastError(0);
    EXPECT_EQ(GetWindow(gone, GW_OWNER), nullptr);
    EXPECT_EQ(GetAncestor(gone, GA_ROOTOWNER), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_WINDOW_HANDLE));
  }
  // Outside the chain, so destroying top did not reach it.
  DestroyWindow(message);
}

TEST(Windows, ClassNameIsCutToTheBufferAndRefusedForNonWindows) {
  HWND hwnd = MakeWindow(nullptr);
  const std::u16string full = testsupport::TestClass();
  // capacity includes the terminator: 5 keeps four characters, and 1 leaves only an empty string.
  // The full size plus one is the tightest fit without a cut.
  struct Case {
    int capacity;
    int copied;
  } cases[] = {{64, static_cast<int>(full.size())},
               {static_cast<int>(full.size()) + 1, static_cast<int>(full.size())},
               {5, 4},
               {1, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.capacity);
    WCHAR buf[64];
    // With no zero in the buffer beforehand, the terminator read below has to come from the call.
    std::fill(std::begin(buf), std::end(buf), u'#');
    EXPECT_EQ(GetClassNameW(hwnd, buf, c.capacity), c.copied);
    EXPECT_EQ(std::u16string(buf), full.substr(0, static_cast<size_t>(c.copied)));
  }
  WCHAR buf[8] = u"keep";
  // With no room even for a terminator, the call must leave the buffer alone.
  EXPECT_EQ(GetClassNameW(hwnd, buf, 0), 0);
  EXPECT_EQ(std::u16string(buf), u"keep");
  DestroyWindow(hwnd);
  SetLastError(0);
  EXPECT_EQ(GetClassNameW(hwnd, buf, 8), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_WINDOW_HANDLE));
  EXPECT_EQ(GetClassNameW(nullptr, buf, 8), 0);
}
