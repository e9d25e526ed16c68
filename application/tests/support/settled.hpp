#pragma once
// Waiting for "nothing more will happen" without waiting for a time: every flow that is due
// is let start, then the test waits until every agent stream the application started has ended
// and been folded. After it, a run that was not started was never going to be, and an event
// that did not arrive will not arrive.

#include <QCoreApplication>
#include <QtTest>

#include "agent_stream.hpp"

#define WAIT_UNTIL_SETTLED()                                                \
  do {                                                                      \
    QCoreApplication::processEvents();                                      \
    QTRY_VERIFY_WITH_TIMEOUT(velloran::AgentStream::unended() == 0, 20000); \
    QCoreApplication::processEvents();                                      \
  } while (false)

// What the windows still have to do before they are drawn (layouts, refreshes put off to a
// later turn of the event loop) is done, so that a picture taken now shows the current state.
inline void settleWindows() {
  for (int pass = 0; pass < 3; ++pass) {
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
  }
}
