// swap_test.cpp: the staged update switched into the product's folder. Every
// way it can end (through, a failed move, a run cut off after any move)
// leaves the product wholly old or wholly new, and the next run undoes a
// swap left in the middle.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "paths/swap.h"
#include "paths/tree_walk.h"
#include "platform/platform.h"
#include "tests/unit/test_support.h"

namespace {

using Files = std::map<std::string, std::string>;

// The product before the update, and the update as staged: readme.txt and
// データ\表.dat (a trail byte 5C) replaced, 新\b.dat and c.txt new; the
// user's own notes.txt is not the update's.
const Files kOld = {{"readme.txt", "old readme"}, {"データ\\表.dat", "old table"}, {"notes.txt", "mine"}};
const Files kStaged = {{"readme.txt", "new readme"},
                       {"データ\\表.dat", "new table"},
                       {"データ\\新\\b.dat", "new b"},
                       {"c.txt", "new c"}};

Files NewProduct() {
  Files files = kOld;
  for (const auto& [path, bytes] : kStaged) files[path] = bytes;
  return files;
}

class Swap : public ::testing::Test {
 protected:
  void SetUp() override {
    dest_ = scratch_.Path() + "\\product";
    plat::MakeDirectory(dest_.c_str());
    Write(dest_, kOld);
    Write(dest_ + "\\" + swap::kStagingFolder, kStaged);
  }

  static void Write(const std::string& root, const Files& files) {
    for (const auto& [path, bytes] : files) {
      std::string folder = root;
      plat::MakeDirectory(folder.c_str());
      for (std::size_t at = 0; (at = path.find('\\', at)) != std::string::npos; ++at) {
        plat::MakeDirectory((root + "\\" + path.substr(0, at)).c_str());
      }
      kvtest::WriteFile(root + "\\" + path, bytes);
    }
  }

  // Every file below the destination with its bytes.
  Files Product() const {
    std::vector<std::string> names;
    EXPECT_TRUE(ListFiles(dest_, names));
    Files files;
    for (const std::string& name : names) {
      std::string bytes;
      EXPECT_TRUE(kvtest::ReadFile(dest_ + "\\" + name, bytes)) << name;
      files[name] = bytes;
    }
    return files;
  }

  std::vector<swap::Step> Planned() {
    std::vector<swap::Step> steps;
    swap::Problem problem;
    EXPECT_TRUE(swap::Plan(dest_, steps, problem)) << problem.path;
    return steps;
  }

  kvtest::ScratchFolder scratch_;
  std::string dest_;
};

TEST_F(Swap, PlanMakesFoldersMovesAsideAndPlaces) {
  using S = swap::Step;
  const std::vector<S> expected = {
      {S::kPlace, "c.txt"},
      {S::kBackup, "readme.txt"},   {S::kPlace, "readme.txt"},
      {S::kFolder, "データ\\新"},   {S::kPlace, "データ\\新\\b.dat"},
      {S::kBackup, "データ\\表.dat"}, {S::kPlace, "データ\\表.dat"},
  };
  std::vector<S> steps = Planned();
  // The order of a folder's listing is the system's; compare as sets of
  // steps, and check that each folder comes before what goes into it.
  ASSERT_EQ(steps.size(), expected.size());
  for (const S& step : expected) {
    EXPECT_NE(std::find(steps.begin(), steps.end(), step), steps.end()) << step.path;
  }
  const auto at = [&](const S& step) { return std::find(steps.begin(), steps.end(), step) - steps.begin(); };
  EXPECT_LT(at({S::kFolder, "データ\\新"}), at({S::kPlace, "データ\\新\\b.dat"}));
  EXPECT_LT(at({S::kBackup, "readme.txt"}), at({S::kPlace, "readme.txt"}));
}

TEST_F(Swap, ThroughAndCommittedLeavesTheNewVersionAlone) {
  const std::vector<swap::Step> steps = Planned();
  std::vector<std::string> placed;
  swap::Hooks hooks;
  hooks.placed = [&](const std::string& path) { placed.push_back(path); };
  swap::Problem problem;
  bool undone = false;
  ASSERT_TRUE(swap::Apply(dest_, steps, hooks, problem, undone));
  EXPECT_EQ(placed.size(), kStaged.size());
  ASSERT_TRUE(swap::Commit(dest_));
  EXPECT_EQ(Product(), NewProduct());  // nor journal, backup or staging left
}

// A run cut off after each number of moves (the hook ends it as a crash
// would: nothing of Apply runs after it), then the next run's recovery.
TEST_F(Swap, CutOffAfterAnyMoveTheNextRunPutsTheOldVersionBack) {
  const std::vector<swap::Step> steps = Planned();
  std::size_t moves = 0;
  for (const swap::Step& step : steps) moves += step.kind != swap::Step::kFolder;
  struct CutOff {};
  for (std::size_t n = 1; n <= moves; ++n) {
    SCOPED_TRACE("cut off after move " + std::to_string(n));
    kvtest::RemoveTree(dest_);
    SetUp();
    swap::Hooks hooks;
    hooks.afterMove = [&](std::size_t done) {
      if (done == n) throw CutOff{};
    };
    swap::Problem problem;
    bool undone = false;
    EXPECT_THROW(swap::Apply(dest_, steps, hooks, problem, undone), CutOff);
    EXPECT_EQ(swap::Recover(dest_), swap::Recovery::kUndone);
    EXPECT_EQ(Product(), kOld);
    // Undoing again finds nothing to undo.
    EXPECT_EQ(swap::Recover(dest_), swap::Recovery::kNothing);
    EXPECT_EQ(Product(), kOld);
  }
}

TEST_F(Swap, AFailedMoveUndoesTheMovesBefore) {
  const std::vector<swap::Step> steps = Planned();
  // Something comes where a new file goes after the plan was made.
  const swap::Step last = {swap::Step::kPlace, "c.txt"};
  kvtest::WriteFile(dest_ + "\\c.txt", "came meanwhile");
  Files expected = kOld;
  expected["c.txt"] = "came meanwhile";
  swap::Problem problem;
  bool undone = false;
  EXPECT_FALSE(swap::Apply(dest_, steps, swap::Hooks(), problem, undone));
  EXPECT_TRUE(undone);
  EXPECT_EQ(problem.kind, swap::Problem::kMove);
  EXPECT_EQ(problem.path, last.path);
  EXPECT_NE(problem.code, 0u);
  ASSERT_TRUE(swap::RemoveLeftovers(dest_));
  EXPECT_EQ(Product(), expected);  // the journal removed with the rest
}

TEST_F(Swap, WhatStandsInTheWayIsNamedBeforeAnyMove) {
  struct Row {
    const char* why;
    void (*arrange)(const std::string& dest);
    swap::Problem::Kind kind;
    const char* path;
  };
  const Row rows[] = {
      {"a folder where a file goes",
       [](const std::string& d) { plat::MakeDirectory((d + "\\c.txt").c_str()); },
       swap::Problem::kNotAFile, "c.txt"},
      {"a file where a folder goes",
       [](const std::string& d) { kvtest::WriteFile(d + "\\データ\\新", "a file"); },
       swap::Problem::kNotAFolder, "データ\\新"},
      {"a link where a file goes",
       [](const std::string& d) { ASSERT_TRUE(kvtest::MakeLink(d + "\\c.txt", d + "\\..")); },
       swap::Problem::kLink, "c.txt"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.why);
    kvtest::RemoveTree(dest_);
    SetUp();
    r.arrange(dest_);
    std::vector<swap::Step> steps;
    swap::Problem problem;
    EXPECT_FALSE(swap::Plan(dest_, steps, problem));
    EXPECT_EQ(problem.kind, r.kind);
    EXPECT_EQ(problem.path, r.path);
  }
}

TEST(SwapJournal, ReadsOnlyAWholeJournalOfPlainPaths) {
  using S = swap::Step;
  const std::vector<S> steps = {{S::kFolder, "新"}, {S::kBackup, "表\\a.dat"}, {S::kPlace, "表\\a.dat"}};
  const std::string text = swap::JournalText(steps);
  EXPECT_EQ(text, "kvupdate journal 1\nfolder 新\nbackup 表\\a.dat\nplace 表\\a.dat\nend\n");
  std::vector<S> read;
  ASSERT_TRUE(swap::ParseJournal(text, read));
  EXPECT_EQ(read, steps);
  struct Row { const char* why; std::string text; };
  const std::string head = "kvupdate journal 1\n";
  const Row bad[] = {
      {"cut off before end", head + "place a.dat\n"},
      {"cut off within a line", head + "place a.d"},
      {"something after end", head + "end\nplace a.dat\n"},
      {"another head", "kvupdate journal 2\nend\n"},
      {"an unknown step", head + "remove a.dat\nend\n"},
      {"a path that climbs out", head + "place ..\\a.dat\nend\n"},
      {"a full path", head + "place C:\\Windows\\a.dat\nend\n"},
      {"a UNC path", head + "place \\\\server\\share\\a.dat\nend\n"},
      {"an empty path", head + "place \nend\n"},
      {"a trailing backslash", head + "folder a\\\nend\n"},
      {"empty", ""},
  };
  for (const Row& r : bad) EXPECT_FALSE(swap::ParseJournal(r.text, read)) << r.why;
}

TEST_F(Swap, AJournalCutOffWhileWrittenIsRemovedAndNothingMoves) {
  const std::string journal = dest_ + "\\" + swap::kJournalFile;
  for (const char* text : {"kvupdate journal 1\nbackup readme.txt\n",
                           "kvupdate journal 1\nbackup ..\\..\\outside.txt\nend\n"}) {
    kvtest::WriteFile(journal, text);
    EXPECT_EQ(swap::Recover(dest_), swap::Recovery::kNothing) << text;
    EXPECT_EQ(Product(), kOld) << text;  // staging removed with the journal
  }
}

}  // namespace
