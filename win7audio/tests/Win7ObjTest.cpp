/*
 * Checks the loaded library's tool from the outside: which control a type number yields, how long
 * that control lives and what unloading does to it. Requests go through m_tool, type 1 for the
 * speakers and type 2 for the microphone. The simulated endpoints' ObjectCount then shows whether
 * the library still holds something open, so a leaked or early reference becomes visible without
 * looking inside the library.
 */
#include "CorvadHost.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
// Keeps the leak check from reporting an object that a test abandons on purpose; other builds only
// evaluate the argument.
#define EXPECTED_LEAK(p) __lsan_ignore_object(p)
#else
#define EXPECTED_LEAK(p) (void)(p)
#endif

using namespace coreaudio;

using Win7ObjTest = CorvadHost;

TEST_F(Win7ObjTest, EveryCallReturnsTheSameTool) {
  auto get = reinterpret_cast<GetWin7ToolFunc>(dlsym(m_library, "GetWin7Tool"));
  EXPECT_EQ(get(), m_tool);
  EXPECT_NE(get(), nullptr);
}

TEST_F(Win7ObjTest, OneControlPerTypeUntilItsLastRelease) {
  IVolCtrl* first = m_tool->GetVolCtrl(1);
  ASSERT_NE(first, nullptr);
  IVolCtrl* second = m_tool->GetVolCtrl(1);
  EXPECT_EQ(second, first);
  EXPECT_EQ(first->AddRef(), 3);  // two requests and this one
  // Undoes the extra reference, 3 to 2. The next two releases belong to the two requests, 2 to 1
  // to 0, and the endpoint objects must last until the second of them.
  first->Release();

  first->Release();
  EXPECT_GT(m_speakers->ObjectCount(), 0) << "one reference still held";
  second->Release();
  EXPECT_EQ(m_speakers->ObjectCount(), 0) << "the control and its endpoint objects are gone";

  // The entry went with it: the next request opens the endpoint anew.
  Released<IVolCtrl> third(m_tool->GetVolCtrl(1));
  ASSERT_TRUE(third);
  EXPECT_GT(m_speakers->ObjectCount(), 0);
  // Counting starts afresh: the request holds 1, this AddRef makes 2, and the Release below leaves
  // the last one to the holder.
  EXPECT_EQ(third->AddRef(), 2);
  third->Release();
}

TEST_F(Win7ObjTest, SpeakersAndMicrophoneAreSeparateControls) {
  Released<IVolCtrl> speakers(m_tool->GetVolCtrl(1));
  Released<IVolCtrl> mic(m_tool->GetVolCtrl(2));
  ASSERT_TRUE(speakers);
  ASSERT_TRUE(mic);
  EXPECT_NE(speakers.p, mic.p);
  EXPECT_EQ(speakers->GetType(), 1);
  EXPECT_EQ(mic->GetType(), 2);
}

TEST_F(Win7ObjTest, UnknownTypesGiveNullEveryTime) {
  LogEverything();
  for (int type : {0, 3, -1, 100}) {
    // Asked twice, so that a failed control left in the cache by the first request would show in
    // the second.
    EXPECT_EQ(m_tool->GetVolCtrl(type), nullptr) << type;
    EXPECT_EQ(m_tool->GetVolCtrl(type), nullptr) << type;
  }
  std::string log = LogText("err");
  EXPECT_NE(log.find("unknown type = 3"), std::string::npos) << log;
  EXPECT_NE(log.find("(!pvc->Create( type )) is true"), std::string::npos) << log;
  EXPECT_EQ(m_speakers->ObjectCount() + m_mic->ObjectCount(), 0);
}

TEST_F(Win7ObjTest, MissingEndpointGivesNullAndALaterRequestTriesAgain) {
  m_backend->SetDefault(eCapture, nullptr);
  EXPECT_EQ(m_tool->GetVolCtrl(2), nullptr);
  m_backend->SetDefault(eCapture, m_mic);
  Released<IVolCtrl> mic(m_tool->GetVolCtrl(2));
  EXPECT_TRUE(mic);
}

TEST_F(Win7ObjTest, UnreachableSoundSystemGivesNull) {
  m_backend->SetUnreachable(AUDCLNT_E_SERVICE_NOT_RUNNING);
  EXPECT_EQ(m_tool->GetVolCtrl(1), nullptr);
  EXPECT_EQ(m_tool->GetVolCtrl(2), nullptr);
}

TEST_F(Win7ObjTest, EndpointThatCannotBeOpenedGivesNull) {
  // The device is found and only its activation fails, so this path already has something to give
  // back.
  m_speakers->SetFault("IMMDevice::Activate", E_FAIL);
  EXPECT_EQ(m_tool->GetVolCtrl(1), nullptr);
  EXPECT_EQ(m_speakers->ObjectCount(), 0) << "the failed control released what it had opened";
}

TEST_F(Win7ObjTest, ControlsBalanceTheirComStart) {
  {
    Released<IVolCtrl> speakers(m_tool->GetVolCtrl(1));
    Released<IVolCtrl> mic(m_tool->GetVolCtrl(2));
    ASSERT_TRUE(speakers);
    void* enumerator = nullptr;
    // The enumerator can be created only while COM is started on this thread. Success here and
    // CO_E_NOTINITIALIZED after the block together show that the controls started COM and also
    // ended it.
    ASSERT_EQ(CoCreateInstance(CLSID_MMDeviceEnumerator, nullptr, CLSCTX_ALL, IID_IMMDeviceEnumerator, &enumerator),
              S_OK);
    static_cast<IUnknown*>(enumerator)->Release();
  }
  void* enumerator = nullptr;
  EXPECT_EQ(CoCreateInstance(CLSID_MMDeviceEnumerator, nullptr, CLSCTX_ALL, IID_IMMDeviceEnumerator, &enumerator),
            CO_E_NOTINITIALIZED)
      << "every control ended the COM start it made on this thread";
}

TEST_F(Win7ObjTest, LogSettingsStartEmptyAndCanBeCleared) {
  EXPECT_EQ(m_tool->GetLogLevel(), 100);
  ASSERT_NE(m_tool->GetLogDir(), nullptr);
  EXPECT_STREQ(m_tool->GetLogDir(), "");

  m_tool->SetLogLevel(7);
  EXPECT_EQ(m_tool->GetLogLevel(), 7);
  std::string folder = "some/logs";
  m_tool->SetLogDir(folder.c_str());
  folder = "changed";
  EXPECT_STREQ(m_tool->GetLogDir(), "some/logs") << "the folder is copied";
  m_tool->SetLogDir("");
  EXPECT_STREQ(m_tool->GetLogDir(), "");
  m_tool->SetLogDir("again");
  m_tool->SetLogDir(nullptr);
  EXPECT_STREQ(m_tool->GetLogDir(), "");
}

TEST_F(Win7ObjTest, UnloadReleasesEachCachedControlOnce) {
  IVolCtrl* once = m_tool->GetVolCtrl(1);   // the host forgets to release it
  IVolCtrl* twice = m_tool->GetVolCtrl(2);  // the host still holds one of two
  ASSERT_NE(once, nullptr);
  ASSERT_NE(twice, nullptr);
  // Raises this control to two references while the other stays at one; the unload takes one from
  // each, leaving 1 and 0.
  twice->AddRef();

  // Its code goes with the library: the survivor can never be released.
  EXPECTED_LEAK(twice);
  Unload();
  ASSERT_FALSE(IsLoaded()) << "the library really unloaded";
  EXPECT_EQ(m_speakers->ObjectCount(), 0) << "the control held once was destroyed";
  EXPECT_GT(m_mic->ObjectCount(), 0) << "the control held twice survived";

  // A fresh load starts with an empty cache and default settings.
  Load();
  EXPECT_EQ(m_tool->GetLogLevel(), 100);
  Released<IVolCtrl> mic(m_tool->GetVolCtrl(2));
  ASSERT_TRUE(mic);
  // Compares addresses only, as the old control's code is gone. The old object was never freed, so
  // the new one cannot have been given its address.
  EXPECT_NE(mic.p, twice);
}
