/*
 * Runs the platform's message queue from Qt's event loop on three triggers: the queue's wake
 * descriptor, a single-shot timer set for the next platform timer, and the dispatcher's
 * aboutToBlock signal. The first two drain the queue and then set the timer again; the last only
 * sets the timer.
 */
#include "MessagePump.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QSocketNotifier>
#include <QTimer>

#include "platform/Message.h"

struct MessagePump::Impl {
  QSocketNotifier notifier{platform::MessageWakeFd(), QSocketNotifier::Read};
  QTimer timer;
  QMetaObject::Connection blockHook;

  void Drain() {
    if (!platform::DispatchPendingMessages()) QCoreApplication::exit(platform::LastQuitCode());
    Arm();
  }
  // Platform timers fire only when the queue is served: wake Qt for the next one.
  void Arm() {
    const int ms = platform::MillisecondsToNextTimer();
    if (ms < 0) {
      timer.stop();
    } else if (!timer.isActive() || timer.remainingTime() > ms) {
      // An earlier deadline is kept: its drain comes too soon at worst and then sets the right
      // time.
      timer.start(ms);
    }
  }
};

MessagePump::MessagePump() : m_impl(new Impl) {
  m_impl->timer.setSingleShot(true);
  QObject::connect(&m_impl->notifier, &QSocketNotifier::activated, [this] { m_impl->Drain(); });
  QObject::connect(&m_impl->timer, &QTimer::timeout, [this] { m_impl->Drain(); });
  if (auto* dispatcher = QAbstractEventDispatcher::instance())
    m_impl->blockHook =
        QObject::connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, [this] { m_impl->Arm(); });
  // Messages queued before the loop started.
  QTimer::singleShot(0, &m_impl->timer, [this] { m_impl->Drain(); });
}

MessagePump::~MessagePump() {
  // The dispatcher can outlive this object, and the hook would then reach a deleted m_impl.
  QObject::disconnect(m_impl->blockHook);
  delete m_impl;
}
