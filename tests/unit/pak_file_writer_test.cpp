// pak_file_writer_test.cpp: extract's writing threads give back what they
// finished in the order it was handed over, whichever thread finished
// first, failures included; both threads take work; jobs not begun when
// the writer goes are dropped.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "tools/pak/pak_file_writer.h"

namespace {

using paktool::FileWriter;

std::string TextOf(std::exception_ptr failure) {
  try {
    std::rethrow_exception(failure);
  } catch (const std::exception& e) {
    return e.what();
  }
}

FileWriter::Job JobNamed(int n, std::size_t bytes = 10) {
  FileWriter::Job job;
  job.name = "f" + std::to_string(n);
  job.bytes.assign(bytes, 'x');
  return job;
}

TEST(FileWriter, GivesBackInTheOrderHandedOverWhoeverFinishedFirst) {
  std::mutex lock;
  std::condition_variable both;
  std::set<std::thread::id> threads;
  // The first job waits for the second thread to take work (jobs pile up
  // meanwhile); then every fifth job is slow and every seventh fails: later
  // jobs finish on the other thread before the slow one, and must wait
  // for it.
  FileWriter writer(
      [&](const FileWriter::Job& job) {
        const int n = std::stoi(job.name.substr(1));
        {
          std::unique_lock<std::mutex> hold(lock);
          threads.insert(std::this_thread::get_id());
          both.notify_all();
          both.wait_for(hold, std::chrono::seconds(10), [&] { return threads.size() >= 2; });
        }
        if (n % 5 == 0) std::this_thread::sleep_for(std::chrono::milliseconds(3));
        if (n % 7 == 0) throw std::runtime_error("no room for " + job.name);
      },
      TextOf);
  std::vector<FileWriter::Job> back;
  for (int n = 0; n < 300; ++n) {
    writer.Submit(JobNamed(n));
    for (FileWriter::Job& job : writer.TakeDone(false)) back.push_back(std::move(job));
  }
  EXPECT_TRUE(writer.Busy() || back.size() == 300u);
  for (FileWriter::Job& job : writer.TakeDone(true)) back.push_back(std::move(job));
  EXPECT_FALSE(writer.Busy());
  ASSERT_EQ(back.size(), 300u);
  for (int n = 0; n < 300; ++n) {
    const FileWriter::Job& job = back[static_cast<std::size_t>(n)];
    EXPECT_EQ(job.name, "f" + std::to_string(n));
    EXPECT_EQ(job.written, n % 7 != 0) << job.name;
    EXPECT_EQ(job.failure, n % 7 == 0 ? "no room for " + job.name : "") << job.name;
    EXPECT_TRUE(job.bytes.empty()) << job.name << ": its bytes were kept";
  }
  EXPECT_EQ(threads.size(), 2u) << "one thread did all the writing";
}

TEST(FileWriter, TakeDoneWithAllWaitsForAFewJobsLeft) {
  FileWriter writer([](const FileWriter::Job&) {}, TextOf);
  // Fewer jobs than one thread takes at a time, and many bytes each.
  for (int n = 0; n < 3; ++n) writer.Submit(JobNamed(n, 2u << 20));
  const std::vector<FileWriter::Job> back = writer.TakeDone(true);
  ASSERT_EQ(back.size(), 3u);
  EXPECT_EQ(back[2].name, "f2");
  EXPECT_TRUE(writer.TakeDone(true).empty());
}

TEST(FileWriter, GoingAwayDropsJobsNotBegun) {
  int started = 0;
  std::mutex lock;
  {
    FileWriter writer(
        [&](const FileWriter::Job&) {
          {
            std::lock_guard<std::mutex> hold(lock);
            ++started;
          }
          std::this_thread::sleep_for(std::chrono::milliseconds(20));
        },
        TextOf);
    for (int n = 0; n < 100; ++n) writer.Submit(JobNamed(n));
  }
  // Each thread finishes the job it began, and no more.
  EXPECT_LT(started, 100);
}

}  // namespace
