// tree_walk_test.cpp: the delivery's walks never go through a junction or
// symbolic link. Symbolic links stand in for junctions: the platform layer
// reports both as reparse points (on Linux, and under Wine, which shows a
// Unix link as one).
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "paths/kvpath.h"
#include "paths/tree_walk.h"
#include "platform/platform.h"
#include "tests/unit/test_support.h"

namespace {

// scratch\src: a.txt (3 bytes), sub\b.txt (2 bytes); scratch\outside with a
// file of its own.
class Trees : public ::testing::Test {
 protected:
  void SetUp() override {
    base_ = scratch_.Path();
    for (const char* folder : {"src", "src\\sub", "outside"}) plat::MakeDirectory(P(folder).c_str());
    kvtest::WriteFile(P("src\\a.txt"), "abc");
    kvtest::WriteFile(P("src\\sub\\b.txt"), "de");
    kvtest::WriteFile(P("outside\\secret.txt"), "not the update's");
  }

  std::string P(const std::string& relative) const { return base_ + "\\" + relative; }

  bool Link(const std::string& link, const std::string& target) {
    return kvtest::MakeLink(P(link), P(target));
  }

  // A copy of src without links, at relative.
  void CopyOfSource(const std::string& relative) {
    plat::MakeDirectory(P(relative).c_str());
    plat::MakeDirectory(P(relative + "\\sub").c_str());
    kvtest::WriteFile(P(relative + "\\a.txt"), "abc");
    kvtest::WriteFile(P(relative + "\\sub\\b.txt"), "de");
  }

  bool Same(const std::string& from, const std::string& to) {
    return SameTree(
        P(from), P(to),
        [](const std::string& a, const std::string& b) {
          std::string left, right;
          return kvtest::ReadFile(a, left) && kvtest::ReadFile(b, right) && left == right;
        },
        [this] { ++steps_; });
  }

  kvtest::ScratchFolder scratch_;
  std::string base_;
  int steps_ = 0;
};

TEST_F(Trees, PlatformReportsLinksAsReparsePoints) {
  ASSERT_TRUE(Link("folder-link", "src"));
  // Wine shows a Unix link to a file as a plain file.
  if (!kvtest::UnderWine()) {
    ASSERT_TRUE(Link("file-link", "src\\a.txt"));
  }
  struct Row { const char* name; uint32_t expected; };
  const Row rows[] = {
      {"folder-link", plat::kAttrReparsePoint | plat::kAttrDirectory},
      {"file-link", plat::kAttrReparsePoint},
      {"src", plat::kAttrDirectory},
  };
  const uint32_t mask = plat::kAttrReparsePoint | plat::kAttrDirectory;
  for (const Row& r : rows) {
    if (kvtest::UnderWine() && std::string(r.name) == "file-link") continue;  // a plain file there
    const uint32_t attributes = plat::FileAttributes(P(r.name).c_str());
    ASSERT_NE(attributes, plat::kInvalidAttributes) << r.name;
    EXPECT_EQ(attributes & mask, r.expected) << r.name;
    plat::FileFind find;
    plat::FindData found;
    ASSERT_TRUE(find.First(P(r.name).c_str(), found)) << r.name;
    EXPECT_EQ(found.attributes & mask, r.expected) << r.name << " as the search lists it";
  }
}

// Two links that lead back to their parents: a walk that followed them
// would list 2^depth folders before the paths grew too long.
TEST_F(Trees, LoopsAreNeverEntered) {
  ASSERT_TRUE(Link("src\\sub\\up", "src"));
  ASSERT_TRUE(Link("src\\sub\\again", "src\\sub"));
  EXPECT_TRUE(ReparsePointWithin(P("src")));
  EXPECT_TRUE(ReparsePointWithin(P("src\\sub")));
  EXPECT_TRUE(ReparsePointWithin(P("src\\sub\\up")));
  EXPECT_FALSE(ReparsePointWithin(P("src\\a.txt")));
  EXPECT_EQ(TreeBytes(P("src")), 5u) << "links are not counted";
  CopyOfSource("copy");
  EXPECT_FALSE(Same("src", "copy")) << "a link in the item";
  EXPECT_LT(steps_, 20);
}

// The walk items are delivered by: how it ends, where, and what it visited
// before it ended (folders before what they hold). Each row arranges a tree
// of its own (itemN, with a copy of src, and outsideN to lead a link to).
TEST_F(Trees, WalkTreeEndsAtTheFirstLink) {
  struct Row {
    const char* why;
    const char* root;  // below itemN
    std::function<bool(const std::string& item, const std::string& outside)> arrange;
    WalkEnd::Kind kind;
    const char* at;  // below itemN; "" for none
    std::vector<std::string> visited;  // of a whole walk (where one stops depends on the folders' order)
    bool fileLink = false;             // Wine shows a Unix link to a file as a plain file
  };
  const auto nothing = [](const std::string&, const std::string&) { return true; };
  const Row rows[] = {
      {"a plain folder", "", nothing, WalkEnd::kWhole, "", {"a.txt", "sub", "sub\\b.txt"}},
      {"a plain file", "\\a.txt", nothing, WalkEnd::kWhole, "", {""}},
      {"nothing there", "\\none", nothing, WalkEnd::kMissing, "\\none", {}},
      {"a link to a folder below", "",
       [this](const std::string& item, const std::string& outside) { return Link(item + "\\sub\\out", outside); },
       WalkEnd::kReparsePoint, "\\sub\\out", {}},
      {"the root is a link to a folder", "\\sub",
       [this](const std::string& item, const std::string& outside) {
         kvtest::RemoveTree(P(item + "\\sub"));
         return Link(item + "\\sub", outside);
       },
       WalkEnd::kReparsePoint, "\\sub", {}},
      {"a link to a file below", "",
       [this](const std::string& item, const std::string& outside) {
         return Link(item + "\\sub\\c.txt", outside + "\\secret.txt");
       },
       WalkEnd::kReparsePoint, "\\sub\\c.txt", {}, true},
  };
  int n = 0;
  for (const Row& r : rows) {
    if (r.fileLink && kvtest::UnderWine()) continue;
    const std::string item = "item" + std::to_string(n);
    const std::string outside = "outside" + std::to_string(n++);
    CopyOfSource(item);
    plat::MakeDirectory(P(outside).c_str());
    kvtest::WriteFile(P(outside + "\\secret.txt"), "not the update's");
    ASSERT_TRUE(r.arrange(item, outside)) << r.why;
    std::vector<std::string> visited;
    const WalkEnd end = WalkTree(P(item + r.root), [&](const TreeEntry& entry) {
      visited.push_back(entry.relative);
      return true;
    });
    EXPECT_EQ(end.kind, r.kind) << r.why;
    EXPECT_EQ(end.at, *r.at == '\0' ? std::string() : P(item + r.at)) << r.why;
    EXPECT_EQ(ReparsePointWithin(P(item + r.root)), r.kind == WalkEnd::kReparsePoint) << r.why;
    if (r.kind != WalkEnd::kWhole) continue;
    std::vector<std::string> sorted = visited;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(sorted, r.visited) << r.why;
    const auto sub = std::find(visited.begin(), visited.end(), "sub");
    const auto below = std::find(visited.begin(), visited.end(), "sub\\b.txt");
    EXPECT_TRUE(sub == visited.end() || sub < below) << r.why << ": a folder before what it holds";
  }
  // A visit that says stop ends the walk there.
  CopyOfSource("stopped");
  const WalkEnd end = WalkTree(P("stopped"), [](const TreeEntry& entry) { return entry.relative != "sub"; });
  EXPECT_EQ(end.kind, WalkEnd::kStopped);
  EXPECT_EQ(end.at, P("stopped\\sub"));
}

// The walk by rules that pak takes over the folders its user names: links
// passed or followed, a folder visited but not entered, a depth limit, and
// a root written with its trailing backslash. Each row walks ruledN, a copy
// of src with sub\out a link to beyondN, which holds secret.txt.
TEST_F(Trees, WalkTreeByRules) {
  struct Row {
    const char* why;
    const char* root;  // below ruledN
    WalkRules::Links links;
    int maxDepth;
    const char* past;  // visited but not entered; "" for none
    WalkEnd::Kind kind;
    std::vector<std::string> visited;  // sorted
  };
  const Row rows[] = {
      {"links end the walk", "", WalkRules::kEndAtLinks, -1, "", WalkEnd::kReparsePoint, {}},
      {"links passed", "", WalkRules::kPassLinks, -1, "", WalkEnd::kWhole, {"a.txt", "sub", "sub\\b.txt", "sub\\out"}},
      {"links followed", "", WalkRules::kFollowLinks, -1, "", WalkEnd::kWhole,
       {"a.txt", "sub", "sub\\b.txt", "sub\\out", "sub\\out\\secret.txt"}},
      {"a root that is a link is walked", "\\sub\\out", WalkRules::kPassLinks, -1, "", WalkEnd::kWhole, {"secret.txt"}},
      {"the root's own entries alone", "", WalkRules::kFollowLinks, 0, "", WalkEnd::kWhole, {"a.txt", "sub"}},
      {"a folder passed", "", WalkRules::kFollowLinks, -1, "sub", WalkEnd::kWhole, {"a.txt", "sub"}},
      {"a root with its trailing backslash", "\\", WalkRules::kPassLinks, -1, "", WalkEnd::kWhole,
       {"a.txt", "sub", "sub\\b.txt", "sub\\out"}},
  };
  int n = 0;
  for (const Row& r : rows) {
    const std::string item = "ruled" + std::to_string(n);
    const std::string outside = "beyond" + std::to_string(n++);
    CopyOfSource(item);
    plat::MakeDirectory(P(outside).c_str());
    kvtest::WriteFile(P(outside + "\\secret.txt"), "not the update's");
    ASSERT_TRUE(Link(item + "\\sub\\out", outside)) << r.why;
    WalkRules rules;
    rules.links = r.links;
    rules.maxDepth = r.maxDepth;
    std::vector<std::string> visited;
    const WalkEnd end = WalkTree(P(item + r.root), rules, [&](const TreeEntry& entry) {
      visited.push_back(entry.relative);
      const std::string::size_type cut = entry.relative.rfind('\\');
      EXPECT_EQ(entry.name, cut == std::string::npos ? entry.relative : entry.relative.substr(cut + 1)) << r.why;
      return entry.relative == r.past ? WalkStep::kPast : WalkStep::kGoOn;
    });
    EXPECT_EQ(end.kind, r.kind) << r.why;
    if (r.kind != WalkEnd::kWhole) continue;
    std::sort(visited.begin(), visited.end());
    EXPECT_EQ(visited, r.visited) << r.why;
  }
}

TEST_F(Trees, SameTreeRefusesLinksOnEitherSide) {
  CopyOfSource("copy");
  EXPECT_TRUE(Same("src", "copy"));
  EXPECT_FALSE(ReparsePointWithin(P("src")));
  EXPECT_EQ(TreeBytes(P("src")), 5u);
  EXPECT_EQ(TreeBytes(P("src\\a.txt")), 3u);
  // The copy's folder replaced by a link to an identical tree elsewhere.
  CopyOfSource("elsewhere");
  kvtest::RemoveTree(P("copy\\sub"));
  ASSERT_TRUE(Link("copy\\sub", "elsewhere\\sub"));
  EXPECT_FALSE(Same("src", "copy")) << "a link in the copy";
}

TEST_F(Trees, LinksAlongTheDestination) {
  ASSERT_TRUE(Link("installed", "outside"));  // no link below base: base itself is not checked
  plat::MakeDirectory(P("app").c_str());
  ASSERT_TRUE(Link("app\\Data", "outside"));
  struct Row { const char* base; const char* path; bool expected; const char* why; };
  const Row rows[] = {
      {"app", "app\\Data", true, "the SubDir folder is a link"},
      {"app", "app\\Data\\x\\y", true, "a link on the way"},
      {"app", "app\\New\\x", false, "folders that are not there yet"},
      {"app", "app", false, "nothing below base"},
      {"installed", "installed\\x", false, "base itself is the user's choice"},
  };
  for (const Row& r : rows) {
    EXPECT_EQ(ReparsePointAlong(P(r.base), P(r.path)), r.expected) << r.path << ": " << r.why;
  }
}

// The files of a folder item that did not arrive, named for the user: read
// only where the copy is a plain folder, never through a link. Each row has
// a copy of its own (copyN, and elsewhereN for a link to lead to); the link
// in the item comes last, as it stays.
TEST_F(Trees, MissingFilesNamesWhatDidNotArrive) {
  struct Row {
    const char* why;
    std::function<void(const std::string& copy, const std::string& elsewhere)> arrange;
    std::vector<std::string> expected;
  };
  const Row rows[] = {
      {"all arrived", [](const std::string&, const std::string&) {}, {}},
      {"one file differs",
       [this](const std::string& copy, const std::string&) {
         kvtest::WriteFile(P(copy + "\\a.txt"), "old");
       },
       {"a.txt"}},
      {"a folder is missing",
       [this](const std::string& copy, const std::string&) { kvtest::RemoveTree(P(copy + "\\sub")); },
       {"sub\\b.txt"}},
      {"a file where the folder goes",
       [this](const std::string& copy, const std::string&) {
         kvtest::RemoveTree(P(copy + "\\sub"));
         kvtest::WriteFile(P(copy + "\\sub"), "x");
       },
       {"sub\\b.txt"}},
      {"a link to an identical folder",
       [this](const std::string& copy, const std::string& elsewhere) {
         CopyOfSource(elsewhere);
         kvtest::RemoveTree(P(copy + "\\sub"));
         ASSERT_TRUE(Link(copy + "\\sub", elsewhere + "\\sub"));
       },
       {"sub\\b.txt"}},
      {"the copy is a link",
       [this](const std::string& copy, const std::string& elsewhere) {
         CopyOfSource(elsewhere);
         kvtest::RemoveTree(P(copy));
         ASSERT_TRUE(Link(copy, elsewhere));
       },
       {"a.txt", "sub\\b.txt"}},
      {"a link in the item is never copied",
       [this](const std::string&, const std::string&) { ASSERT_TRUE(Link("src\\sub\\up", "src")); },
       {"sub\\up"}},
  };
  int n = 0;
  for (const Row& r : rows) {
    const std::string copy = "copy" + std::to_string(n);
    const std::string elsewhere = "elsewhere" + std::to_string(n++);
    CopyOfSource(copy);
    r.arrange(copy, elsewhere);
    std::vector<std::string> missing;
    MissingFiles(
        P("src"), P(copy),
        [](const std::string& a, const std::string& b) {
          std::string left, right;
          return kvtest::ReadFile(a, left) && kvtest::ReadFile(b, right) && left == right;
        },
        [] {}, [&](const std::string& relative) { missing.push_back(relative); });
    std::sort(missing.begin(), missing.end());
    EXPECT_EQ(missing, r.expected) << r.why;
  }
}

TEST_F(Trees, CreateDirectoryChainMakesNothingThroughALink) {
  ASSERT_TRUE(Link("dest", "outside"));
  CreateDirectoryChain(P("dest\\made\\deeper").c_str());
  EXPECT_FALSE(PathExists(P("outside\\made").c_str()));
  CreateDirectoryChain(P("dest\\made").c_str(), KvLinks::Follow);
  EXPECT_TRUE(PathExists(P("outside\\made").c_str())) << "the pak tool follows its user's links";
}

}  // namespace
