/*
 * Drives the process-wide alert queue through its public calls and checks what comes out: the
 * events an observer hears, the sounds started and the entries left. The fixture hooks an observer
 * and a silent sound opener into the singletons, and takes them out again after each test, because
 * the queue, its muted senders and the sound setting outlive a test. Most behaviour sits in one
 * table, whose rows each prepare the state, act and compare. Two further tests cover observers
 * that leave during a notification and the direct call that plays the sound.
 */
#include "dialogs/NotificationAlert.h"

#include <QTemporaryDir>
#include <atomic>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "messra/IMSysCfgMgr.h"
#include "winmm/SoundOutput.h"

namespace {

constexpr unsigned int kSoundSetting = 513;

// Turns the event into text at the moment it is told, since the entry's count may change or the
// entry go away afterwards. The second message of friend 7 reads "1 1:7 #2"; an event without an
// entry reads "3 null".
std::string Describe(int event, const CNotificationData* d) {
  if (!d) return std::to_string(event) + " null";
  return std::to_string(event) + " " + std::to_string(d->type) + ":" + std::to_string(d->id) + " #" +
         std::to_string(d->count);
}

class RecordingObserver : public IMsgAlertNotify {
 public:
  void OnMsgAlertNotify(int event, CNotificationData* pData) override { events.push_back(Describe(event, pData)); }
  std::vector<std::string> events;
};

// Counts the sounds started; what they play goes nowhere.
class SoundCounter {
 public:
  // The returned function holds `this`, so the counter must stay alive until another opener, or
  // null, is set.
  winmm::SoundOutputOpener Opener() {
    return [this](const winmm::WaveFormat&) -> std::unique_ptr<winmm::SoundOutput> {
      ++opened;
      return std::make_unique<Silent>();
    };
  }
  // Atomic, so the count stays right even if the opener runs on another thread than the test.
  std::atomic<int> opened{0};

 private:
  class Silent final : public winmm::SoundOutput {
   public:
    // Reports success and drops the data, so no audio device is needed.
    bool Write(const void*, std::size_t) override { return true; }
    bool Drain() override { return true; }
    void Flush() override {}
  };
};

// A short 8 kHz mono 16-bit wave file.
std::string Wave() {
  // 80 frames at 8000 a second last 10 ms; at 2 bytes a frame they take 160 bytes.
  const std::uint32_t frames = 80, bytes = frames * 2;
  std::string w = "RIFF";
  auto u32 = [&](std::uint32_t v) { w.append(reinterpret_cast<const char*>(&v), 4); };
  auto u16 = [&](std::uint16_t v) { w.append(reinterpret_cast<const char*>(&v), 2); };
  // The RIFF size counts what follows this field: 36 more header bytes and 160 of samples make
  // 196, in a file of 204 bytes.
  u32(36 + bytes);
  w += "WAVEfmt ";
  u32(16);
  u16(1);
  u16(1);
  u32(8000);
  // Bytes per second: 8000 frames of 2 bytes. It has to agree with the block size of 2 and the 16
  // bits written next.
  u32(16000);
  u16(2);
  u16(16);
  w += "data";
  u32(bytes);
  w.append(bytes, '\0');
  return w;
}

class AlertQueueTest : public ::testing::Test {
 protected:
  void SetUp() override {
    winmm::SetSoundOutputForTesting(sound.Opener());
    ASSERT_TRUE(m_dir.isValid());
    m_wave = m_dir.filePath("alert.wav").toStdU16String();
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before a test can play it.
    std::ofstream(m_dir.filePath("alert.wav").toStdString(), std::ios::binary) << Wave();
    queue.AddAlertNotifier(&observer);
  }
  // The observer leaves first, so it does not hear the clearing. Senders are unmuted one by one
  // because Clear() keeps them muted; the ids are those the tests use, and a new id in a row that
  // mutes by hand belongs in this list too.
  void TearDown() override {
    queue.RemoveAlertNotifier(&observer);
    queue.Clear();
    for (int type = 1; type <= 7; ++type) {
      for (std::uint64_t id : {5u, 7u, 9u}) queue.SetMsgIgnored(type, id, false);
    }
    queue.SetAlertSoundFile(u"");
    CIMSysCfgMgr::Instance().SetValue(kSoundSetting, ProtoValue(0), false);
    winmm::SetSoundOutputForTesting(nullptr);
  }

  // Lists the entries in queue order, where the most recently changed one stands last.
  std::vector<std::string> Entries() const {
    std::vector<std::string> out;
    for (const CNotificationData* d : queue.GetMsgList())
      out.push_back(std::to_string(d->type) + ":" + std::to_string(d->id) + " #" + std::to_string(d->count));
    return out;
  }

  CNotificationAlert& queue = CNotificationAlert::Instance();
  RecordingObserver observer;
  SoundCounter sound;
  std::u16string m_wave;

 private:
  QTemporaryDir m_dir;
};

using Strings = std::vector<std::string>;

// Each row: the state before (sound setting, sound file, muted senders),
// what is done, then what the observer heard, how many sounds started and
// what the queue holds.
TEST_F(AlertQueueTest, EdgeCases) {
  // `muted` holds type and id pairs. `check` runs after the comparisons while those senders are
  // still muted, and may be null.
  struct Row {
    const char* name;
    bool soundOn;
    bool soundFile;
    std::vector<std::pair<int, std::uint64_t>> muted;
    std::function<void(CNotificationAlert&)> act;
    Strings events;
    int sounds;
    Strings entries;
    std::function<void(CNotificationAlert&)> check;
  };
  const ProtoValue msg(u"在吗");
  const Row rows[] = {
      {"two messages from one friend make one entry, moved to the newest place", true, true, {},
       [&](CNotificationAlert& q) {
         // Friend 7 gets an entry, group 9 one behind it, then the second message raises the
         // friend's count to 2 and moves that entry to the end. Each of the three messages starts
         // a sound.
         q.AddFriendMsgAlert(7, msg);
         q.AddGroupMsgAlert(9, msg);
         q.AddFriendMsgAlert(7, ProtoValue(u"last"));
       },
       {"1 1:7 #1", "1 2:9 #1", "1 1:7 #2"}, 3, {"2:9 #1", "1:7 #2"},
       [](CNotificationAlert& q) {
         EXPECT_EQ(q.BackMsg()->lastMsg.string(), u"last");
         // Count() gives entries and CountMsg() the messages in them, here 2 + 1.
         EXPECT_EQ(q.Count(), 2);
         EXPECT_EQ(q.CountMsg(), 3);
       }},
      {"a muted friend is counted apart and plays no sound", true, true, {{1, 7}},
       [&](CNotificationAlert& q) {
         q.AddFriendMsgAlert(7, msg);
         q.AddFriendMsgAlert(7, msg);
         q.AddGroupMsgAlert(9, msg);
       },
       {"1 1:7 #1", "1 1:7 #2", "1 2:9 #1"}, 1, {"1:7 #2", "2:9 #1"},
       [](CNotificationAlert& q) {
         // The muted friend's two messages are left out of both totals, so just the group's one
         // remains.
         EXPECT_EQ(q.Count(), 1);
         EXPECT_EQ(q.CountMsg(), 1);
         // Without an id the sum for the type skips muted senders; with an id it is that entry's
         // own count, and 0 when there is no entry.
         EXPECT_EQ(q.GetMsgCount(ALERT_FRIEND_MSG), 0);
         EXPECT_EQ(q.GetMsgCount(ALERT_FRIEND_MSG, 7), 2) << "the entry's own count, muted or not";
         EXPECT_EQ(q.GetMsgCount(ALERT_FRIEND_MSG, 5), 0);
         EXPECT_EQ(q.BackMsg()->type, ALERT_GROUP_MSG);
       }},
      {"no sound while the setting is off", false, true, {},
       [&](CNotificationAlert& q) { q.AddFriendMsgAlert(7, msg); }, {"1 1:7 #1"}, 0, {"1:7 #1"}, nullptr},
      {"no sound without a sound file", true, false, {},
       [&](CNotificationAlert& q) { q.AddFriendMsgAlert(7, msg); }, {"1 1:7 #1"}, 0, {"1:7 #1"}, nullptr},
      {"muting to the state it has changes nothing", true, true, {{1, 9}},
       [&](CNotificationAlert& q) {
         // False means the state was already so, and the observer hears nothing.
         EXPECT_FALSE(q.SetMsgIgnored(1, 7, false));
         EXPECT_FALSE(q.SetMsgIgnored(1, 9, true));
       },
       {}, 0, {}, nullptr},
      {"muting and unmuting tell with the entry, or null without one", false, true, {},
       [&](CNotificationAlert& q) {
         // Muting tells event 2 and unmuting event 1, although the entry stays in the queue all
         // along. Group 5 has no entry, so its event carries null.
         q.AddFriendMsgAlert(7, msg);
         EXPECT_TRUE(q.SetMsgIgnored(1, 7, true));
         EXPECT_TRUE(q.SetMsgIgnored(1, 7, false));
         EXPECT_TRUE(q.SetMsgIgnored(2, 5, true));
       },
       {"1 1:7 #1", "2 1:7 #1", "1 1:7 #1", "2 null"}, 0, {"1:7 #1"},
       [](CNotificationAlert& q) { EXPECT_TRUE(q.IsMsgIgnored(2, 5)); }},
      {"removing all of a group also drops requests and system alerts of that id", false, true, {},
       [&](CNotificationAlert& q) {
         for (int type : {2, 5, 6, 7, 1}) q.AddMsgAlert(type, 9, msg);
         q.AddMsgAlert(2, 5, msg);
         // Drops the six events of the adds, so the row compares the removals alone.
         observer.events.clear();
         // Of the entries with id 9, types 2, 5, 6 and 7 go, each with its own event; friend 9 and
         // group 5 stay.
         q.RemoveAllMsgAlert(ALERT_GROUP_MSG, 9);
       },
       {"2 2:9 #1", "2 5:9 #1", "2 7:9 #1", "2 6:9 #1"}, 0, {"1:9 #1", "2:5 #1"}, nullptr},
      {"removing all with a request type removes nothing", false, true, {},
       [&](CNotificationAlert& q) {
         q.AddMsgAlert(5, 9, msg);
         q.AddMsgAlert(6, 9, msg);
         observer.events.clear();
         // The call returns true even though it removes nothing.
         EXPECT_TRUE(q.RemoveAllMsgAlert(ALERT_FRIEND_APPLY, 9));
       },
       {}, 0, {"5:9 #1", "6:9 #1"}, nullptr},
      {"clearing keeps the muted senders muted", true, true, {{1, 7}},
       [&](CNotificationAlert& q) {
         q.AddFriendMsgAlert(7, msg);
         // One event without an entry stands for the whole clearing, and the next message counts
         // from 1 again.
         q.Clear();
         q.AddFriendMsgAlert(7, msg);
       },
       {"1 1:7 #1", "3 null", "1 1:7 #1"}, 0, {"1:7 #1"},
       [](CNotificationAlert& q) { EXPECT_TRUE(q.IsMsgIgnored(1, 7)); }},
      {"with every sender muted there is no newest entry", false, true, {{1, 7}, {2, 9}},
       [&](CNotificationAlert& q) {
         q.AddFriendMsgAlert(7, msg);
         q.AddGroupMsgAlert(9, msg);
         // Both calls pass over muted entries and give null, while the entries themselves stay
         // queued.
         EXPECT_EQ(q.BackMsg(), nullptr);
         EXPECT_EQ(q.PopMsg(), nullptr);
       },
       {"1 1:7 #1", "1 2:9 #1"}, 0, {"1:7 #1", "2:9 #1"}, nullptr},
      {"popping hands the newest unmuted entry to the caller", false, true, {{2, 9}},
       [&](CNotificationAlert& q) {
         q.AddFriendMsgAlert(7, msg);
         q.AddGroupMsgAlert(9, msg);
         // Group 9 is newer but muted, so friend 7 is popped. The caller owns the result and has
         // to delete it, hence the unique_ptr.
         std::unique_ptr<CNotificationData> popped(q.PopMsg());
         ASSERT_NE(popped, nullptr);
         EXPECT_EQ(popped->id, 7u);
       },
       {"1 1:7 #1", "1 2:9 #1", "2 1:7 #1"}, 0, {"2:9 #1"}, nullptr},
      {"taking an entry by key, with and without removing it", false, true, {},
       [&](CNotificationAlert& q) {
         q.AddFriendMsgAlert(7, msg);
         q.AddTmpGroupMsgAlert(7, msg);
         // With false the queue keeps the entry, so this pointer must not be deleted; with true,
         // as in the next call, ownership passes to the caller. Both entries have id 7 and are
         // told apart by type.
         EXPECT_EQ(q.GetMsg(ALERT_TMP_GROUP_MSG, 7, false)->type, ALERT_TMP_GROUP_MSG);
         std::unique_ptr<CNotificationData> taken(q.GetMsg(ALERT_FRIEND_MSG, 7, true));
         EXPECT_EQ(taken->type, ALERT_FRIEND_MSG);
         EXPECT_EQ(q.GetMsg(ALERT_FACTION_MSG, 7, true), nullptr);
       },
       {"1 1:7 #1", "1 3:7 #1", "2 1:7 #1"}, 0, {"3:7 #1"}, nullptr},
      {"removing one that is not there tells nobody", false, true, {},
       [&](CNotificationAlert& q) {
         q.AddFactionMsgAlert(5, msg);
         // A wrong id, then a wrong type: both calls return true without an event, and just the
         // exact match below is told.
         EXPECT_TRUE(q.RemoveFactionMsgAlert(7));
         EXPECT_TRUE(q.RemoveFriendMsgAlert(5));
         EXPECT_TRUE(q.RemoveFactionMsgAlert(5));
       },
       {"1 4:5 #1", "2 4:5 #1"}, 0, {}, nullptr},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Clearing and muting are themselves told to the observer, so the recorded events and the
    // sound count are reset after them, right before the row acts.
    queue.Clear();
    for (auto [type, id] : row.muted) queue.SetMsgIgnored(type, id, true);
    CIMSysCfgMgr::Instance().SetValue(kSoundSetting, ProtoValue(row.soundOn ? 1 : 0), false);
    queue.SetAlertSoundFile(row.soundFile ? m_wave : u"");
    observer.events.clear();
    sound.opened = 0;

    row.act(queue);
    EXPECT_EQ(observer.events, row.events);
    EXPECT_EQ(sound.opened, row.sounds);
    EXPECT_EQ(Entries(), row.entries);
    if (row.check) row.check(queue);

    // Unmutes the row's senders here, since the clearing that starts the next row would leave them
    // muted.
    for (auto [type, id] : row.muted) queue.SetMsgIgnored(type, id, false);
  }
}

TEST_F(AlertQueueTest, ObserversRegisterOnceAndMayLeaveWhileTold) {
  RecordingObserver second;
  // SetUp has already registered this observer, so a second registration is refused.
  EXPECT_FALSE(queue.AddAlertNotifier(&observer));
  EXPECT_TRUE(queue.AddAlertNotifier(&second));

  // The first observer takes the second off the list while it is told.
  class Remover : public IMsgAlertNotify {
   public:
    void OnMsgAlertNotify(int, CNotificationData*) override { CNotificationAlert::Instance().RemoveAlertNotifier(victim); }
    IMsgAlertNotify* victim = nullptr;
  } remover;
  remover.victim = &second;
  // Everyone is taken off and added again to fix the order: remover, second, observer.
  queue.RemoveAlertNotifier(&observer);
  queue.RemoveAlertNotifier(&second);
  queue.AddAlertNotifier(&remover);
  queue.AddAlertNotifier(&second);
  queue.AddAlertNotifier(&observer);
  queue.AddFriendMsgAlert(7, ProtoValue(1));
  EXPECT_TRUE(second.events.empty()) << "removed before its turn";
  // The observer behind the removed one still gets its turn, exactly once.
  EXPECT_EQ(observer.events, Strings{"1 1:7 #1"});
  EXPECT_TRUE(queue.RemoveAlertNotifier(&remover));
  // `second` is already off the list and the call still returns true. Both local observers must be
  // off before they go out of scope.
  EXPECT_TRUE(queue.RemoveAlertNotifier(&second));
}

TEST_F(AlertQueueTest, PlayAlertSoundPlaysTheFileWhenOneIsSet) {
  queue.PlayAlertSound();
  EXPECT_EQ(sound.opened, 0);
  queue.SetAlertSoundFile(m_wave);
  // Run in file order, the sound setting stands at 0 here, left so by the earlier TearDown, so
  // this direct call plays without regard to it.
  queue.PlayAlertSound();
  EXPECT_EQ(sound.opened, 1);
}

}  // namespace
