// pak_file_writer.h: files written on two more threads while the first goes
// on reading the archive and checking the next names; what they finished is
// given back in the order it was handed over. Where many small files go into
// one folder, most of the time goes into the system's calls that make each
// file: the work around them need not wait, and two threads making files
// overlap much of that time.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace paktool {

class FileWriter {
 public:
  // One file to write, and what became of it.
  struct Job {
    std::string target;  // system path
    std::string shown;   // its name for messages
    std::string name;    // the entry's name
    std::string key;     // the entry's key in what was extracted
    std::string bytes;   // its contents (dropped once written)
    uint64_t size = 0;
    uint64_t bytesIn = 0;  // what the progress counts as read for it
    bool written = false;
    std::string failure;  // why it was not written
    uint64_t number = 0;  // its place in the order handed over
  };
  // write writes one job's file, or throws; the failure's text goes into the
  // job (failureText). Both run on the writing threads, for jobs of files
  // that are not the same (the caller refuses a name written before).
  FileWriter(std::function<void(const Job&)> write,
             std::function<std::string(std::exception_ptr)> failureText);
  // Jobs not begun are dropped; the one under way is finished.
  ~FileWriter();
  FileWriter(const FileWriter&) = delete;
  FileWriter& operator=(const FileWriter&) = delete;

  // Hands job over; waits while many jobs, or many bytes, are waiting (held
  // besides: a share of at most kShareBytes and one job per thread).
  void Submit(Job job);
  // The jobs done since the last call, in the order given; with all, after
  // every job handed over is done.
  std::vector<Job> TakeDone(bool all);
  bool Busy();

 private:
  void Run();

  static constexpr std::size_t kMaxJobs = 256;
  static constexpr std::size_t kMaxBytes = 16u << 20;
  // What one thread takes at a time: enough to wake the others seldom,
  // little enough that both threads have work.
  static constexpr std::size_t kShareJobs = 16;
  static constexpr std::size_t kShareBytes = 4u << 20;
  static constexpr int kThreads = 2;

  std::function<void(const Job&)> write_;
  std::function<std::string(std::exception_ptr)> failureText_;
  std::mutex lock_;
  // The sides wake each other once per share, not once per job.
  std::condition_variable work_;  // jobs came, or stop
  std::condition_variable room_;  // jobs waiting were taken
  std::condition_variable done_;  // a share is done
  std::deque<Job> todo_;
  std::size_t todoBytes_ = 0;  // the bytes of the jobs waiting
  uint64_t handedOver_ = 0;    // jobs handed over so far; the next one's number
  uint64_t takenBack_ = 0;     // jobs given back so far
  std::map<uint64_t, Job> finished_;  // by number; given back from takenBack_ on
  std::atomic<bool> stop_{false};
  std::vector<std::thread> threads_;  // last: they start once the rest is there
};

}  // namespace paktool
