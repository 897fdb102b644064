// pak_file_writer.h: files written on a second thread, in the order given,
// while the first goes on reading the archive and checking the next names.
// Where many small files go into one folder, most of the time goes into the
// system's calls that make each file; the work around them need not wait.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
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
  };
  // write writes one job's file, or throws; the failure's text goes into the
  // job (failureText). Both run on the second thread.
  FileWriter(std::function<void(const Job&)> write,
             std::function<std::string(std::exception_ptr)> failureText);
  // Jobs not begun are dropped; the one under way is finished.
  ~FileWriter();
  FileWriter(const FileWriter&) = delete;
  FileWriter& operator=(const FileWriter&) = delete;

  // Hands job over; waits while many jobs, or many bytes, are waiting (twice
  // that may be held: the jobs waiting, and the batch under way).
  void Submit(Job job);
  // The jobs done since the last call, in the order given; with all, after
  // every job handed over is done.
  std::vector<Job> TakeDone(bool all);
  bool Busy();

 private:
  void Run();

  static constexpr std::size_t kMaxJobs = 256;
  static constexpr std::size_t kMaxBytes = 16u << 20;

  std::function<void(const Job&)> write_;
  std::function<std::string(std::exception_ptr)> failureText_;
  std::mutex lock_;
  // Each side wakes the other once per batch, not once per job: the
  // second thread takes all jobs waiting at once.
  std::condition_variable work_;  // jobs came, or stop
  std::condition_variable room_;  // the jobs waiting were taken
  std::condition_variable done_;  // a batch is done
  std::deque<Job> todo_;
  std::size_t todoBytes_ = 0;  // the bytes of the jobs waiting
  std::vector<Job> finished_;
  std::size_t pending_ = 0;  // handed over, not yet taken back
  std::atomic<bool> stop_{false};
  std::thread thread_;  // last: it starts once the rest is there
};

}  // namespace paktool
