// Work done on several threads and taken up on the calling thread strictly in order, so that
// what a program prints and commits is the same whatever the number of threads.
#ifndef CLI_ORDERED_JOBS_H_
#define CLI_ORDERED_JOBS_H_

#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <new>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "tonecrate/result.h"

namespace cli {

// What the taker of a result wants next.
enum class Taken {
  kNext,  // the next result
  kStop,  // nothing more: nothing else is started or taken
  // The result failed for want of something that the results made ahead of it may hold too
  // (disk space, open files, memory): those are dropped, and this item and every later one
  // are made again on the calling thread, one after the other, as a single thread makes them.
  kRedoAlone,
};

// Whether a result that failed with `error` is to be made again alone (kRedoAlone): it wants
// what the results made beside it may hold, and it was not made alone already.
inline bool RedoAloneFor(const tonecrate::Error& error, bool alone) {
  return !alone && error.code() == tonecrate::ErrorCode::kResourceExhausted;
}

// Runs `work(i)` for every i below `count` on up to `threads` threads, and hands each result to
// `take(i, result, alone)` on the calling thread in the order of i, with at most `window`
// results made ahead of the one being taken. `alone` tells that no other result was held while
// this one was made, as on a single thread; kRedoAlone is then taken as kStop. Results that
// are dropped (made beyond a stop, or ahead of a redo) are destroyed on the calling thread, so
// that their destructors undo them. With one thread (or none that can be started) everything
// happens on the calling thread, one item after the other.
template <typename Result, typename Work, typename Take>
void RunInOrder(std::size_t count, unsigned threads, std::size_t window, const Work& work,
                const Take& take) {
  if (window == 0) window = 1;
  std::mutex mutex;
  std::condition_variable made;   // a result is ready
  std::condition_variable freed;  // a slot is free, or the run stops
  std::vector<std::optional<Result>> slots(window);
  std::size_t next_to_start = 0;
  std::size_t next_to_take = 0;
  bool stopped = false;

  const auto worker = [&] {
    std::unique_lock lock(mutex);
    while (true) {
      freed.wait(lock, [&] {
        return stopped || next_to_start >= count || next_to_start < next_to_take + window;
      });
      if (stopped || next_to_start >= count) return;
      const std::size_t i = next_to_start++;
      lock.unlock();
      Result result = work(i);
      lock.lock();
      slots[i % window].emplace(std::move(result));
      made.notify_one();
    }
  };
  std::vector<std::thread> workers;
  const auto stop_workers = [&] {
    {
      const std::lock_guard lock(mutex);
      stopped = true;
    }
    freed.notify_all();
    for (std::thread& thread : workers) thread.join();
    workers.clear();
  };
  // Whatever leaves the run (an allocation that fails in `take` among others) stops the
  // workers first: a thread still running would end the process.
  struct StopOnExit {
    const decltype(stop_workers)& stop;
    ~StopOnExit() { stop(); }
  } stop_on_exit{stop_workers};
  // A thread that cannot start, for want of threads or of memory, leaves its work to fewer.
  for (unsigned k = 0; threads > 1 && k < threads && k < count; ++k) {
    try {
      workers.emplace_back(worker);
    } catch (const std::system_error&) {
      break;
    } catch (const std::bad_alloc&) {
      break;
    }
  }

  for (std::size_t i = 0; i < count;) {
    std::optional<Result> result;
    const bool alone = workers.empty();
    if (alone) {
      result.emplace(work(i));
    } else {
      std::unique_lock lock(mutex);
      made.wait(lock, [&] { return slots[i % window].has_value(); });
      result = std::move(slots[i % window]);
      slots[i % window].reset();
      next_to_take = i + 1;
      freed.notify_all();
    }
    const Taken taken = take(i, *result, alone);
    if (taken == Taken::kNext) {
      ++i;
      continue;
    }
    if (taken == Taken::kStop || alone) break;
    // Everything made ahead goes before item i is made again.
    result.reset();
    stop_workers();
    for (std::optional<Result>& slot : slots) slot.reset();
  }
  // `slots` goes last, with the results that were made but never taken.
}

}  // namespace cli

#endif  // CLI_ORDERED_JOBS_H_
