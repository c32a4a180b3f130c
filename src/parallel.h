// Work spread over a few threads by the library itself: the scan's ranges, the decoder's
// segments.
#ifndef TONECRATE_PARALLEL_H_
#define TONECRATE_PARALLEL_H_

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>
#include <vector>

namespace tonecrate {

// Threads that take a share of work the calling thread takes too, round after round, such as a
// decoder's blocks: starting and ending threads for every round costs more than the work (each
// ending thread gives its stack back, which every processor of the process must hear of). The
// commands start their threads their own way (cli/ordered_jobs.h): the library depends on
// nothing of theirs.
class WorkerPool {
 public:
  // Up to `threads` threads, the caller's among them: fewer where no more can be started
  // (WebAssembly without threads has none, and the caller does all the work).
  explicit WorkerPool(unsigned threads) {
    try {
      workers_.reserve(threads);
      for (unsigned k = 1; k < threads; ++k) workers_.emplace_back([this] { Serve(); });
    } catch (const std::system_error&) {
    } catch (const std::bad_alloc&) {
    }
  }
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;
  ~WorkerPool() {
    {
      const std::lock_guard<std::mutex> held(lock_);
      stopping_ = true;
    }
    wake_.notify_all();
    for (std::thread& worker : workers_) worker.join();
  }

  unsigned threads() const { return static_cast<unsigned>(workers_.size()) + 1; }

  // Calls `work(i)` for every i below `count` on the pool's threads and the caller's, and
  // returns once every call has; the caller runs `meanwhile` first, once the others have
  // started. False when an allocation of a piece of work failed.
  bool ForEach(std::size_t count, const std::function<void(std::size_t)>& work,
               const std::function<void()>& meanwhile = {}) {
    {
      const std::lock_guard<std::mutex> held(lock_);
      work_ = &work;
      count_ = count;
      next_ = 0;
      busy_ = workers_.size();
      ++round_;
    }
    wake_.notify_all();
    if (meanwhile) meanwhile();
    Take();
    std::unique_lock<std::mutex> held(lock_);
    done_.wait(held, [&] { return busy_ == 0; });
    work_ = nullptr;
    return !out_of_memory_.exchange(false);
  }

 private:
  void Take() {
    try {
      for (std::size_t i; (i = next_.fetch_add(1, std::memory_order_relaxed)) < count_;) {
        (*work_)(i);
      }
    } catch (const std::bad_alloc&) {
      out_of_memory_ = true;
      next_ = count_;
    }
  }
  void Serve() {
    std::uint64_t served = 0;
    std::unique_lock<std::mutex> held(lock_);
    while (true) {
      wake_.wait(held, [&] { return stopping_ || round_ != served; });
      if (stopping_) return;
      served = round_;
      held.unlock();
      Take();
      held.lock();
      if (--busy_ == 0) done_.notify_one();
    }
  }

  std::vector<std::thread> workers_;
  std::mutex lock_;
  std::condition_variable wake_;
  std::condition_variable done_;
  // The round's work, set under the lock before the round begins.
  const std::function<void(std::size_t)>* work_ = nullptr;
  std::size_t count_ = 0;
  std::atomic<std::size_t> next_{0};
  std::atomic<bool> out_of_memory_{false};
  std::size_t busy_ = 0;  // workers still in the round
  std::uint64_t round_ = 0;
  bool stopping_ = false;
};

}  // namespace tonecrate

#endif  // TONECRATE_PARALLEL_H_
