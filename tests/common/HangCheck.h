#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>

namespace rivulen::test
{
// Ends the test program when the scope is not left in time: a check for a
// call that never returns, not a measure of speed.
class HangCheck
{
public:
    explicit HangCheck (std::string what, std::chrono::seconds limit = std::chrono::seconds (60))
        : watcher (
              [this, what = std::move (what), limit]
              {
                  std::unique_lock<std::mutex> lock (mutex);

                  if (!finished.wait_for (lock, limit, [this] { return done; }))
                  {
                      std::fprintf (stderr, "hang: %s did not return within %d s\n", what.c_str(), (int) limit.count());
                      std::abort();
                  }
              })
    {
    }

    ~HangCheck()
    {
        {
            const std::lock_guard<std::mutex> lock (mutex);
            done = true;
        }

        finished.notify_all();
        watcher.join();
    }

private:
    std::mutex mutex;
    std::condition_variable finished;
    bool done = false;
    std::thread watcher;
};
} // namespace rivulen::test
