// Chunks of a file worked on by several threads and taken back in the file's order: what dump
// and load sessions run on with several jobs.
#ifndef MSBIN_SESSIONS_ORDERED_WORK_HPP
#define MSBIN_SESSIONS_ORDERED_WORK_HPP

#ifndef _WIN32
#include <signal.h>
#endif

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace msbin::detail {

// Blocks, while it lives, the signals that come to a process from outside, so that the threads
// started meanwhile inherit the mask and those signals go to the thread that started them,
// where a front end's handlers (or Python's) expect them. The signals a fault raises stay
// open: blocking them would make the fault kill the process instead. Windows has no such
// signals: its console's handler runs on a thread of its own.
#ifdef _WIN32
class outside_signals_blocked {
 public:
  outside_signals_blocked() {}  // a guard of nothing, so not an unused variable
};
#else
class outside_signals_blocked {
 public:
  outside_signals_blocked() {
    sigset_t set;
    sigfillset(&set);
    for (const int fault : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP, SIGSYS}) {
      sigdelset(&set, fault);
    }
    pthread_sigmask(SIG_BLOCK, &set, &saved_);
  }
  ~outside_signals_blocked() { pthread_sigmask(SIG_SETMASK, &saved_, nullptr); }
  outside_signals_blocked(const outside_signals_blocked&) = delete;
  outside_signals_blocked& operator=(const outside_signals_blocked&) = delete;

 private:
  sigset_t saved_;
};
#endif

// Chunks in flight for a number of jobs: enough that no thread waits for the writer, few enough
// that memory stays flat.
inline std::size_t chunks_in_flight(std::size_t jobs) { return jobs + 2; }

/**
 * Fills chunks one after another, works on them on jobs threads and finishes them in the order
 * they were filled.
 *
 * - fill(chunk) runs on the calling thread and returns false at the end of the input;
 * - work(worker, chunk) runs on one of the threads, each with a worker of its own from
 *   make_worker() (made on the calling thread, before any thread starts);
 * - finish(chunk) runs on the calling thread, in fill order.
 *
 * With one job all three run on the calling thread, a chunk at a time: fill, work, finish. With
 * more, the outcome is the same: an exception from work is rethrown when its chunk's turn to
 * finish comes, one from fill once every chunk filled before it is finished, and one from
 * finish at once, after the threads have stopped. The threads block the signals that come
 * from outside, so that their handlers run on the calling thread.
 */
template <typename Chunk, typename MakeWorker, typename Fill, typename Work, typename Finish>
void run_in_order(std::size_t jobs, MakeWorker make_worker, Fill fill, Work work, Finish finish) {
  if (jobs <= 1) {
    auto worker = make_worker();
    Chunk chunk;
    while (fill(chunk)) {
      work(*worker, chunk);
      finish(chunk);
    }
    return;
  }

  struct slot {
    Chunk chunk;
    std::exception_ptr error;
    bool done = false;
  };
  std::vector<slot> slots(chunks_in_flight(jobs));
  std::mutex mutex;
  std::condition_variable ready;  // a chunk to work on, or stopping
  std::condition_variable done;   // a chunk worked on
  std::deque<std::size_t> queue;
  bool stopping = false;

  using worker_type = typename decltype(make_worker())::element_type;
  std::vector<decltype(make_worker())> workers;
  for (std::size_t i = 0; i < jobs; ++i) workers.push_back(make_worker());

  auto run = [&](worker_type& worker) {
    std::unique_lock lock(mutex);
    for (;;) {
      ready.wait(lock, [&] { return stopping || !queue.empty(); });
      if (stopping) return;
      slot& s = slots[queue.front()];
      queue.pop_front();
      lock.unlock();
      try {
        work(worker, s.chunk);
      } catch (...) {
        s.error = std::current_exception();
      }
      lock.lock();
      s.done = true;
      done.notify_all();
    }
  };

  // Stops and joins the threads however the loop below ends.
  struct crew {
    std::vector<std::thread> threads;
    std::mutex& mutex;
    std::condition_variable& ready;
    bool& stopping;
    ~crew() {
      {
        const std::lock_guard lock(mutex);
        stopping = true;
      }
      ready.notify_all();
      for (std::thread& t : threads) t.join();
    }
  } threads{{}, mutex, ready, stopping};
  {
    const outside_signals_blocked guard;  // inherited by the threads
    for (auto& worker : workers) threads.threads.emplace_back(run, std::ref(*worker));
  }

  std::size_t filled = 0;
  std::size_t finished = 0;
  bool ended = false;
  std::exception_ptr fill_error;
  for (;;) {
    if (!ended && filled - finished < slots.size()) {
      const std::size_t at = filled % slots.size();
      bool more = false;
      try {
        more = fill(slots[at].chunk);
      } catch (...) {
        fill_error = std::current_exception();
      }
      if (!more) {
        ended = true;
        continue;
      }
      {
        const std::lock_guard lock(mutex);
        queue.push_back(at);
      }
      ready.notify_one();
      ++filled;
    } else if (finished < filled) {
      slot& s = slots[finished % slots.size()];
      {
        std::unique_lock lock(mutex);
        done.wait(lock, [&] { return s.done; });
        s.done = false;
      }
      if (s.error) std::rethrow_exception(std::exchange(s.error, nullptr));
      finish(s.chunk);
      ++finished;
    } else {
      break;
    }
  }
  if (fill_error) std::rethrow_exception(fill_error);
}

}  // namespace msbin::detail

#endif  // MSBIN_SESSIONS_ORDERED_WORK_HPP
