// pak_file_writer.cpp: the writing threads of extract (pak_file_writer.h).
#include "tools/pak/pak_file_writer.h"

#include <utility>

namespace paktool {

FileWriter::FileWriter(std::function<void(const Job&)> write,
                       std::function<std::string(std::exception_ptr)> failureText)
    : write_(std::move(write)), failureText_(std::move(failureText)) {
  for (int i = 0; i < kThreads; ++i) threads_.emplace_back([this] { Run(); });
}

FileWriter::~FileWriter() {
  {
    std::lock_guard<std::mutex> hold(lock_);
    stop_ = true;
  }
  work_.notify_all();
  for (std::thread& thread : threads_) thread.join();
}

void FileWriter::Submit(Job job) {
  std::unique_lock<std::mutex> hold(lock_);
  room_.wait(hold, [&] { return todo_.size() < kMaxJobs && todoBytes_ < kMaxBytes; });
  todoBytes_ += job.bytes.size();
  job.number = handedOver_++;
  todo_.push_back(std::move(job));
  // One thread is woken per share's worth of jobs; the last ones wake the
  // rest when they take their own share.
  const bool wake = todo_.size() % kShareJobs == 1;
  hold.unlock();
  if (wake) work_.notify_one();
}

std::vector<FileWriter::Job> FileWriter::TakeDone(bool all) {
  std::unique_lock<std::mutex> hold(lock_);
  if (all) {
    // Jobs waiting less than a share may not have woken a thread yet.
    work_.notify_all();
    done_.wait(hold, [&] { return takenBack_ + finished_.size() == handedOver_; });
  }
  std::vector<Job> done;
  for (auto next = finished_.begin(); next != finished_.end() && next->first == takenBack_;
       next = finished_.erase(next)) {
    done.push_back(std::move(next->second));
    ++takenBack_;
  }
  return done;
}

bool FileWriter::Busy() {
  std::lock_guard<std::mutex> hold(lock_);
  return takenBack_ != handedOver_;
}

void FileWriter::Run() {
  for (;;) {
    std::vector<Job> share;
    {
      std::unique_lock<std::mutex> hold(lock_);
      work_.wait(hold, [&] { return stop_ || !todo_.empty(); });
      if (stop_) return;
      std::size_t bytes = 0;
      while (!todo_.empty() && share.size() < kShareJobs && (share.empty() || bytes < kShareBytes)) {
        bytes += todo_.front().bytes.size();
        todoBytes_ -= todo_.front().bytes.size();
        share.push_back(std::move(todo_.front()));
        todo_.pop_front();
      }
      // Jobs left over are for a thread that is not working yet.
      if (!todo_.empty()) work_.notify_one();
    }
    room_.notify_one();
    for (Job& job : share) {
      if (stop_) return;
      try {
        write_(job);
        job.written = true;
      } catch (...) {
        job.failure = failureText_(std::current_exception());
      }
      std::string().swap(job.bytes);
    }
    {
      std::lock_guard<std::mutex> hold(lock_);
      for (Job& job : share) {
        const uint64_t number = job.number;
        finished_.emplace(number, std::move(job));
      }
    }
    done_.notify_one();
  }
}

}  // namespace paktool
