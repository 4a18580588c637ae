// GoogleTest's notification between threads, for MinGW's threads without std::mutex,
// on a Windows event; read before GoogleTest's own headers.
#pragma once

#include <windows.h>

namespace testing {
namespace internal {

class Notification {
  public:
    Notification() : event_(CreateEventW(nullptr, TRUE, FALSE, nullptr))
    {
    }
    ~Notification()
    {
        CloseHandle(event_);
    }
    Notification(const Notification&) = delete;
    Notification& operator=(const Notification&) = delete;

    void Notify()
    {
        SetEvent(event_);
    }
    void WaitForNotification()
    {
        WaitForSingleObject(event_, INFINITE);
    }

  private:
    HANDLE event_;
};

} // namespace internal
} // namespace testing

#define GTEST_HAS_NOTIFICATION_ 1
