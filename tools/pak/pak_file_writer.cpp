// pak_file_writer.cpp: the second thread of extract (pak_file_writer.h).
#include "tools/pak/pak_file_writer.h"

#include <utility>

namespace paktool {

FileWriter::FileWriter(std::function<void(const Job&)> write,
                       std::function<std::string(std::exception_ptr)> failureText)
    : write_(std::move(write)), failureText_(std::move(failureText)), thread_([this] { Run(); }) {}

FileWriter::~FileWriter() {
  {
    std::lock_guard<std::mutex> hold(lock_);
    stop_ = true;
  }
  work_.notify_all();
  thread_.join();
}

void FileWriter::Submit(Job job) {
  std::unique_lock<std::mutex> hold(lock_);
  room_.wait(hold, [&] { return todo_.size() < kMaxJobs && todoBytes_ < kMaxBytes; });
  todoBytes_ += job.bytes.size();
  ++pending_;
  todo_.push_back(std::move(job));
  hold.unlock();
  work_.notify_one();
}

std::vector<FileWriter::Job> FileWriter::TakeDone(bool all) {
  std::unique_lock<std::mutex> hold(lock_);
  if (all) done_.wait(hold, [&] { return finished_.size() == pending_; });
  std::vector<Job> done;
  done.swap(finished_);
  pending_ -= done.size();
  return done;
}

bool FileWriter::Busy() {
  std::lock_guard<std::mutex> hold(lock_);
  return pending_ != 0;
}

void FileWriter::Run() {
  for (;;) {
    std::deque<Job> batch;
    {
      std::unique_lock<std::mutex> hold(lock_);
      work_.wait(hold, [&] { return stop_ || !todo_.empty(); });
      if (stop_) return;
      batch.swap(todo_);
      todoBytes_ = 0;
    }
    room_.notify_one();
    for (Job& job : batch) {
      if (stop_) return;
      try {
        write_(job);
        job.written = true;
      } catch (...) {
        job.failure = failureText_(std::current_exception());
      }
      std::string().swap(job.bytes);
      std::lock_guard<std::mutex> hold(lock_);
      finished_.push_back(std::move(job));
    }
    done_.notify_one();
  }
}

}  // namespace paktool
